// The engines' state codes inside the program: the two event channels
// "v2ray_events" and "openconnect_events". On the desktop no platform code
// stands behind them; the command layer and the watchdog post the codes and the
// connection controller listens.
#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace velmorant {

using CodeListener = std::function<void(int)>;
using StreamErrorListener = std::function<void(const QString &)>;

// A broadcast stream of integer codes. A post returns at once; every listener
// that subscribed before it receives the code on a later turn of the event
// loop, in posting order. An event that does not read as a code is an error of
// the stream: it goes to the listener's error handler, else to the debug
// output, and the subscription goes on.
class EngineEventChannel {
public:
    // `textCodes`: the texts that read as the integers they spell.
    EngineEventChannel(QString name, QStringList textCodes = {});

    const QString &name() const { return m_name; }

    void post(const QVariant &event);
    // Events posted so far: a listener that counts what it receives knows
    // whether an event was posted before or after a given moment.
    quint64 posted() const { return m_posted; }
    // Also asks the platform side to start the channel (nothing answers on
    // the desktop; the failure is printed and ignored).
    int listen(CodeListener onCode, StreamErrorListener onError = {});
    void cancel(int listenerId);

    // The code an event reads as; none for an event of another kind.
    std::optional<int> codeOf(const QVariant &event) const;

private:
    struct Listener {
        CodeListener onCode;
        StreamErrorListener onError;
    };
    void deliver(int listenerId, const QVariant &event) const;

    QString m_name;
    QStringList m_textCodes;
    std::map<int, std::shared_ptr<Listener>> m_listeners;
    int m_nextId = 0;
    quint64 m_posted = 0;
};

// The engines' states (the one table of them for the whole program). The
// channels carry each as its number, which is what a platform side posts.
enum class V2rayState : int { // "v2ray_events": Xray and the sing-box family
    connecting = 3,
    startFailed = 32,
    stopped = 41,
    connected = 61,
};
enum class OpenConnectState : int { // "openconnect_events"
    connecting = 4,
    connected = 5,
    disconnected = 6,
};

constexpr int wireCode(V2rayState state)
{
    return static_cast<int>(state);
}
constexpr int wireCode(OpenConnectState state)
{
    return static_cast<int>(state);
}
// The state a received code stands for; none for a number of no state.
std::optional<V2rayState> v2rayStateOf(int code);
std::optional<OpenConnectState> openConnectStateOf(int code);

EngineEventChannel &connectionEventStreamV2Ray();       // "v2ray_events"
EngineEventChannel &connectionEventStreamOpenConnect(); // "openconnect_events"

// Posts the state's code on its own channel.
void postState(V2rayState state);
void postState(OpenConnectState state);

namespace V2rayChannel {
EngineEventChannel &pressureConnectionStream();
} // namespace V2rayChannel

namespace OpenConnectChannel {
EngineEventChannel &pressureConnectionStream();
} // namespace OpenConnectChannel

} // namespace velmorant
