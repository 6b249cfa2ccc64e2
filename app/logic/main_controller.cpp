#include "logic/main_controller.h"

#include "core/dependency_container.h"
#include "core/navigation/navigator.h"
#include "data/datastores/local/shared_store.h"
#include "data/datastores/local/singletons.h"

namespace velmorant {

QCoro::Task<void> MainController::toggleVpn(ToggleVpnOptions)
{
    if (vpnStatus == ReqStatus::SUCCESS)
        vpnStatus = ReqStatus::INITIAL;
    co_return;
}

QCoro::Task<void> MainController::fetchData(FetchDataOptions options)
{
    if (dashboardStatus == ReqStatus::LOADING && !options.forceFetch)
        co_return;
    // Named first: no temporaries inside the co_await expression.
    const OnFailure onFailure = [this, options](const BaseModel &) {
        dashboardStatus = ReqStatus::FAILED;
        if (options.showToast)
            manualRefreshStatus = ReqStatus::FAILED;
    };
    const OnLoading onLoading = [this, options] {
        dashboardStatus = ReqStatus::LOADING;
        if (options.showToast)
            manualRefreshStatus = ReqStatus::LOADING;
    };
    const OnSuccess<LoginRp> onSuccess = [this, options](const LoginRp &reply) {
        dashboardStatus = ReqStatus::SUCCESS;
        if (options.showToast)
            manualRefreshStatus = ReqStatus::SUCCESS;
        loginRp = reply;
    };
    co_await repository.fetchDashboard(onFailure, onLoading, onSuccess);
}

void MainController::goForceToRestrictDevice(OverflowDevices overflow)
{
    std::erase_if(overflow.devices, [](const Devices &device) { return device.isActive == true; });
    if (vpnStatus == ReqStatus::SUCCESS)
        toggleVpn(); // started, not awaited
    const QString refusalToken =
        overflow.token ? QString::fromStdString(*overflow.token) : SharedStore::getEncryptedToken();
    token() = refusalToken;
    SharedStore::setEncryptedToken(refusalToken);
    overflowDevices = std::move(overflow);
    Navigator::instance().pushNamed(QStringLiteral("/RESTRICT_DEVICES_SCREEN"));
}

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

const Data *currentDashboard()
{
    if (!DependencyContainer::isRegistered<MainController>())
        return nullptr;
    const auto &reply = DependencyContainer::find<MainController>().loginRp;
    return reply && reply->data ? &*reply->data : nullptr;
}

} // namespace velmorant
