#pragma once

#include <QObject>

#include <array>
#include <csignal>
#include <functional>

class QSocketNotifier;

namespace velmorant::host {

// The system's requests to end the program: SIGTERM (a plain kill, the
// session's logout, a shutdown), SIGINT and SIGHUP. The handler only writes
// the signal's number into a socket pair; the event loop reads it. The first
// request becomes the application's quit request, which the library answers
// with its orderly end (connection stopped, network put back); a second one
// while that end runs does not wait for it: `endNow` runs (the program's
// puts the network back, bounded, then ends the process). A third one ends
// the process at once, in the handler, whatever runs.
class TerminationRequests : public QObject {
public:
    using Action = std::function<void(int signal)>;

    // `quit` runs for the first request (default: QCoreApplication::quit);
    // `endNow` for the second (default: takeSignalsOwnAction).
    explicit TerminationRequests(Action quit = {}, Action endNow = {}, QObject *parent = nullptr);
    // The earlier handlers come back.
    ~TerminationRequests() override;
    TerminationRequests(const TerminationRequests &) = delete;
    TerminationRequests &operator=(const TerminationRequests &) = delete;

    // Takes the signals; false (with nothing taken) when the socket pair
    // cannot be made, another instance holds them, or a handler cannot be set.
    bool install();

    static constexpr std::array<int, 3> kSignals{SIGTERM, SIGINT, SIGHUP};
    // The signal's own action (for these signals: the process ends).
    static void takeSignalsOwnAction(int signal);

private:
    void readRequests();
    void restore();

    Action m_quit;
    Action m_endNow;
    int m_sockets[2] = {-1, -1};
    QSocketNotifier *m_notifier = nullptr;
    std::array<struct sigaction, kSignals.size()> m_previous{};
    std::size_t m_taken = 0; // signals whose handler is ours
    bool m_installed = false;
    bool m_quitAsked = false;
};

} // namespace velmorant::host
