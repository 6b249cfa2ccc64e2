// The real-delay test of one server: the engine of the server's family runs
// in its test mode over a trimmed copy of the server's configuration and
// reports the delay it measured.
#pragma once

#include "core/utils/poll_clock.h"
#include "data/models/rp/login_rp/server_records.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QProcess>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace velmorant {

// One test. The callback gets the delay in milliseconds (at most 5000; a
// negative value the engine prints passes unchanged) or -1, exactly once, on
// the event loop: from the engine's delay line, or -1 when the engine ends
// without one, cannot start, stays silent for `timeLimit`, or the family runs
// no test engine. Destroying the test ends its engine and calls back no more.
class CorePing : public QObject {
    Q_OBJECT

public:
    using Callback = std::function<void(int)>;

    // An engine that prints no delay line in this time is ended.
    static constexpr std::chrono::milliseconds timeLimit{15000};

    explicit CorePing(Callback callback, PollClock &clock = PollClock::system(), QObject *parent = nullptr);
    ~CorePing() override;

    // Completes once the test engine has been started (or the result is known).
    // Call once per object.
    QCoro::Task<void> getRealPingAService(VpnService server);

    // The copy the engine is given: routing, inbounds and DNS left out of both
    // engine configurations (and of a whole configuration the service sent).
    static VpnService trimmedCopy(const VpnService &server);

    // The delay of one chunk of engine output: none without "RealDelay" or
    // "RealPing", or when the text after the marker's colon is not an integer;
    // above 5000 gives -1.
    static std::optional<int> delayOf(const QString &text);

    // The engine's program and arguments for a trimmed copy, in the engine folder.
    // The configuration goes on the engine's standard input, never on its command line.
    struct Command {
        QString program;
        QStringList arguments;
        QByteArray input;
    };
    // None for a family without a test engine.
    // Throws for a server of a test family without its configuration, and for
    // a sing-box test when the dashboard's test address is not an http or
    // https address.
    static std::optional<Command> commandFor(const VpnService &copy);
    static bool isWebAddress(const QString &text);

    // Ends the engine; no call back follows.
    void cancel();

    // True once the engine has been started and has not ended yet.
    bool engineRunning() const;

private:
    void handleProcessOutput(const QByteArray &chunk);
    void handleLogs(const QString &text);
    void report(int delay);
    void endEngine();

    Callback m_callback;
    PollClock &m_clock;
    QString m_name;
    QString m_family;
    std::unique_ptr<QProcess> m_process;
    std::unique_ptr<PollTimer> m_limit;
    bool m_reported = false;
    bool m_cancelled = false;
};

} // namespace velmorant
