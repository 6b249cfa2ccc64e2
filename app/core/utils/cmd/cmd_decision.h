#pragma once

#include <QCoro/QCoroTask>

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
    // The clean-up at program start: the saved DNS back first (waited for),
    // then every engine a previous run may have left, by name, and the
    // OpenConnect client with the default routes.
    static QCoro::Task<void> killXrayAndSingBoxDesktop();
};

} // namespace velmorant
