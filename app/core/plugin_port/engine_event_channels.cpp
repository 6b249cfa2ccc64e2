/*
 * Carries engine connection state codes from posting code to registered listeners, with delivery
 * queued on the Qt event loop. Each channel maps listener ids to shared listener records. listen
 * adds a record and, in a detached coroutine, asks the platform side to start the channel of that
 * name. post queues one delivery per current listener, and deliver looks the id up again when it
 * runs. Two process-wide channels exist, and state enums are converted to and from integer wire
 * codes for them.
 */
#include "core/plugin_port/engine_event_channels.h"

#include "core/plugin_port/platform.h"
#include "core/utils/app_print.h"
#include "core/utils/detached_task.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace velmorant {

namespace {

// Calls the platform's "listen" method with the channel name. A failed reply and a thrown
// exception are both only logged, so listen returns its id either way.
QCoro::Task<void> askPlatformToStart(QString channel)
{
    try {
        const auto reply = co_await Platform::invokeMethod(channel, QStringLiteral("listen"), channel);
        if (!reply.isSuccess())
            appPrint(
                logConnection(),
                QStringLiteral("event channel %1: the platform side did not start: %2").arg(channel, reply.errorMessage));
    } catch (const std::exception &error) {
        appPrint(logConnection(), QStringLiteral("event channel %1: the platform side did not start: %2")
                                      .arg(channel, QString::fromUtf8(error.what())));
    }
}

} // namespace

EngineEventChannel::EngineEventChannel(QString name, QStringList textCodes)
    : m_name(std::move(name)), m_textCodes(std::move(textCodes))
{
}

// Integer variants convert directly. A string counts only if it is one of this channel's accepted
// text codes, so on the OpenConnect channel "5" yields 5 while "7" yields no code and is reported
// as an error.
std::optional<int> EngineEventChannel::codeOf(const QVariant &event) const
{
    switch (event.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::Short:
        return event.toInt();
    case QMetaType::QString:
        if (m_textCodes.contains(event.toString()))
            return event.toString().toInt();
        return std::nullopt;
    default:
        return std::nullopt;
    }
}

void EngineEventChannel::post(const QVariant &event)
{
    // The count rises even when the event is dropped below.
    ++m_posted;
    QCoreApplication *const application = QCoreApplication::instance();
    if (!application)
        return; // the loop is gone: nobody would receive it
    // Each listener present now hears this event, later and in order.
    for (const auto &entry : m_listeners) {
        // Only the id is captured, so a listener cancelled before the queued call runs is skipped
        // in deliver.
        const int id = entry.first;
        QMetaObject::invokeMethod(
            application, [this, id, event] { deliver(id, event); }, Qt::QueuedConnection);
    }
}

void EngineEventChannel::deliver(int listenerId, const QVariant &event) const
{
    const auto found = m_listeners.find(listenerId);
    if (found == m_listeners.end())
        return;
    const auto listener = found->second; // stays valid if the listener cancels itself
    if (const auto code = codeOf(event)) {
        listener->onCode(*code);
        return;
    }
    // Events with no code go to the listener's error callback, or to the log when it has none.
    const QString error = QStringLiteral("not a state code: ") + event.toString();
    if (listener->onError)
        listener->onError(error);
    else
        appPrint(logConnection(), QStringLiteral("Unhandled error on the stream %1: %2").arg(m_name, error));
}

int EngineEventChannel::listen(CodeListener onCode, StreamErrorListener onError)
{
    // Ids come from a pre-incremented counter and are not handed out twice by a channel.
    const int id = ++m_nextId;
    m_listeners[id] = std::make_shared<Listener>(Listener{std::move(onCode), std::move(onError)});
    // Every listen call asks the platform to start, not only the first one.
    startDetached(logConnection(), askPlatformToStart(m_name), QStringLiteral("event channel start"));
    return id;
}

void EngineEventChannel::cancel(int listenerId)
{
    // Erasing an unknown id does nothing; pending deliveries for this id then find no entry.
    m_listeners.erase(listenerId);
}

// Never destroyed: a controller kept for the program's life unsubscribes
// while the statics go at exit, in whatever order that is.
EngineEventChannel &connectionEventStreamV2Ray()
{
    static EngineEventChannel *const channel = new EngineEventChannel(QStringLiteral("v2ray_events"));
    return *channel;
}

EngineEventChannel &connectionEventStreamOpenConnect()
{
    static EngineEventChannel *const channel = new EngineEventChannel(
        QStringLiteral("openconnect_events"), {QStringLiteral("4"), QStringLiteral("5"), QStringLiteral("6")});
    return *channel;
}

std::optional<V2rayState> v2rayStateOf(int code)
{
    // Maps a wire code back by comparing it with each state's wireCode; unmatched codes give
    // nullopt.
    for (const V2rayState state :
         {V2rayState::connecting, V2rayState::startFailed, V2rayState::stopped, V2rayState::connected})
        if (code == wireCode(state))
            return state;
    return std::nullopt;
}

std::optional<OpenConnectState> openConnectStateOf(int code)
{
    for (const OpenConnectState state :
         {OpenConnectState::connecting, OpenConnectState::connected, OpenConnectState::disconnected})
        if (code == wireCode(state))
            return state;
    return std::nullopt;
}

void postState(V2rayState state)
{
    // The overload picks the channel, so each state type reaches only its own listeners.
    connectionEventStreamV2Ray().post(wireCode(state));
}

void postState(OpenConnectState state)
{
    connectionEventStreamOpenConnect().post(wireCode(state));
}

EngineEventChannel &V2rayChannel::pressureConnectionStream()
{
    // Every V2rayChannel returns the same process-wide channel.
    return connectionEventStreamV2Ray();
}

EngineEventChannel &OpenConnectChannel::pressureConnectionStream()
{
    return connectionEventStreamOpenConnect();
}

} // namespace velmorant
