#pragma once

#include <velmorant/embedder/messenger.h>
#include <velmorant/embedder/services.h>

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include <stdexcept>

namespace velmorant {

// Raised when a channel answers with an error or not-implemented, or a service
// the library needs was never registered by the host.
class PlatformException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The library's way to the host: the engine's messenger and view, attached once by the entry.
class Platform {
public:
    static void attach(embedder::Messenger *messenger, QWidget *view);
    static void detach();
    static bool isAttached();

    static embedder::Messenger *messenger(); // throws PlatformException when not attached
    static QWidget *view();

    template <class Service>
    static std::shared_ptr<Service> service()
    {
        auto found = messenger()->service<Service>();
        if (!found)
            throw PlatformException(std::string("platform service missing: ") + Service::kChannel);
        return found;
    }

    // Calls a method on a channel and waits for its one reply.
    static QCoro::Task<embedder::MethodReply> invokeMethod(QString channel, QString method, QVariant arguments = {});
};

} // namespace velmorant
