// The embedder interface between the host program and the library App.
// Header-only on purpose: both sides compile it, neither links the other.
#pragma once

#include <QCoreApplication>
#include <QDebug>
#include <QHash>
#include <QMetaObject>
#include <QPointer>
#include <QString>
#include <QVariant>

#include <functional>
#include <map>
#include <memory>
#include <utility>

namespace velmorant::embedder {

struct MethodCall {
    QString method;
    QVariant arguments;
};

// One answer to a method call: success with a value, an error, or not implemented.
struct MethodReply {
    enum class Kind { Success, Error, NotImplemented };
    Kind kind = Kind::NotImplemented;
    QVariant value;
    QString errorCode;
    QString errorMessage;
    QVariant errorDetails;

    static MethodReply success(QVariant v = {}) { return {Kind::Success, std::move(v), {}, {}, {}}; }
    static MethodReply error(QString code, QString message = {}, QVariant details = {})
    {
        return {Kind::Error, {}, std::move(code), std::move(message), std::move(details)};
    }
    static MethodReply notImplemented(QString message = {})
    {
        return {Kind::NotImplemented, {}, {}, std::move(message), {}};
    }
    bool isSuccess() const { return kind == Kind::Success; }
};

using ReplyCallback = std::function<void(const MethodReply &)>;

// Handed to a handler with each call. Only the first answer counts; the caller
// hears exactly one reply however the handler behaves.
class MethodResult {
public:
    explicit MethodResult(ReplyCallback cb) : m_callback(std::move(cb)) {}
    void success(const QVariant &value = {}) { answer(MethodReply::success(value)); }
    void error(const QString &code, const QString &message = {}, const QVariant &details = {})
    {
        answer(MethodReply::error(code, message, details));
    }
    void notImplemented() { answer(MethodReply::notImplemented()); }
    bool answered() const { return m_answered; }

private:
    void answer(const MethodReply &reply)
    {
        if (m_answered) {
            qWarning("embedder: a method call was answered twice; the second answer is dropped");
            return;
        }
        m_answered = true;
        if (m_callback)
            m_callback(reply);
    }
    ReplyCallback m_callback;
    bool m_answered = false;
};

using MethodCallHandler = std::function<void(const MethodCall &, MethodResult &)>;
using EventListener = std::function<void(int)>;

// The base of every platform service's native side (see services.h).
class PlatformService {
public:
    virtual ~PlatformService() = default;
    virtual QString channel() const = 0;
};

// Carries method calls between the library and the host, integer event codes
// between parts of the library, and the platform services the host registered.
// Everything is delivered on the thread that owns the application object.
class Messenger {
public:
    Messenger() = default;
    Messenger(const Messenger &) = delete;
    Messenger &operator=(const Messenger &) = delete;

    void setMethodCallHandler(const QString &channel, MethodCallHandler handler)
    {
        if (handler)
            m_handlers[channel] = std::make_shared<MethodCallHandler>(std::move(handler));
        else
            m_handlers.erase(channel);
    }
    bool hasMethodCallHandler(const QString &channel) const { return m_handlers.count(channel) != 0; }

    // The call is handled on a later turn of the event loop, never inside this
    // function. A channel without a handler answers not-implemented at once.
    void invokeMethod(const QString &channel, const MethodCall &call, ReplyCallback onReply)
    {
        auto alive = m_alive;
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [this, alive, channel, call, onReply = std::move(onReply)]() {
                if (!*alive)
                    return;
                auto it = m_handlers.find(channel);
                if (it == m_handlers.end()) {
                    if (onReply)
                        onReply(MethodReply::notImplemented(
                            QStringLiteral("No implementation found for method %1 on channel %2")
                                .arg(call.method, channel)));
                    return;
                }
                auto handler = it->second; // stays valid even if the handler is replaced meanwhile
                MethodResult result(onReply);
                (*handler)(call, result);
            },
            Qt::QueuedConnection);
    }

    // Event channels: codes are posted to every current listener, in the order they subscribed.
    int listen(const QString &channel, EventListener listener)
    {
        const int id = ++m_nextListenerId;
        m_listeners[channel][id] = std::make_shared<EventListener>(std::move(listener));
        return id;
    }
    void cancel(const QString &channel, int listenerId)
    {
        auto it = m_listeners.find(channel);
        if (it != m_listeners.end())
            it->second.erase(listenerId);
    }
    void post(const QString &channel, int code)
    {
        auto it = m_listeners.find(channel);
        if (it == m_listeners.end())
            return;
        // Copy: a listener may subscribe or cancel while we deliver.
        const auto listeners = it->second;
        for (const auto &entry : listeners)
            (*entry.second)(code);
    }

    // Platform services, each under its own channel name.
    void publishService(std::shared_ptr<PlatformService> service)
    {
        const QString name = service->channel();
        m_services[name] = std::move(service);
    }
    std::shared_ptr<PlatformService> service(const QString &channel) const
    {
        auto it = m_services.find(channel);
        return it == m_services.end() ? nullptr : it->second;
    }
    // A service the host did not register comes back null: the caller fails at once.
    template <class Service>
    std::shared_ptr<Service> service() const
    {
        auto found = service(QString::fromLatin1(Service::kChannel));
        if (!found || found->channel() != QLatin1String(Service::kChannel))
            return nullptr;
        return std::static_pointer_cast<Service>(found);
    }

    ~Messenger() { *m_alive = false; }

private:
    std::map<QString, std::shared_ptr<MethodCallHandler>> m_handlers;
    std::map<QString, std::map<int, std::shared_ptr<EventListener>>> m_listeners;
    std::map<QString, std::shared_ptr<PlatformService>> m_services;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    int m_nextListenerId = 0;
};

// A named method channel on a messenger (the standard codec: values are QVariants).
class MethodChannel {
public:
    MethodChannel(Messenger *messenger, QString name) : m_messenger(messenger), m_name(std::move(name)) {}
    const QString &name() const { return m_name; }
    void setMethodCallHandler(MethodCallHandler handler) { m_messenger->setMethodCallHandler(m_name, std::move(handler)); }
    void invokeMethod(const QString &method, const QVariant &arguments, ReplyCallback onReply) const
    {
        m_messenger->invokeMethod(m_name, MethodCall{method, arguments}, std::move(onReply));
    }

private:
    Messenger *m_messenger;
    QString m_name;
};

// A named event channel on which integer codes are posted.
class EventChannel {
public:
    EventChannel(Messenger *messenger, QString name) : m_messenger(messenger), m_name(std::move(name)) {}
    const QString &name() const { return m_name; }
    int listen(EventListener listener) const { return m_messenger->listen(m_name, std::move(listener)); }
    void cancel(int listenerId) const { m_messenger->cancel(m_name, listenerId); }
    void post(int code) const { m_messenger->post(m_name, code); }

private:
    Messenger *m_messenger;
    QString m_name;
};

} // namespace velmorant::embedder
