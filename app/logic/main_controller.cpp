#include "logic/main_controller.h"

namespace velmorant {

void MainController::cleanControllerVars()
{
    pingProgress = 0;
    pingedCount = 0;
    isPlanExpired = false;
    forceStop = false;
    reconnect = false;
    isDashboardLoaded = false;
    pendingReconnect = false;
    cancelPinging = false;
    serverListOpenCount = 0;
    selectedServerPing = 0;
    password = QString();
    username = QString();
    currentPassword = QString();
    confirmNewPassword = QString();
}

} // namespace velmorant
