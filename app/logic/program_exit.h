// Ending the program from a control (the tray's exit, the retry sheet's exit,
// the password dialog's cancel) or at the platform's request to quit: a
// running or starting connection is stopped first, so the system's DNS and
// proxy are put back before the process goes.
#pragma once

#include <QCoro/QCoroTask>
#include <QCoreApplication>
#include <QPointer>

#include <chrono>
#include <functional>

namespace velmorant {

class ProgramExit {
public:
    // What runs last before the program ends, once the connection is down
    // (the password dialog's cancel tells what stays changed).
    using LastWord = std::function<QCoro::Task<void>()>;

    // Stops a connecting, connected or stopping connection and waits for the
    // orderly shutdown (engines ended, DNS and proxy restored) at most
    // kOrderlyBound; when that runs out, the end that cannot wait
    // (CmdDecision::endNow, within kEndNowBudget) puts the network back
    // instead, so a hung tool costs time, never the network. A start-up
    // clean-up still running is waited for the same way. Then `lastWord`.
    // Then the program's running tasks (RunningTask) get kTasksBound to end,
    // and the account calls still running then are cancelled and get
    // kCancelledCallsBound: none is left suspended when the loop goes. Then
    // the program ends with `code`. A call while an end is under way does
    // nothing: the first one ends the program. Never throws, so it is started
    // without startDetached, which would count it among the tasks it waits for.
    static QCoro::Task<void> end(int code, LastWord lastWord = {});
    static constexpr std::chrono::milliseconds kOrderlyBound{2000};
    static constexpr std::chrono::milliseconds kEndNowBudget{2000};
    static constexpr std::chrono::milliseconds kTasksBound{2000};
    static constexpr std::chrono::milliseconds kCancelledCallsBound{1000};
    // Whether an end is under way.
    static bool ending();
    // What a quit request (QuitRequests: a signal, the session's end) says
    // last while it is set: the start's password prompt sets it for as long
    // as it shows. An empty function clears it.
    static void setWordAtQuit(LastWord word);

    // What ends the process once the connection is down; the default leaves the
    // application's event loop with the code. Tests record it instead; an empty
    // function puts the default back.
    static void setEnder(std::function<void(int)> ender);
};

// The platform's request to quit (the session ends, the system shuts down,
// the host passes on a termination signal) reaches the application as a Quit
// event. While this object lives that request is refused for the moment and
// the program ends through `ProgramExit::end(0)` instead. It is the
// application's child: it goes with it.
class QuitRequests : public QObject {
public:
    explicit QuitRequests(QCoreApplication &application);
    ~QuitRequests() override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QPointer<QCoreApplication> m_application;
};

} // namespace velmorant
