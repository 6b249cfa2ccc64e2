// The dashboard side of the main controller against the HTTPS stand-in of the
// account service with encrypted replies, the engine stand-ins for the
// reconnects, and a virtual clock for the retries.
#include "logic/main_controller.h"

#include "core/localization/localization.h"
#include "core/navigation/navigator.h"
#include "data/repository/repository_callbacks.h"

#include "support/controller_state.h"
#include "support/account_controller_fixture.h"
#include "support/hostile_dashboards.h"
#include "support/presented.h"

#include <QSignalSpy>
#include <QTimer>

using namespace velmorant;
using velmorant::testing::dashboardWith;
using velmorant::testing::nothingHappens;
using velmorant::testing::presented;
using velmorant::testing::runTask;
using velmorant::testing::singBoxServerJson;
using velmorant::testing::spinUntil;
using velmorant::testing::statusBecomes;

namespace {

// Tests the dashboard path of the controller built by AccountControllerTest. The two presets below
// stand for the two ways a fetch is asked for, and dashboardRequests lets a test prove whether a
// retry actually reached the network.
class DashboardRefresh : public velmorant::testing::AccountControllerTest {
protected:
    // A start-up fetch sets only forceFetch and leaves every other option at its default. Tests
    // that need a silent background fetch turn navigate off on top of it.
    static FetchDataOptions startUp()
    {
        FetchDataOptions options;
        options.forceFetch = true;
        return options;
    }
    // What the refresh icon passes.
    static FetchDataOptions refreshIcon()
    {
        FetchDataOptions options;
        // The chained assignment sets all four flags true: fetch anyway, reload the server lists,
        // reconnect when a change needs it, and toast the outcome.
        options.forceFetch = options.refreshServers = options.reconnectIfPossible = options.showToast = true;
        // The refresh icon must never open a screen, whatever the result; the lone-controller test
        // checks this through its route spy.
        options.navigate = false;
        return options;
    }
    // Counts the requests the account service received for /dashboard. Tests take a snapshot and
    // compare later, so the absolute number does not matter.
    int dashboardRequests() const { return requestsTo(QStringLiteral("/dashboard")); }
};

} // namespace

TEST_F(DashboardRefresh, FirstStartAppliesTheReplyAndACachedStartAppliesTheCacheThenTheFreshOne)
{
    // The first group holds s1 then s2. With nothing stored, the controller must pick the group
    // (g1) and its first server, s1.
    json::Json first = dashboardWith({singBoxServerJson("s1", "uuid-a"), singBoxServerJson("s2", "uuid-b")});
    first["User"]["is_child_protection_enabled"] = true;
    dashboardAt(first);
    // runTask drives the coroutine to completion, so every check below sees the applied reply.
    runTask(controller->fetchData(startUp()));

    EXPECT_EQ(controller->dashboardStatus(), ReqStatus::SUCCESS);
    EXPECT_EQ(controller->loginStatus(), ReqStatus::SUCCESS);
    EXPECT_TRUE(controller->isDashboardLoaded());
    ASSERT_TRUE(controller->selectedProtocol() && controller->selectedVpnService());
    EXPECT_EQ(controller->selectedProtocol()->id, "g1");
    EXPECT_EQ(controller->selectedVpnService()->id, "s1");
    // On a first start the default pick stays in memory only. Nothing is written to the store
    // until a user choice exists.
    EXPECT_FALSE(SharedStore::getSelectedVpnService()) << "the first server is selected, not stored";
    EXPECT_EQ(Navigator::instance().stack(), QStringList{"/HOME_ROUTE"});
    EXPECT_TRUE(isChildProtectionEnabled());
    EXPECT_EQ(SharedStore::getCacheVersion(), QStringLiteral("2.4.0"));
    EXPECT_EQ(SharedStore::getAppDescription(), QStringLiteral("Fast and calm"));
    EXPECT_FALSE(controller->isRetryPending());
    // The cache is written a moment after the screens have the reply.
    ASSERT_TRUE(spinUntil([] { return SharedStore::getDashboard().has_value(); }));
    // The cached copy holds the same user as the applied reply.
    EXPECT_EQ(SharedStore::getDashboard()->data->user->name, "Ada");

    // The next start: a new controller applies the cache with the stored selection at once.
    json::Json chosen = singBoxServerJson("s2", "uuid-b");
    // Storing s2 as the selection makes the second controller's pick observable: without the store
    // it would fall back to s1.
    SharedStore::setSelectedProtocol(*controller->selectedProtocol());
    SharedStore::setSelectedVpnService(VpnService::fromJson(chosen));
    // Resetting the container drops the first controller. The next find then builds a fresh one
    // through the factory, like a new process start.
    DependencyContainer::reset();
    DependencyContainer::lazyPut<MainController>(
        [this] { return presented<MainController>(AppRepository(std::make_shared<AppService>(), session), records); });
    MainController &next = DependencyContainer::find<MainController>();
    // The retry clock is the virtual one, so no real timer can fire a fetch behind the test's
    // back.
    next.setSeams({.retryClock = &clock});
    // onInit applies the cached dashboard. The stored s2 wins over the group's first server.
    runTask(next.onInit());
    ASSERT_TRUE(next.loginRp() && next.selectedVpnService());
    EXPECT_EQ(next.loginRp()->data->user->name, "Ada");
    EXPECT_EQ(next.selectedVpnService()->id, "s2");
    EXPECT_TRUE(next.isDashboardLoaded());
    // The single request is the one from the first start; applying the cache sent nothing.
    EXPECT_EQ(dashboardRequests(), 1) << "the cache needs no call";

    // The fresh reply differs only in the user name, so any change seen below comes from applying
    // it.
    json::Json fresh = first;
    fresh["User"]["name"] = "Ada Fresh";
    dashboardAt(fresh);
    FetchDataOptions background = startUp();
    // A background refresh keeps the navigation stack as it is.
    background.navigate = false;
    runTask(next.fetchData(background));
    EXPECT_EQ(next.loginRp()->data->user->name, "Ada Fresh");
    // The cache write is deferred again, so the test waits for the new name to land in the store.
    EXPECT_TRUE(spinUntil([] { return SharedStore::getDashboard()->data->user->name == "Ada Fresh"; }));
    // A fresh reply that still lists s2 keeps the stored selection.
    EXPECT_EQ(next.selectedVpnService()->id, "s2");
}

TEST_F(DashboardRefresh, ExpiryFollowsTheFlagElseAnEmptyServiceListAndIsClearedOnlyByARecheck)
{
    const json::Json withServers = dashboardWith({singBoxServerJson("s1", "uuid-a")});
    // Each row gives the optional is_expired flag, a service-list shape and the expected expiry.
    // For example, "no flag, empty list" expires, while "flag false, empty list" does not, because
    // an explicit flag outranks the empty list.
    const struct {
        const char *name;
        std::optional<bool> isExpired;
        int services; // -1 absent, 0 empty, 1 one group
        bool expired;
    } cases[] = {
        {"flag true, servers", true, 1, true},         {"flag false, empty list", false, 0, false},
        {"flag false, no list", false, -1, false},     {"no flag, empty list", std::nullopt, 0, true},
        {"no flag, no list", std::nullopt, -1, false}, {"no flag, servers", std::nullopt, 1, false},
    };
    // Any re-check would fail here. The loop must still send none, because every row starts from a
    // non-expired state.
    replyAt(QStringLiteral("/refresh-status"), 500, R"({"message": "later"})");
    for (const auto &c : cases) {
        // Both the stored and the in-memory expiry are cleared before each row, so rows cannot
        // leak into one another.
        SharedStore::setIsExpire(false);
        velmorant::testing::ControllerState::setPlanExpired(*controller, false);
        json::Json dashboard = withServers;
        // The key is only written when the row has a flag; the nullopt rows leave it absent.
        if (c.isExpired)
            dashboard["User"]["is_expired"] = *c.isExpired;
        // -1 removes the key entirely, while 0 keeps it as an empty array. The table treats these
        // two shapes differently.
        if (c.services < 0)
            dashboard.erase("Services");
        else if (c.services == 0)
            dashboard["Services"] = json::Json::array();
        // Applies the reply directly, without a network fetch.
        controller->handleDashboardStates(replyOf(dashboard));
        EXPECT_EQ(controller->isPlanExpired(), c.expired) << c.name;
        EXPECT_EQ(SharedStore::getIsExpire(), c.expired) << c.name;
    }
    EXPECT_EQ(requestsTo(QStringLiteral("/refresh-status")), 0) << "nothing was expired before";

    // Expired, then a reply that is not: the account is re-checked; a failed
    // re-check keeps the expiry, a successful one ends it.
    json::Json expired = withServers;
    // Marks the account expired first, so the next non-expired reply is a transition and triggers
    // a re-check.
    expired["User"]["is_expired"] = true;
    controller->handleDashboardStates(replyOf(expired));
    ASSERT_TRUE(controller->isPlanExpired());
    controller->handleDashboardStates(replyOf(withServers));
    ASSERT_TRUE(spinUntil([&] { return controller->accountRefreshStatus() == ReqStatus::FAILED; }));
    EXPECT_TRUE(controller->isPlanExpired());
    EXPECT_TRUE(SharedStore::getIsExpire());

    // From here the re-check succeeds.
    replyAt(QStringLiteral("/refresh-status"), 200, R"({"message": "ok"})");
    controller->handleDashboardStates(replyOf(withServers));
    // Applying twice in a row must still start only one re-check while the first is in flight.
    controller->handleDashboardStates(replyOf(withServers)); // one re-check at a time
    ASSERT_TRUE(spinUntil([&] { return controller->accountRefreshStatus() == ReqStatus::SUCCESS; }));
    EXPECT_FALSE(controller->isPlanExpired());
    EXPECT_FALSE(SharedStore::getIsExpire());
    // Two requests in total: the failed re-check, plus the single one from the pair of calls
    // above.
    EXPECT_EQ(requestsTo(QStringLiteral("/refresh-status")), 2);
}

TEST_F(DashboardRefresh, AChangedServerConfigurationReconnectsWhenConnectedElseWaitsForTheNextRefresh)
{
    // The three uuids that the servers below carry in turn.
    secrets = {QStringLiteral("uuid-a"), QStringLiteral("uuid-b"), QStringLiteral("uuid-c")};
    dashboardAt(dashboardWith({singBoxServerJson("s1", "uuid-a")}));
    runTask(controller->fetchData(startUp()));
    // Connects with uuid-a, the first engine start.
    runTask(controller->toggleVpn());
    ASSERT_TRUE(statusBecomes(*controller, ReqStatus::SUCCESS));

    // The same map sent again is no change.
    runTask(controller->fetchData(refreshIcon()));
    EXPECT_EQ(controller->manualRefreshStatus(), ReqStatus::SUCCESS);
    EXPECT_EQ(toastTexts(), QStringList{"Refreshed"});
    EXPECT_FALSE(controller->pendingReconnect());
    EXPECT_FALSE(controller->isStopping());

    // A changed map while connected: stop, then start with the new configuration.
    dashboardAt(dashboardWith({singBoxServerJson("s1", "uuid-b")}));
    runTask(controller->fetchData(refreshIcon()));
    // Two starts means the connection was stopped and restarted: first with uuid-a, then with
    // uuid-b.
    ASSERT_TRUE(
        spinUntil([&] { return startedUuids().size() == 2 && controller->vpnStatus() == ReqStatus::SUCCESS; }, kWait));
    EXPECT_EQ(startedUuids(), (std::vector<std::string>{"uuid-a", "uuid-b"}));
    EXPECT_FALSE(controller->pendingReconnect());
    // The stored selection now carries the new authorization string, so a later start from the
    // store uses uuid-b.
    EXPECT_EQ(SharedStore::getSelectedVpnService()->authorizationString->dump(),
              singBoxServerJson("s1", "uuid-b")["authorization_string"].dump());

    // Changed while off: remembered, and the next refresh while connected reconnects.
    runTask(controller->toggleVpn());
    ASSERT_TRUE(statusBecomes(*controller, ReqStatus::INITIAL));
    // Waiting for the stop to finish keeps the next refresh from seeing a half-stopped engine.
    ASSERT_TRUE(spinUntil([&] { return !controller->isStopping(); }, kWait));
    dashboardAt(dashboardWith({singBoxServerJson("s1", "uuid-c")}));
    runTask(controller->fetchData(refreshIcon()));
    // While disconnected, the change to uuid-c is only remembered, not acted on.
    EXPECT_TRUE(controller->pendingReconnect());
    // The reconnect starts with uuid-c, which is the third start.
    runTask(controller->toggleVpn());
    ASSERT_TRUE(statusBecomes(*controller, ReqStatus::SUCCESS));
    // This refresh brings no new change, yet the remembered pending reconnect still restarts the
    // engine. That gives the fourth start, again uuid-c.
    runTask(controller->fetchData(refreshIcon())); // nothing changed since
    ASSERT_TRUE(
        spinUntil([&] { return startedUuids().size() == 4 && controller->vpnStatus() == ReqStatus::SUCCESS; }, kWait));
    // The history of starts is uuid-a, uuid-b, uuid-c, uuid-c.
    EXPECT_EQ(startedUuids(), (std::vector<std::string>{"uuid-a", "uuid-b", "uuid-c", "uuid-c"}));
    EXPECT_FALSE(controller->pendingReconnect());

    // The selected server gone from its group: the connection stops and the group's first server is selected.
    dashboardAt(dashboardWith({singBoxServerJson("s7", "uuid-a")}));
    runTask(controller->fetchData(refreshIcon()));
    ASSERT_TRUE(statusBecomes(*controller, ReqStatus::INITIAL));
    EXPECT_EQ(controller->selectedVpnService()->id, "s7");
    // Waits until the record's singPID reads -1 after the stop.
    ASSERT_TRUE(spinUntil([&] { return !controller->isStopping() && records.singPID == -1; }, kWait));
    EXPECT_EQ(startedUuids().size(), 4u) << "nothing started again";
}

TEST_F(DashboardRefresh, AFailedManualRefreshAnnouncesItsToastAndShowsNothingByItself)
{
    // A controller nobody presents: what it announces is all there is.
    MainController alone(AppRepository(std::make_shared<AppService>(), session), records);
    alone.setSeams({.retryClock = &clock});
    // The spies attach through the Announcer signals that the controller emits.
    QSignalSpy toasts(&alone, &Announcer::toast);
    QSignalSpy routes(&alone, &Announcer::open);
    replyAt(QStringLiteral("/dashboard"), 500, R"({"message": "down"})");
    runTask(alone.fetchData(refreshIcon()));
    ASSERT_EQ(toasts.size(), 1);
    // The first argument is the toast kind and the second is its localized text.
    EXPECT_EQ(toasts[0][0].value<Toast>(), Toast::error);
    EXPECT_EQ(toasts[0][1].toString(), Localization::tr(QStringLiteral("failedRefresh")));
    EXPECT_TRUE(routes.isEmpty()) << "the refresh icon opens nothing";
    // The fixture's toast layer stays empty, because nothing routes this controller's
    // announcements into it.
    EXPECT_TRUE(toastTexts().isEmpty());
}

TEST_F(DashboardRefresh, AFailedRefreshToastsOnceAndKeepsOneRetryChainUntilASuccess)
{
    replyAt(QStringLiteral("/dashboard"), 500, R"({"message": "down"})");
    runTask(controller->fetchData(refreshIcon()));
    EXPECT_EQ(controller->manualRefreshStatus(), ReqStatus::FAILED);
    EXPECT_EQ(toastTexts(), QStringList{"Refreshing failed"});
    // A failed manual refresh toasts and also schedules a silent retry.
    EXPECT_TRUE(controller->isRetryPending());

    // A second failure replaces the pending retry: one chain, not two.
    runTask(controller->fetchData(refreshIcon()));
    // The second failure re-arms the same chain, so the virtual clock holds one timer, not two.
    EXPECT_EQ(clock.activeTimers(), 1);
    const int before = dashboardRequests();
    // At 2999 ms the retry is still not due. The single millisecond after that makes it exactly
    // 3000.
    clock.advance(2999);
    EXPECT_EQ(dashboardRequests(), before) << "not before 3 seconds";
    clock.advance(1);
    ASSERT_TRUE(
        spinUntil([&] { return controller->dashboardStatus() == ReqStatus::FAILED && controller->isRetryPending(); }));
    EXPECT_EQ(dashboardRequests(), before + 1);
    // The two toasts come from the two manual refreshes; the retry added none.
    EXPECT_EQ(toastTexts().size(), 2) << "the silent retry shows nothing";

    dashboardAt(dashboardWith({singBoxServerJson("s1", "uuid-a")}));
    // The next retry, 3000 ms later, gets the dashboard.
    clock.advance(3000);
    ASSERT_TRUE(spinUntil([&] { return controller->dashboardStatus() == ReqStatus::SUCCESS; }));
    EXPECT_FALSE(controller->isRetryPending());
    EXPECT_EQ(Navigator::instance().stack(), QStringList{}) << "a background refresh does not navigate";
    // After the success no timer is left. Ten idle seconds add no requests, so the total stays at
    // the two retries past the snapshot.
    clock.advance(10000);
    EXPECT_EQ(dashboardRequests(), before + 2);
}

TEST_F(DashboardRefresh, AStartUpFetchRetriesEverySecondOnlyBeforeAFirstDashboard)
{
    // Every start-up fetch in this test fails.
    replyAt(QStringLiteral("/dashboard"), 503, "{}");
    const struct {
        const char *name;
        QString cacheVersion;
        bool connected;
        bool retried;
        QStringList stack;
    } cases[] = {
        {"a dashboard of this version", QStringLiteral("2.4.0"), false, false, {}},
        {"connected with a stored group", QStringLiteral("2.3.0"), true, false, {QStringLiteral("/HOME_ROUTE")}},
        {"no dashboard yet", QStringLiteral("2.3.0"), false, true, {}}, // last: its chain goes on
    };
    // A stored group lets the "connected" row have something to show on the home route.
    SharedStore::setSelectedProtocol(
        Protocols::fromJson(dashboardWith({singBoxServerJson("s1", "uuid-a")})["Services"][0]));
    for (const auto &c : cases) {
        // Each row starts from an empty navigation stack.
        Navigator::instance().reset();
        // The cache version decides whether a usable dashboard already exists. A "2.4.0" cache
        // counts as current and suppresses the retry.
        runTask(SharedStore::set(QStringLiteral("cacheVersionKey"), c.cacheVersion));
        // Forces the connection state for the row without running the engine.
        velmorant::testing::ControllerState::setVpnStatus(*controller,
                                                          c.connected ? ReqStatus::SUCCESS : ReqStatus::INITIAL);
        runTask(controller->fetchData(startUp()));
        // Only the row with neither a current cache nor a connection keeps retrying. That row
        // comes last, so the timings below measure its chain.
        EXPECT_EQ(controller->isRetryPending(), c.retried) << c.name;
        EXPECT_EQ(Navigator::instance().stack(), c.stack) << c.name;
    }
    const int before = dashboardRequests();
    // The start-up chain waits 1000 ms, unlike the 3000 ms of a failed refresh.
    clock.advance(999);
    EXPECT_TRUE(controller->isRetryPending()) << "not due before its time";
    EXPECT_EQ(dashboardRequests(), before);
    clock.advance(1);
    // The retry fires at 1000 ms, fails on the 503, and re-arms.
    ASSERT_TRUE(spinUntil([&] { return dashboardRequests() == before + 1 && controller->isRetryPending(); }));
}

TEST_F(DashboardRefresh, AReplyWithoutItsUserIsAFailedFetchAndNotCached)
{
    json::Json noUser = dashboardWith({singBoxServerJson("s1", "uuid-a")});
    // A reply without its User object has to be rejected as a whole.
    noUser.erase("User");
    dashboardAt(noUser);
    FetchDataOptions background = refreshIcon();
    // This is a silent fetch that still counts as a refresh, so a failure schedules a retry
    // without any toast.
    background.showToast = false;
    runTask(controller->fetchData(background));
    EXPECT_EQ(controller->dashboardStatus(), ReqStatus::FAILED);
    EXPECT_FALSE(controller->loginRp());
    // The rejected reply never reaches the cache.
    EXPECT_FALSE(SharedStore::getDashboard());
    EXPECT_TRUE(controller->isRetryPending());
}

TEST_F(DashboardRefresh, TheDeviceLimitOpensItsScreenWithTheOtherDevicesAndEndsTheRetries)
{
    // The first fetch fails with 500 to start a retry chain, so the test can check that the device
    // limit ends it.
    replyAt(QStringLiteral("/dashboard"), 500, "{}");
    FetchDataOptions background;
    background.navigate = false;
    runTask(controller->fetchData(background));
    ASSERT_TRUE(controller->isRetryPending());

    // The next retry receives 403 with a new token and the account's devices.
    replyAt(QStringLiteral("/dashboard"), 403, R"({"token": "tok-limited", "allowed_device_count": 1, "devices": [
        {"id": "d1", "device_name": "This Mac", "is_active": true},
        {"id": "d2", "device_name": "Phone", "is_active": false},
        {"id": "d3", "device_name": "Tablet"}]})");
    // Home is on the stack first, so the restriction screen is shown pushed on top of it.
    Navigator::instance().pushNamedAndRemoveAll(QStringLiteral("/HOME_ROUTE"));
    // A connection still in progress must be stopped by the device limit as well.
    velmorant::testing::ControllerState::setVpnStatus(*controller, ReqStatus::LOADING); // connecting: stopped too
    // Makes the pending 3000 ms retry fire.
    clock.advance(3000);
    ASSERT_TRUE(spinUntil([&] { return controller->overflowDevices().has_value(); }));
    // Not asserted: it only waits for the fetch to settle before the checks.
    spinUntil([&] { return controller->dashboardStatus() == ReqStatus::FAILED; });
    EXPECT_EQ(Navigator::instance().stack(), (QStringList{"/HOME_ROUTE", "/RESTRICT_DEVICES_SCREEN"}));
    ASSERT_EQ(controller->overflowDevices()->devices.size(), 2u);
    // d1 is excluded because it is active. d2 is inactive and d3 has no is_active field, so both
    // are listed, in reply order.
    EXPECT_EQ(controller->overflowDevices()->devices[0].id, "d2");
    EXPECT_EQ(controller->overflowDevices()->devices[1].id, "d3");
    // The token from the 403 reply replaces the session token.
    EXPECT_EQ(session.token(), QStringLiteral("tok-limited"));
    EXPECT_EQ(controller->vpnStatus(), ReqStatus::INITIAL);
    EXPECT_FALSE(controller->isRetryPending());
    const int requests = dashboardRequests();
    // With the chain ended, ten more seconds bring no request.
    clock.advance(10000);
    EXPECT_EQ(dashboardRequests(), requests);
}

TEST_F(DashboardRefresh, ARefusedTokenEndsTheRetriesAndIsNeverSentAgain)
{
    replyAt(QStringLiteral("/dashboard"), 500, "{}");
    FetchDataOptions background;
    background.navigate = false;
    runTask(controller->fetchData(background));
    ASSERT_TRUE(controller->isRetryPending());

    replyAt(QStringLiteral("/dashboard"), 401, R"({"message": "Unauthenticated."})");
    clock.advance(3000);
    // A 401 sends the app back to the root route.
    ASSERT_TRUE(spinUntil([&] { return Navigator::instance().stack() == QStringList{"/"}; }));
    spinUntil([&] { return controller->dashboardStatus() != ReqStatus::LOADING; });
    // The token is cleared from both the session and the store, so it cannot be sent again.
    EXPECT_TRUE(session.token().isEmpty());
    EXPECT_TRUE(SharedStore::getEncryptedToken().isEmpty());
    EXPECT_FALSE(controller->isRetryPending());
    const int requests = dashboardRequests();
    // Thirty virtual seconds with events processed would show any retry that was still armed.
    clock.advance(30000);
    QCoreApplication::processEvents();
    EXPECT_EQ(dashboardRequests(), requests) << "no retry keeps resetting the window to the start";
}

TEST_F(DashboardRefresh, ASignOutBeforeTheCacheIsWrittenLeavesNoCachedDashboard)
{
    // Copies the current seams so that only the cache clock changes; the other seams set by the
    // fixture stay.
    MainControllerSeams seams = controller->seams();
    seams.cacheClock = &clock;
    controller->setSeams(seams);
    dashboardAt(dashboardWith({singBoxServerJson("s1", "uuid-a")}));
    runTask(controller->fetchData(startUp()));
    ASSERT_TRUE(controller->isDashboardLoaded());
    replyAt(QStringLiteral("/logout"), 200, R"({"message": "bye"})");
    // Signs out while the deferred cache write is still pending on the virtual clock.
    runTask(controller->logout());
    ASSERT_EQ(controller->logoutStatus(), ReqStatus::SUCCESS);
    // The write falls due: a dashboard this small would be stored in its first turn.
    clock.advance(1000);
    // Runs the turn in which that write would have happened.
    QCoreApplication::processEvents();
    // The pending write must not bring back the dashboard of the signed-out account.
    EXPECT_FALSE(SharedStore::getDashboard());
}

TEST_F(DashboardRefresh, ANewerDashboardDuringACacheWriteEndsItAndIsTheOneStored)
{
    MainControllerSeams seams = controller->seams();
    seams.cacheServersPerTurn = 1; // a turn a server: the write spans many turns
    seams.cacheClock = &clock;
    controller->setSeams(seams);
    // Builds 200 servers whose ids start with the prefix, so the test can tell which dashboard a
    // stored copy came from.
    const auto servers = [](const char *prefix) {
        std::vector<json::Json> list;
        for (int i = 0; i < 200; ++i)
            list.push_back(singBoxServerJson(prefix + std::to_string(i), "uuid-" + std::to_string(i)));
        return list;
    };
    dashboardAt(dashboardWith(servers("old-")));
    runTask(controller->fetchData(startUp()));
    ASSERT_TRUE(controller->isDashboardLoaded());
    clock.advance(1000); // the write starts: its first server now, the rest a turn each
    // With one server a turn, the 200-server write has not finished yet.
    ASSERT_FALSE(SharedStore::getDashboard()) << "the write is in progress";
    // A newer dashboard arrives while the old write is under way.
    controller->handleDashboardStates(LoginRp::fromJson({{"data", dashboardWith(servers("new-"))}}));
    // Lets the newer dashboard's own deferred write begin.
    clock.advance(1000);
    ASSERT_TRUE(spinUntil([] { return SharedStore::getDashboard().has_value(); }));
    const std::optional<LoginRp> cached = SharedStore::getDashboard();
    // The first stored server is new-0. The old write was ended, not finished over the new one.
    EXPECT_EQ(cached->data->services->at(0).countries->at(0).servers->at(0).id, "new-0")
        << "the first value stored is the newer dashboard, never a mix";
}

// A reply that nests too deep or unpacks into too much fails as a corrupted
// one does: the toast, the retry, and the applied dashboard, its cached copy
// and the token as they were. The deep ones ended the process before.
TEST_F(DashboardRefresh, AHostileDashboardFailsAsACorruptedOneAndLeavesCacheAndTokenAlone)
{
    // A successful start gives an applied dashboard, a cached copy and a token. Each hostile reply
    // must leave all three unchanged.
    dashboardAt(dashboardWith({singBoxServerJson("s1", "uuid-a")}));
    runTask(controller->fetchData(startUp()));
    ASSERT_TRUE(spinUntil([] { return SharedStore::getDashboard().has_value(); }));
    const QString signedIn = session.token();
    const QString storedToken = SharedStore::getEncryptedToken();
    ASSERT_FALSE(signedIn.isEmpty());

    std::vector<velmorant::testing::HostileDashboard> replies = velmorant::testing::hostileDashboards();
    // A truncated JSON payload joins the list, so the deliberately hostile replies are held to the
    // same result as this one.
    replies.insert(replies.begin(), {"a corrupted payload", QByteArray("{\"Services\": [")});
    for (const auto &reply : replies) {
        // The payload is sent encrypted with the test settings key and IV, so it goes through the
        // controller's decryption before parsing.
        service.setPayloadReply(kApi + QStringLiteral("/dashboard"), reply.json,
                                velmorant::testing::TestKeys::settingsKey().toUtf8(),
                                velmorant::testing::TestKeys::settingsIv().toUtf8());
        // Snapshot of the toast count, so each reply has to add exactly one toast.
        const qsizetype toasts = toastTexts().size();
        runTask(controller->fetchData(refreshIcon()));
        EXPECT_EQ(controller->dashboardStatus(), ReqStatus::FAILED) << reply.name;
        EXPECT_EQ(controller->manualRefreshStatus(), ReqStatus::FAILED) << reply.name;
        ASSERT_EQ(toastTexts().size(), toasts + 1) << reply.name;
        EXPECT_EQ(toastTexts().back(), QStringLiteral("Refreshing failed")) << reply.name;
        EXPECT_TRUE(controller->isRetryPending()) << reply.name;
        ASSERT_TRUE(controller->loginRp()) << reply.name;
        // The earlier Ada dashboard stays applied.
        EXPECT_EQ(controller->loginRp()->data->user->name, "Ada") << reply.name;
        EXPECT_EQ(controller->selectedVpnService()->id, "s1") << reply.name;
        const std::optional<LoginRp> cached = SharedStore::getDashboard();
        ASSERT_TRUE(cached) << reply.name;
        EXPECT_EQ(cached->data->user->name, "Ada") << reply.name;
        // Neither the live token nor the stored one changes.
        EXPECT_EQ(session.token(), signedIn) << reply.name;
        EXPECT_EQ(SharedStore::getEncryptedToken(), storedToken) << reply.name;
    }
}

// A large dashboard is handed over, not copied: a copy of thousands of
// servers held the loop for hundreds of milliseconds.
TEST_F(DashboardRefresh, AnAppliedDashboardIsMovedIntoTheControllerAndItsGroupCopiedOnce)
{
    LoginRp reply = LoginRp::fromJson({{"data", dashboardWith({singBoxServerJson("s1", "uuid-a")})}});
    // The address of the services' storage, used to tell a move from a copy.
    const Protocols *groups = reply.data->services->data();
    controller->handleDashboardStates(std::move(reply));
    ASSERT_TRUE(controller->loginRp() && controller->selectedProtocol());
    // The same address afterwards shows the services vector was moved in, not copied.
    EXPECT_EQ(controller->loginRp()->data->services->data(), groups);

    ApiResult<LoginRp> result{LoginRp::fromJson({{"data", dashboardWith({singBoxServerJson("s2", "uuid-b")})}})};
    // With hasError cleared, deliver hands the reply to its callback.
    std::get<LoginRp>(result.value).hasError = false;
    const Protocols *delivered = std::get<LoginRp>(result.value).data->services->data();
    const Protocols *received = nullptr;
    // The callback receives the reply as an rvalue. Its storage address shows whether deliver
    // moved it.
    deliver<LoginRp>(std::move(result), nullptr, [&](LoginRp &&handed) { received = handed.data->services->data(); });
    EXPECT_EQ(received, delivered);
}

// A refresh asked for while a large reply is still being read leaves the
// newer dashboard applied, whichever reading ends last.
TEST_F(DashboardRefresh, ARefreshAskedForDuringALongReadingLeavesTheNewerDashboard)
{
    std::vector<json::Json> many;
    // 2000 servers make reading this reply take long enough for a second fetch to overtake it.
    for (int i = 0; i < 2000; ++i)
        many.push_back(singBoxServerJson("old-" + std::to_string(i), "uuid-" + std::to_string(i)));
    dashboardAt(dashboardWith(many));
    // The older fetch is started but not awaited.
    QCoro::Task<void> older = controller->fetchData(startUp());
    // Its request is sent, so the reply it gets is the 2000-server one.
    ASSERT_TRUE(spinUntil([this] { return dashboardRequests() == 1; }));
    dashboardAt(dashboardWith({singBoxServerJson("new-0", "uuid-n")}));
    // The newer fetch runs to completion while the older one is still being read.
    runTask(controller->fetchData(startUp()));
    // Finishing the older fetch last must not replace the newer result.
    runTask(std::move(older));
    ASSERT_TRUE(controller->loginRp() && controller->selectedVpnService());
    // One server in the applied group proves the newer dashboard is the one in place.
    EXPECT_EQ(controller->loginRp()->data->services->at(0).countries->at(0).servers->size(), 1u);
    EXPECT_EQ(controller->selectedVpnService()->id, "new-0");
    EXPECT_EQ(controller->dashboardStatus(), ReqStatus::SUCCESS);
}

// The server list's refresh: the selected group holds the new dashboard's
// servers without a copy of its own and lists every one of them, while the
// lists it replaced are let go over later turns.
TEST_F(DashboardRefresh, TheServerListsRefreshSelectsTheGroupWithoutCopyingItsServers)
{
    std::vector<json::Json> many;
    for (int i = 0; i < 300; ++i)
        many.push_back(singBoxServerJson("s" + std::to_string(i), "uuid-" + std::to_string(i)));
    // First application with 300 servers selects the group and s0.
    controller->handleDashboardStates(LoginRp::fromJson({{"data", dashboardWith(many)}}));
    ASSERT_TRUE(controller->selectedProtocol() && controller->selectedVpnService());
    // The second dashboard drops s299, leaving 299 servers, s0 to s298.
    many.pop_back();
    // Applies with the flag combination that the server list's refresh passes.
    controller->handleDashboardStates(LoginRp::fromJson({{"data", dashboardWith(many)}}), false, false, true, false);

    ASSERT_TRUE(controller->selectedProtocol() && controller->loginRp());
    const CountryServices &listed = controller->selectedProtocol()->countries->at(0);
    const CountryServices &dashboard = controller->loginRp()->data->services->at(0).countries->at(0);
    // The group's servers share storage with the dashboard's, so no copy was made.
    EXPECT_TRUE(listed.servers.sharesWith(dashboard.servers));
    ASSERT_EQ(listed.servers->size(), 299u);
    EXPECT_EQ(listed.servers->back().id, "s298");
    EXPECT_EQ(controller->selectedVpnService()->id, "s0");
    // The release's turns: what is listed stays.
    EXPECT_TRUE(nothingHappens([&] { return listed.servers->size() != 299u; }));
}
