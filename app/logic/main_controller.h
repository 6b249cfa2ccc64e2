#pragma once

#include "core/constant/enums.h"
#include "data/models/rp/login_rp/login_rp.h"
#include "data/repository/app_respository.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QString>

#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace velmorant {

// The controller of the connection, the dashboard and the account. For now it
// holds the state of one sign-in that clearing the cache resets; the connection
// and account operations join it with their own work.
// The named arguments of MainController::toggleVpn.
struct ToggleVpnOptions {
    bool forceStop = false;
    bool isFastServerFirstTime = false;
    bool reconnect = false;
};

// The named arguments of MainController::fetchData.
struct FetchDataOptions {
    bool forceFetch = false;
    bool navigate = true;
    bool reconnectIfPossible = false;
    bool refreshServers = false;
    bool showLoading = false;
    bool showToast = false;
    bool showToastSuccess = true;
};

class MainController {
public:
    explicit MainController(AppRepository appRepository) : repository(std::move(appRepository)) {}

    AppRepository repository;

    // The current dashboard reply: absent until the first dashboard is applied.
    std::optional<LoginRp> loginRp;

    // The chosen server: absent until one is chosen.
    std::optional<VpnService> selectedVpnService;

    // INITIAL off, LOADING connecting, SUCCESS connected, FAILED failed.
    ReqStatus vpnStatus = ReqStatus::INITIAL;

    // The connect button's toggle. So far only the stopping half exists: while
    // connected it turns the status off.
    QCoro::Task<void> toggleVpn(ToggleVpnOptions options = {});

    // The dashboard request, and the one the user asked for with the refresh icon.
    ReqStatus dashboardStatus = ReqStatus::INITIAL;
    ReqStatus manualRefreshStatus = ReqStatus::INITIAL;

    // Fetches the dashboard; while one is loading nothing happens unless
    // forceFetch. So far it keeps the statuses and the reply; the overlay,
    // toasts, navigation and retries are not part of it yet.
    QCoro::Task<void> fetchData(FetchDataOptions options = {});

    QString username;
    QString password;
    std::optional<QString> confirmNewPassword;
    std::optional<QString> currentPassword;
    std::optional<QString> newPassword;
    bool forceStop = false;
    bool isPlanExpired = false;
    bool reconnect = false;
    bool isDashboardLoaded = false;
    bool pendingReconnect = false;
    bool cancelPinging = false;
    int serverListOpenCount = 0;
    double pingProgress = 0;
    double pingedCount = 0;
    int selectedServerPing = 0;

    // The device-limit refusal: keeps the refusal's inactive devices, stops a
    // running connection, takes the refusal's token (else the stored one) as the
    // signed-in token and opens the device-limit screen.
    void goForceToRestrictDevice(OverflowDevices overflow);
    // The last device-limit refusal, read by the device-limit screen.
    std::optional<OverflowDevices> overflowDevices;

    // Resets the fields of one sign-in: the delay-test state, the flags and the
    // four input texts (the new password stays).
    void cleanControllerVars();

    // The plan, traffic, banner and country figures of the applied dashboard,
    // in the stored language (plan_figures.cpp). They change nothing.
    // The clock the time figure reads; tests fix it.
    std::function<QDateTime()> now = [] { return QDateTime::currentDateTime(); };
    QString totalTrafficStr() const;
    QString getTrafficUnit() const;
    QString usedTrafficStr() const;
    double calculateTrafficProgress() const;
    QString totalDaysStr() const;
    QString usedDaysStr() const;
    double calculateDateProgress() const;
    std::optional<QString> bannerImage() const;
    std::optional<QString> bannerOpenLink() const;
    bool showPlans() const;
    QString getPriceUnit() const;
    // Plans by number of users, ascending; each list in the dashboard's order.
    std::map<int, std::vector<Plans>> getPlanListUsers() const;
    // The map's "fa" entry for Persian, else its "en" entry; empty when absent.
    QString getCurrentActivePlanTitle(const std::optional<json::Json> &translations = std::nullopt) const;
    // The name of a country entry, or without one of the selected server's country.
    QString getCountryName(const CountryServices *vpnService = nullptr) const;
};

// The dashboard of the main controller's current reply; null before the first
// one is applied, or while the controller is not registered.
const Data *currentDashboard();

} // namespace velmorant
