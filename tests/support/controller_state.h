#pragma once

#include "logic/main_controller.h"
#include "logic/notification_controller.h"

namespace velmorant::testing {

// States of the connection controller that only an engine's result or a
// screen that goes away reaches: a screen test shows them without running one.
struct ControllerState {
    // The delay a single-server test reported (0 running, -1 failed); not announced.
    static void setServerDelay(MainController &controller, int delay) { controller.m_selectedServerPing = delay; }
    // A search not left by the user (as a new search starts).
    static void clearSearchLeft(MainController &controller) { controller.m_cancelPinging = false; }
    // The devices the device-limit screen lists; none as before any refusal.
    static void setDevices(MainController &controller, std::optional<OverflowDevices> devices)
    {
        controller.m_overflowDevices = std::move(devices);
    }
    // Statuses of requests and of the connection, set without running them; not announced.
    static void setVpnStatus(MainController &controller, ReqStatus status) { controller.m_vpnStatus = status; }
    static void setDashboardStatus(MainController &controller, ReqStatus status)
    {
        controller.m_dashboardStatus = status;
    }
    static void setManualRefreshStatus(MainController &controller, ReqStatus status)
    {
        controller.m_manualRefreshStatus = status;
    }
    // The running search's figures.
    static void setSearchProgress(MainController &controller, double progress, double tested = 0)
    {
        controller.m_pingProgress = progress;
        controller.m_pingedCount = tested;
    }
    // The family of the engine last dispatched.
    static void setActiveProtocol(MainController &controller, ProtocolType family)
    {
        controller.m_activeProtocolType = family;
    }
    // The elapsed-time loop's state and the time it shows.
    static void setTimerRunning(MainController &controller, bool running) { controller.m_isTimerRunning = running; }
    static void setConnectionTime(MainController &controller, const QString &shown)
    {
        controller.m_connectionTime = shown;
    }
    // The internet provider of a search.
    static void setSearchProvider(MainController &controller, ISP provider)
    {
        controller.m_internetProviderType = std::move(provider);
    }
    // The running toggle's named arguments.
    static void setToggleFlags(MainController &controller, bool forceStop, bool reconnect)
    {
        controller.m_forceStop = forceStop;
        controller.m_reconnect = reconnect;
    }
    // The dashboard's flags, as an applied dashboard leaves them.
    static void setPlanExpired(MainController &controller, bool expired) { controller.m_isPlanExpired = expired; }
    static void setDashboardLoaded(MainController &controller, bool loaded) { controller.m_isDashboardLoaded = loaded; }
    static void setPendingReconnect(MainController &controller, bool pending)
    {
        controller.m_pendingReconnect = pending;
    }
    // The inbox's list and the requirement state, as a fetch and a poll leave them; not announced.
    static void setNotificationList(NotificationController &inbox, std::optional<NotificationListRp> list)
    {
        inbox.m_notificationList = std::move(list);
    }
    static void setPermissionState(NotificationController &inbox, int state) { inbox.m_permissionState = state; }
    // A dashboard reply held without applying it (no selection, no cache); not announced.
    static void setDashboard(MainController &controller, std::optional<LoginRp> reply)
    {
        controller.m_loginRp = std::move(reply);
    }
    // The update an update check left on offer.
    static void setUpdateOffer(MainController &controller, std::optional<AppUpdateRp> offer)
    {
        controller.m_appUpdate = std::move(offer);
    }
    // The selected group held as it is, its server kept (as a dashboard's
    // refresh leaves it before the screens hear of it); not announced.
    static void setGroup(MainController &controller, Protocols group)
    {
        controller.m_selectedProtocol = std::move(group);
    }
    // No server selected, as before the first choice.
    static void clearServer(MainController &controller) { controller.m_selectedVpnService.reset(); }
    // Times the server list was opened since the sign-in.
    static void setServerListOpenCount(MainController &controller, int count)
    {
        controller.m_serverListOpenCount = count;
    }
};

} // namespace velmorant::testing
