#pragma once

#include <QCoro/QCoroTask>

#include <chrono>
#include <optional>

namespace velmorant {

// The entry points of the engine command layer for the start glue, the start
// screen and the watchdog. The toggles hand the work to CommandsUnix and
// complete at once; the kills complete when the engine has been ended.
class CmdDecision {
public:
    static QCoro::Task<void> toggleSingBox(bool withPlugin = false);
    static QCoro::Task<void> toggleVpnXray();
    static QCoro::Task<void> toggleMieru();
    static QCoro::Task<void> toggleNaive();

    static QCoro::Task<void> killXray();
    static QCoro::Task<void> killMieru();
    static QCoro::Task<void> killNaive();
    // Restores the DNS, then ends sing-box and mieru.
    static QCoro::Task<void> killTunnel();
    // Ends xray, mieru, naive and sing-box by name, side by side, whatever
    // the records say; the system proxy is cleared with sing-box only when
    // `clearsProxy` (proxy mode). The DNS is left alone.
    static QCoro::Task<void> endEveryEngine(bool clearsProxy);
    // The clean-up at program start: the saved DNS back first (waited for),
    // then every engine a previous run may have left, by name, and the
    // OpenConnect client with the default routes (waited for); the DNS once
    // more a little later, for that client's routing script, unless a
    // connection begins meanwhile. It counts as running from the call until
    // all of that is done (startupRepairRunning). Nothing of it runs when
    // sudo refuses the administrator password (CommandsUnix::sudoReady asks
    // for it again; repairIfOwed runs it once another is taken), nor when
    // sudo runs nothing for this account: the user is then told what stays
    // changed (CommandsUnix::networkLeftovers), if anything does, in the
    // terminal and through CommandNotifier::startRefused.
    static QCoro::Task<void> killXrayAndSingBoxDesktop();
    // Runs the start-up repair again when the last one could not run because
    // sudo refused the password (after another one was taken).
    static void repairIfOwed();
    // Whether a start-up repair runs now; the task completes once none does,
    // or when `bound` runs out first, and says whether none runs.
    static bool startupRepairRunning();
    static QCoro::Task<bool> afterStartupRepair(std::optional<std::chrono::milliseconds> bound = std::nullopt);

    // For a program that must end now, without the orderly stop (a second
    // quit signal): the same end, blocking, within `budget` in all. Every
    // engine is ended by name and the OpenConnect client stopped, side by
    // side with the listing of the network services; then, in proxy mode,
    // every service's proxies are switched off and, once the client has
    // ended (at most half of what is left), the saved DNS servers put back.
    // No event of the loop is handled meanwhile. Whether everything ended
    // within the budget. Never throws.
    static bool endNow(std::chrono::milliseconds budget);
};

} // namespace velmorant
