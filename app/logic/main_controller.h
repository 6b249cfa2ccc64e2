#pragma once

#include "core/constant/enums.h"
#include "core/plugin_port/engine_event_channels.h"
#include "core/utils/desktop_utils.h"
#include "core/utils/memory_release.h"
#include "core/utils/poll_clock.h"
#include "logic/announcer.h"
#include "logic/process_checker.h"
#include "data/models/rp/login_rp/login_rp.h"
#include "data/models/rp/login_rp/record_release.h"
#include "data/repository/app_respository.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QRandomGenerator>
#include <QString>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace velmorant {

class CorePing;
namespace testing {
struct ControllerState;
}

// The controller of the connection, the dashboard and the account: the
// connection state machine (main_controller.cpp), the dashboard refresh
// (dashboard_refresh.cpp), the account operations (account_operations.cpp),
// the fastest-server search (fastest_server.cpp) and the plan figures
// (plan_figures.cpp).
// The named arguments of MainController::toggleVpn.
struct ToggleVpnOptions {
    bool forceStop = false;
    bool isFastServerFirstTime = false;
    bool reconnect = false;
    std::optional<VpnService> customService; // a server to use instead of the selected one
};

// The named arguments of MainController::prepareForCheckingConnection.
struct CheckingConnectionOptions {
    std::optional<ISP> internetProviderType; // none: the stored provider
    bool navigate = true;
};

// The named arguments of MainController::handleServerRealPingDelay.
struct RealPingDelayOptions {
    bool handleWithCoreRule = false;
    std::optional<bool> navigate;
    std::optional<VpnService> vpnService; // given: the single-server test of this server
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

// What a test replaces in MainController: its clocks, the pace of the
// dashboard cache write, the missing-library question and the balancer's
// random draw. The defaults are the program's.
struct MainControllerSeams {
    // The elapsed-time counter, the time figure, the search's pauses and the update notice.
    PollClock *clock = &PollClock::system();
    // The dashboard retries and the notification wait.
    PollClock *retryClock = &PollClock::system();
    // The pause before an applied dashboard is cached.
    PollClock *cacheClock = &PollClock::system();
    // Servers of the applied dashboard written to the cache in one turn of the
    // loop: a few milliseconds' work (tests take one to see a write in progress).
    std::size_t cacheServersPerTurn = 100;
    // Bytes of the settings file written in one turn once the cache value is
    // whole: with their escape scan and their sync a few milliseconds' work (a
    // whole MiB took 10 ms and more).
    qint64 cacheBytesPerTurn = 1 << 18;
    // Asked at the first start of a connection in this run.
    IconvQuestion iconvQuestion{IconvPaths::standard()};
    // The balancer's fallback member is drawn from this (tests seed it).
    QRandomGenerator balancerRandom{QRandomGenerator::securelySeeded()};
};

class MainController : public Announcer {
    Q_OBJECT

public:
    // Subscribes to both engine event channels at once: no code posted after
    // the construction is missed.
    // `records`: the command layer's process records (the root's), which
    // outlive the controller.
    MainController(AppRepository appRepository, ProcessRecords &records);
    ~MainController() override;

    const AppRepository &repository() const { return m_repository; }

    // The current dashboard reply: absent until the first dashboard is applied.
    const std::optional<LoginRp> &loginRp() const { return m_loginRp; }

    // The chosen server and its group: absent until one is chosen
    // (setVpnService, setProtocol, a dashboard or a search).
    const std::optional<VpnService> &selectedVpnService() const { return m_selectedVpnService; }
    const std::optional<Protocols> &selectedProtocol() const { return m_selectedProtocol; }

    const MainControllerSeams &seams() const { return m_seams; }
    // Replaces every seam at once: a test reads seams(), changes its own and sets them.
    void setSeams(MainControllerSeams seams) { m_seams = std::move(seams); }

    // INITIAL off, LOADING connecting, SUCCESS connected, FAILED failed.
    ReqStatus vpnStatus() const { return m_vpnStatus; }

    // Connects when off or failed, else disconnects; completes once the start
    // step is dispatched, without waiting for any engine. A stop acts on the
    // connection that runs, whatever is selected now; a forced stop never
    // starts anything; a start asked for while a stop is still under way runs
    // once that stop has been reported.
    QCoro::Task<void> toggleVpn(ToggleVpnOptions options = {});

    // The dashboard request, and the one the user asked for with the refresh icon.
    ReqStatus dashboardStatus() const { return m_dashboardStatus; }
    ReqStatus manualRefreshStatus() const { return m_manualRefreshStatus; }

    // Fetches the dashboard; while one is loading nothing happens unless
    // forceFetch. Returns once the request is under way; its success applies
    // the reply (handleDashboardStates), its failure retries by the flags
    // (dashboard_refresh.cpp).
    QCoro::Task<void> fetchData(FetchDataOptions options = {});

    // Applies a dashboard: caches it, the expiry and its re-check, the
    // selection (kept or refreshed from the reply), the reconnect after a
    // changed server configuration, the app description and the colours.
    void handleDashboardStates(LoginRp reply, bool showLoading = false, bool navigate = false,
                               bool refreshServers = false, bool reconnectIfPossible = false);
    // Asks the service to re-check an expired account; one at a time.
    QCoro::Task<void> refreshStatus();
    ReqStatus loginStatus() const { return m_loginStatus; }
    ReqStatus accountRefreshStatus() const { return m_accountRefreshStatus; }
    // A dashboard retry waits on its timer (at most one at a time).
    bool isRetryPending() const { return m_retry != nullptr; }

    // --- account operations (account_operations.cpp) ---
    // Sign-in with `username` and `password`.
    QCoro::Task<void> login();
    // Sign-out: stops any connection, clears the signed-in state, opens the sign-in screen.
    QCoro::Task<void> logout();
    // Changes the password from `currentPassword`, `newPassword` and `confirmNewPassword`.
    QCoro::Task<void> changePassword();
    // Ends every other session of the account; on success the device list keeps this one.
    QCoro::Task<void> terminateOtherSessions();
    // Ends one session by its device id; on success that device leaves the list.
    QCoro::Task<void> terminateExactSession(QString id);
    // Once per run: asks for a newer version; `callback` runs in every outcome
    // but a second call, with the offer when there is one (then "/UPDATE_ROUTE" opens).
    using AppUpdateCallback = std::function<void(bool newUpdate, std::optional<AppUpdateRp> appUpdate)>;
    QCoro::Task<void> checkAppUpdate(AppUpdateCallback callback);
    // Shows the dashboard's in-app notifications not shown before (ids kept in
    // the store) and returns them; none while it waits for a dashboard, when
    // it tries again every second.
    std::optional<std::vector<InAppNotification>> handleInAppNotification();
    // True when `offered` is newer: the same number of "."-parts, compared as
    // decimal integers from the left; a part that is not one means no.
    static bool isNewerVersion(const QString &offered, const QString &current);
    ReqStatus logoutStatus() const { return m_logoutStatus; }
    ReqStatus changePasswordStatus() const { return m_changePasswordStatus; }
    ReqStatus terminateOthersStatus() const { return m_terminateOthersStatus; }
    ReqStatus terminateSessionStatus() const { return m_terminateSessionStatus; }
    // The update on offer after the last check.
    const std::optional<AppUpdateRp> &appUpdate() const { return m_appUpdate; }

    // The token was refused (HTTP 401): no retry, no token copy, no connection.
    void handleRejectedToken();

    // The texts the user typed for the sign-in and the password change (the
    // screens trim them); only the screen that takes a text shows it, so
    // typing announces nothing. The change's three are absent until typed.
    const QString &username() const { return m_username; }
    const QString &password() const { return m_password; }
    const std::optional<QString> &currentPassword() const { return m_currentPassword; }
    const std::optional<QString> &newPassword() const { return m_newPassword; }
    const std::optional<QString> &confirmNewPassword() const { return m_confirmNewPassword; }
    void enterUsername(const QString &text) { m_username = text; }
    void enterPassword(const QString &text) { m_password = text; }
    void enterCurrentPassword(const QString &text) { m_currentPassword = text; }
    void enterNewPassword(const QString &text) { m_newPassword = text; }
    void enterConfirmNewPassword(const QString &text) { m_confirmNewPassword = text; }
    // The running toggle's named arguments: a forced stop, a reconnect (its stop starts the selection again).
    bool forceStop() const { return m_forceStop; }
    bool isPlanExpired() const { return m_isPlanExpired; }
    bool reconnect() const { return m_reconnect; }
    bool isDashboardLoaded() const { return m_isDashboardLoaded; }
    // A changed server configuration is still to be reconnected to: no connection was up, or a
    // reconnect was not allowed, when the dashboard brought it.
    bool pendingReconnect() const { return m_pendingReconnect; }
    // Set when the user leaves the search's screen: the running search stops at its next result.
    bool cancelPinging() const { return m_cancelPinging; }
    void leaveSearch() { m_cancelPinging = true; }
    // Times the user opened the server list from the home screen since the
    // sign-in: while it is odd, a dashboard applied with refreshServers is not announced.
    int serverListOpenCount() const { return m_serverListOpenCount; }
    void countServerListOpened() { ++m_serverListOpenCount; }
    // The running search's share of candidates tested (0 to 1) and their number.
    double pingProgress() const { return m_pingProgress; }
    double pingedCount() const { return m_pingedCount; }
    // The delay of the last single-server test: 0 while one runs, -1 when it failed.
    int selectedServerPing() const { return m_selectedServerPing; }
    // The user asks for a server's delay (its stats dialog, or the retry there):
    // 0 until the test, which the caller starts, reports.
    void awaitServerDelay();

    // --- fastest-server search (fastest_server.cpp) ---
    // The candidate copies of the running delay search, in test order.
    const std::vector<VpnService> &pingCandidates() const { return m_pingCandidates; }
    // The internet provider of the running search.
    const std::optional<ISP> &internetProviderType() const { return m_internetProviderType; }
    // Entry of a search from the fast-connect screen (provider given) or the
    // toggle (stored provider, navigate false): the dashboard's "speed_check_type"
    // chooses between the engine's balancer and the one-by-one delay search.
    QCoro::Task<void> prepareForCheckingConnection(CheckingConnectionOptions options = {});
    // A search, or with `vpnService` the single-server test whose result lands
    // in selectedServerPing(). A running connection is stopped first and the
    // tests start once that stop is reported. A newer search or test makes the
    // results of an older one be dropped.
    QCoro::Task<void> handleServerRealPingDelay(RealPingDelayOptions options = {});
    // Stops the running search at once: its test engine is ended, the
    // candidates are cleared and nothing is connected. leaveSearch alone stops
    // it at its next result.
    void cancelSearch();
    // True while a delay search has candidates left to test.
    bool isSearching() const { return m_searchRunning; }
    // Fills pingCandidates from the selected group's servers that were tested
    // for the running provider, at most 10.
    void makeTempFromAllServices();
    // Selects the dashboard's entry of the fastest candidate and stores the flags.
    void setSortedVpnService(const VpnService &fastest);
    void resetPingingThings();
    // The delay shown for a single-server test's measured delay: above 5 ms
    // divided by 2.5 and rounded, else as it is.
    static int singleTestDelay(int measured);

    // The device-limit refusal: keeps the refusal's inactive devices, stops a
    // connection that is on or connecting, drops a pending retry, takes the refusal's token (else the stored one) as
    // the signed-in token and opens the device-limit screen.
    void goForceToRestrictDevice(OverflowDevices overflow);
    // The devices the device-limit screen lists: the last refusal's, or the
    // account's when the user opened the list from the settings.
    const std::optional<OverflowDevices> &overflowDevices() const { return m_overflowDevices; }
    // The user opens the account's device list from the settings (an empty
    // list without a dashboard).
    void openAccountDevices(OverflowDevices devices);

    // Sets the process-wide `updateScreenClosed()` when the update screen goes;
    // the screens hear of it one second later (update_notice.cpp), so the home
    // screen then shows the pending notices.
    void noteUpdateScreenClosed();

    // Resets the fields of one sign-in: the delay-test state, the flags and the
    // five input texts.
    void cleanControllerVars();

    // The plan, traffic, banner and country figures of the applied dashboard,
    // in the stored language (plan_figures.cpp). They change nothing.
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

    // --- connection state ---
    // The family of the engine last dispatched (mieru and naive count as sing-box).
    std::optional<ProtocolType> activeProtocolType() const { return m_activeProtocolType; }
    // The process records of the engines this controller starts and stops.
    const ProcessRecords &records() const { return *m_records; }
    OpenConnectState openConnectState() const { return m_openConnectState; }
    // None before the first state: the first code received is always taken.
    std::optional<V2rayState> v2rayConnectionState() const { return m_v2rayConnectionState; }
    // The elapsed-time loop: its id, whether it runs, and the time it shows.
    const QString &timerLoopId() const { return m_timerLoopId; }
    bool isTimerRunning() const { return m_isTimerRunning; }
    const QString &connectionTime() const { return m_connectionTime; }

    // The stored selection, the cached dashboard, then the "vpnConnected" call,
    // which fails on the desktop and ends it. Run once after construction.
    QCoro::Task<void> onInit();

    // Sets the status and a stored state: the given one, else the state the
    // status stands for in the family last dispatched. Announces nothing.
    void changeVpnStatusOutSideEvents(ReqStatus status, std::optional<OpenConnectState> openConnectStates = std::nullopt,
                                      std::optional<V2rayState> v2rayConnectionStates = std::nullopt);
    // One step of the elapsed-time loop; `newId` starts a new loop and ends the
    // one running.
    void timer(std::optional<QString> loopId = std::nullopt, std::optional<QString> newId = std::nullopt);
    void setVpnService(const VpnService &service);
    // Selects the group and the first server of its first country with servers;
    // a group without any server changes nothing.
    void setProtocol(const Protocols &protocol);

    // What the engine watchdog checks: the running connection's family (from
    // the group selected when it started), server and plug-in. Kept from the
    // start until a stop is asked for or reported; none otherwise.
    const std::optional<WatchedConnection> &watchedConnection() const { return m_watched; }

    // The program's orderly exit: stops the running connection and waits, at
    // most `bound`, until the engines are ended, the DNS restored and the system
    // proxy cleared. True when everything ended in time.
    QCoro::Task<bool> shutdown(std::chrono::milliseconds bound = std::chrono::seconds(10));

    // A stop was asked for and the engines have not reported it yet: the
    // toggle returns before that, and `changed` announces its end.
    bool isStopping() const { return m_stopInFlight; }

    // "h:mm:ss" of whole seconds, hours without a bound.
    static QString formatElapsed(qint64 seconds);

    // The watchdog found an engine of the running connection gone: the user
    // hears it, as of any connection that ends without being stopped.
    void noticeEngineGone();

Q_SIGNALS:
    // The screens follow this; a burst of changes in one turn of the loop announces once.
    void changed();
    void shutdownFinished();

private:
    friend struct testing::ControllerState;

    AppRepository m_repository;
    ProcessRecords *m_records;
    std::optional<LoginRp> m_loginRp;
    std::optional<VpnService> m_selectedVpnService;
    std::optional<Protocols> m_selectedProtocol;
    std::optional<AppUpdateRp> m_appUpdate;
    MainControllerSeams m_seams;
    QString m_username;
    QString m_password;
    std::optional<QString> m_currentPassword;
    std::optional<QString> m_newPassword;
    std::optional<QString> m_confirmNewPassword;
    bool m_cancelPinging = false;
    int m_serverListOpenCount = 0;
    int m_selectedServerPing = 0;
    std::optional<OverflowDevices> m_overflowDevices;
    ReqStatus m_vpnStatus = ReqStatus::INITIAL;
    ReqStatus m_dashboardStatus = ReqStatus::INITIAL;
    ReqStatus m_manualRefreshStatus = ReqStatus::INITIAL;
    ReqStatus m_loginStatus = ReqStatus::INITIAL;
    ReqStatus m_accountRefreshStatus = ReqStatus::INITIAL;
    ReqStatus m_logoutStatus = ReqStatus::INITIAL;
    ReqStatus m_changePasswordStatus = ReqStatus::INITIAL;
    ReqStatus m_terminateOthersStatus = ReqStatus::INITIAL;
    ReqStatus m_terminateSessionStatus = ReqStatus::INITIAL;
    bool m_isPlanExpired = false;
    bool m_isDashboardLoaded = false;
    bool m_pendingReconnect = false;
    double m_pingProgress = 0;
    double m_pingedCount = 0;
    std::vector<VpnService> m_pingCandidates;
    std::optional<ProtocolType> m_activeProtocolType;
    OpenConnectState m_openConnectState = OpenConnectState::disconnected;
    std::optional<V2rayState> m_v2rayConnectionState;
    QString m_timerLoopId;
    bool m_isTimerRunning = false;
    QString m_connectionTime = QStringLiteral("0:00:00");
    bool m_forceStop = false;
    bool m_reconnect = false;
    std::optional<ISP> m_internetProviderType;

    void updateListeners();
    void handleV2rayCode(int code);
    void handleOpenConnectCode(int code);
    void clearStartTime();
    // On a connected code: the elapsed-time loop started unless it runs, the selection stored.
    void startCounterAndKeepSelection();
    // Dispatches by family; the same call starts or stops, by the engines' records.
    // `starting`: a start (else a stop) was asked for; a failure before any
    // engine ran then ends in code 32, a failed stop ends every engine.
    QCoro::Task<void> start(VpnService server, bool starting);
    // A start waits for a start-up clean-up that runs (CmdDecision); whether it
    // still stands then (no stop, start or shutdown asked since, by number).
    QCoro::Task<bool> waitForStartupRepair(quint64 asked);
    quint64 m_startsAsked = 0;
    QCoro::Task<void> dispatch(VpnService server, bool starting);
    void startAfterStop();
    // Every engine ended by name, the DNS restored, the system proxy cleared in proxy mode.
    QCoro::Task<void> stopEverything();
    QCoro::Task<void> runShutdown();
    // A connection that ends or fails without being stopped is told in an error
    // toast, once (connection_failure.cpp): armed by each start, disarmed by a
    // stop asked for. Called before the code changes the status.
    void noticeV2rayEnd(V2rayState state);
    void noticeOpenConnectEnd();
    void announceFailure(const char *key);
    bool m_failureNotice = false;
    // A server whose configuration a start would take too long to build is
    // refused before it is copied or built: told, its start failed (code 32).
    bool refusedAsTooLarge(const VpnService &server);

    int m_v2rayListener = -1;
    int m_openConnectListener = -1;
    bool m_updatePending = false;
    // The connection that was started, until its stop is reported.
    std::optional<VpnService> m_running;
    std::optional<WatchedConnection> m_watched;
    bool m_stopInFlight = false;
    // Codes received on "v2ray_events", counted from the channel's posts at
    // construction, and the count of posts when the running stop was asked for.
    quint64 m_v2rayReceived = 0;
    quint64 m_stopPostedAfter = 0;
    bool m_startAfterStop = false;
    std::optional<VpnService> m_pendingStart;
    std::optional<WatchedConnection> m_pendingWatched;
    // The connection the selected group would make of `server`.
    WatchedConnection watched(const VpnService &server) const;
    bool m_shutdownDone = false;
    // The fastest-server search: each search and single test has an id; a
    // result carrying another id is dropped.
    void getRealPing(quint64 searchId, int next, std::optional<VpnService> vpnService);
    void handleSearchDelay(quint64 searchId, int next, int delay);
    void handleSingleDelay(quint64 searchId, const VpnService &server, int delay);
    void connectBalancer(bool navigate);
    QCoro::Task<bool> waitForStop(quint64 searchId, bool single);
    quint64 m_searchId = 0;
    quint64 m_singleId = 0;
    bool m_searchRunning = false;
    QPointer<CorePing> m_searchTest; // the running test of the search
    QPointer<CorePing> m_singleTest;
    std::unique_ptr<PollTimer> m_searchStart; // the pause before the first test
    std::unique_ptr<PollTimer> m_singleStart;
    std::unique_ptr<PollTimer> m_tick; // the next step of the elapsed-time loop
    qint64 m_shownSecond = -1; // the second the loop's last step showed
    // The stored start the loop last read, and its time in milliseconds since
    // the epoch (none when unreadable): read again only when the text changes.
    QString m_startText;
    std::optional<qint64> m_startMs;
    // The active plan's start and end as read last, in milliseconds since the
    // epoch: the home screen asks for the plan's days at every counter step,
    // and each reading of a local time reads the time zone.
    struct PlanSpan {
        QDateTime created;
        QDateTime expires;
        qint64 createdMs = 0;
        qint64 expiresMs = 0;
    };
    mutable std::optional<PlanSpan> m_planSpan;
    const PlanSpan &planSpan(const QDateTime &created, const QDateTime &expires) const;
    std::unique_ptr<PollTimer> m_updateNotice; // the change notice after the update screen went
    std::unique_ptr<PollTimer> m_retry; // the one pending dashboard retry
    std::unique_ptr<PollTimer> m_cacheDelay; // the pause before the applied dashboard is cached
    // Moved on by a sign-out and a refused token: replies of calls made before are dropped.
    quint64 m_accountEpoch = 0;
    // Dashboard requests made, and the newest whose reply was applied: a reply
    // read over many turns must not replace one asked for after it.
    quint64 m_dashboardRequests = 0;
    quint64 m_appliedRequest = 0;
    // Replaced dashboards and groups, freed over turns of the loop.
    RecordRelease m_released;
    // The freed memory goes back to the system once the user pauses.
    QuietRelease m_freedMemory;
    bool m_releasing = false;
    template <class Record>
    void releaseInTurns(Record &&record);
    static bool isComplete(const LoginRp &reply); // carries the dashboard and its user
    // Stops a connection that is on or connecting.
    void stopConnection();
    // Drops the pending retry and the replies of the running dashboard calls.
    void endAccountCalls();
    void scheduleRetry(int delayMs, FetchDataOptions options);
    void dashboardFailed(const BaseModel &failure, const FetchDataOptions &options, quint64 epoch);
    void selectFromStore(const Data &data);
    // Throws when the reply has no group of the selected family or a country without servers.
    void reselectFromReply(const Data &data, bool reconnectIfPossible);
    void reconnectWith(const VpnService &fresh, bool reconnectIfPossible);
    QCoro::Task<void> finishLogout();
    // Ends the other sessions (no id) or one; `status` is the operation's own.
    QCoro::Task<void> endSessions(ReqStatus MainController::*status, std::optional<QString> sessionId);
    std::map<int, std::unique_ptr<PollTimer>> m_noticeWaits; // handleInAppNotification's waits
    int m_lastNoticeWait = 0;
};

// True while a connected code was handled last (61 or 5) and no stopped code
// (41 or 6) since; the engine watchdog acts only then.
bool &isVpnConnected();

// The watchdog's view of a controller: isVpnConnected, its watched
// connection and its toggle. Unset once the controller is gone.
WatchdogSource watchdogSourceOf(MainController &controller);

// True when a non-empty token is stored.
bool isUserLogin();

// The update check runs once per run: set by its first call.
bool &updateChecked();

// The dashboard of the main controller's current reply; null before the first
// one is applied, or while the controller is not registered.
const Data *currentDashboard();
// The value of the current dashboard's "Account renewal" app-data entry; none
// without a dashboard, an app-data list or the entry.
std::optional<QString> dashboardRenewLink();

} // namespace velmorant
