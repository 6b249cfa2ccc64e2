// The fastest-server search and the single-server test through the engine
// stand-ins: delay tests scripted per server address, the sing-box connection
// under the sudo stand-in, the engine's balancer checked by Debian's v2ray.
#include "logic/main_controller.h"

#include "core/localization/localization.h"
#include "core/navigation/navigator.h"
#include "core/plugin_port/v2ray/v2_config_injector.h"
#include "core/utils/detached_task.h"
#include "ui/widgets/toast_layer.h"

#include "app/core/plugin_port/v2ray/v2ray_engine_check.h"
#include "support/controller_state.h"
#include "support/engine_standin_fixture.h"
#include "support/presented.h"
#include "support/virtual_clock.h"

#include <QLabel>

using namespace velmorant;
using json::Json;
using velmorant::testing::presented;
using velmorant::testing::runTask;
using velmorant::testing::spinUntil;

namespace {

// A sing-box server at 192.0.2.<n>, tested for the providers given.
Json singServer(int n, Json testIsps = Json{{"mci", true}})
{
    // Builds server s-n at 192.0.2.n. The delay script and testedServers identify servers by that
    // last octet. test_isps defaults to mci only.
    return Json{{"id", "s-" + std::to_string(n)},
                {"name", "Sing " + std::to_string(n)},
                {"protocol_type", "singbox_protocol"},
                {"test_isps", std::move(testIsps)},
                {"authorization_string", Json::array({Json{{"type", "vless"},
                                                           {"tag", "proxy"},
                                                           {"server", "192.0.2." + std::to_string(n)},
                                                           {"server_port", 443},
                                                           {"uuid", "sing-secret-uuid"}}})}};
}

// An Xray server whose authorization is its outbound list.
Json balancedServer(const std::string &id, int n, std::optional<bool> readyToApply = false)
{
    // The outbounds are a vless "proxy" to 192.0.2.n plus a "direct" freedom outbound, with a rule
    // that routes TCP and UDP to the proxy.
    Json server{
        {"id", id},
        {"name", "Xray " + id},
        {"protocol_type", "v2ray_protocol"},
        {"test_isps", Json{{"mci", true}}},
        {"config", Json{{"routing", Json::parse(R"({"domainStrategy":"AsIs",
                    "rules":[{"type":"field","network":"tcp,udp","outboundTag":"proxy"}]})")}}},
        {"authorization_string",
         Json::array(
             {Json{{"protocol", "vless"},
                   {"tag", "proxy"},
                   {"settings",
                    Json{{"vnext",
                          Json::array({Json{{"address", "192.0.2." + std::to_string(n)},
                                            {"port", 443},
                                            {"users", Json::array({Json{{"id", "27848739-7e62-4138-9fd3-098a63964b6b"},
                                                                        {"encryption", "none"}}})}}})}}}},
              Json{{"protocol", "freedom"}, {"tag", "direct"}}})}};
    // The check is for presence, not truth. The default false writes an explicit false, true
    // writes true, and nullopt leaves the key out.
    if (readyToApply)
        server["is_ready_to_apply"] = *readyToApply;
    return server;
}

Json group(const std::string &icon, const std::vector<Json> &servers)
{
    // One country, DEU, holds every server. The group id is "g-" plus the icon.
    return Json{{"id", "g-" + icon},
                {"name", icon},
                {"icon", icon},
                {"countries", Json::array({Json{{"id", "c-" + icon}, {"code", "DEU"}, {"servers", servers}}})}};
}

ISP mci()
{
    // The MCI provider. Its English name "MCI" appears in the no-server toast.
    ISP isp;
    isp.iconCode = "mci";
    isp.langs = Json{{"en", "MCI"}, {"fa", "همراه اول"}};
    return isp;
}

} // namespace

// Runs the controller on the engine fixture with a virtual clock. The dashboard is injected
// directly, and every change of ping progress and connection status is recorded.
class FastestServer : public velmorant::testing::EngineStandinTest {
protected:
    void SetUp() override
    {
        EngineStandinTest::SetUp();
        secrets = {QStringLiteral("sing-secret-uuid")};
        // Localization is initialized before the toasts, so their texts are in English.
        runTask(Localization::ensureInitialized());
        Localization::start(languageEn, languageEn);
        // Every test starts disconnected.
        isVpnConnected() = false;
        controller = presented<MainController>(AppRepository(std::make_shared<AppService>(), session), records);
        // The search's one-second pause runs on the virtual clock.
        controller->setSeams({.clock = &clock});
        // Marks the dashboard as loaded without a fetch, so the injected dashboard is enough.
        velmorant::testing::ControllerState::setDashboardLoaded(*controller, true);
        // Records only values that differ from the last one recorded. progress and statuses thus
        // hold the distinct steps, not every emission.
        QObject::connect(controller.get(), &MainController::changed, [this] {
            if (progress.empty() || progress.back() != controller->pingProgress())
                progress.push_back(controller->pingProgress());
            if (statuses.empty() || statuses.back() != controller->vpnStatus())
                statuses.push_back(controller->vpnStatus());
        });
        Navigator::instance().reset();
    }

    void TearDown() override
    {
        // The controller is destroyed first, while the navigator and engine fixture it may still
        // touch are intact.
        controller.reset();
        Navigator::instance().reset();
        EngineStandinTest::TearDown();
    }

    void setDashboard(const std::vector<Json> &groups, const std::vector<Json> &metaData = {},
                      const std::optional<Json> &pingConfig = std::nullopt)
    {
        // Builds the dashboard data directly from the given groups and metadata. The first group
        // becomes the selected one.
        Data data;
        data.services = std::vector<Protocols>{};
        for (const Json &entry : groups)
            data.services->push_back(Protocols::fromJson(entry));
        data.metaData = std::vector<AppData>{};
        for (const Json &entry : metaData)
            data.metaData->push_back(AppData::fromJson(entry));
        // The ping configuration is set only when given; the balancer tests use it to choose the
        // strategy.
        if (pingConfig)
            data.pingConfig = v2ray::PingConfig::fromJson(*pingConfig);
        LoginRp reply;
        reply.data = std::move(data);
        velmorant::testing::ControllerState::setDashboard(*controller, std::move(reply));
        velmorant::testing::ControllerState::setGroup(*controller, controller->loginRp()->data->services->front());
    }

    void seedBalancer(quint32 seed)
    {
        MainControllerSeams seams = controller->seams();
        // A fixed seed makes the balancer's random fallback choice repeatable.
        seams.balancerRandom.seed(seed);
        controller->setSeams(seams);
    }

    // "ADDRESS TEXT" lines for the delay-test stand-in of the engine.
    void scriptDelays(const QString &engine, const std::vector<std::pair<int, QString>> &delays)
    {
        // The file is named after the engine. Each line pairs a quoted address with the text that
        // engine's delay test produces for it.
        QFile file(tools.stateDir() + QLatin1Char('/') + engine + QStringLiteral(".delay"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        for (const auto &[n, text] : delays)
            file.write(QStringLiteral("\"192.0.2.%1\" %2\n").arg(n).arg(text).toUtf8());
    }

    // The last octet of the server address of each sing-box delay test, in order.
    std::vector<int> testedServers() const
    {
        std::vector<int> servers;
        // Reads each delay-test configuration in order and decrypts it to find the server address.
        for (const QString &text : tools.configsRead(QStringLiteral("sing-box.delay-configs"))) {
            const std::string config = decrypted(text).dump();
            const std::size_t at = config.find("\"192.0.2.");
            // The offset 9 skips the quote and "192.0.2.", so atoi reads the last octet up to the
            // closing quote. A configuration without such an address records -1.
            servers.push_back(at == std::string::npos ? -1 : std::atoi(config.c_str() + at + 9));
        }
        return servers;
    }

    // Everything posted or announced so far has been handled.
    void drain()
    {
        bool done = false;
        // A queued call runs only after everything queued before it, so reaching it means the
        // earlier work is handled.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [&done] { done = true; }, Qt::QueuedConnection);
        spinUntil([&] { return done; }, kWait);
        QCoreApplication::processEvents();
    }

    // The search starts its tests one second after any stop it waits for.
    void search(std::optional<ISP> isp = mci())
    {
        // navigate is true, so the search screen is opened.
        const CheckingConnectionOptions options{.internetProviderType = std::move(isp), .navigate = true};
        runTask(controller->prepareForCheckingConnection(options));
        // The search has to wait for any stop before its pause starts, so the clock is advanced
        // only after the stop and the drain.
        ASSERT_TRUE(spinUntil([&] { return !controller->isStopping(); }, kWait));
        drain();
        clock.advance(1000);
    }

    void singleTest(const Json &server)
    {
        // Tells the controller a delay result is expected before the test starts.
        controller->awaitServerDelay();
        // Tests this one server without the core rule and without navigating.
        const RealPingDelayOptions options{
            .handleWithCoreRule = false, .navigate = {}, .vpnService = VpnService::fromJson(server)};
        runTask(controller->handleServerRealPingDelay(options));
        ASSERT_TRUE(spinUntil([&] { return !controller->isStopping(); }, kWait));
        drain();
        clock.advance(1000);
    }

    void connectSingBox(int n)
    {
        // Any later search or test has a live connection to stop first.
        controller->setVpnService(VpnService::fromJson(singServer(n)));
        runTask(controller->toggleVpn());
        ASSERT_TRUE(spinUntil([&] { return controller->vpnStatus() == ReqStatus::SUCCESS; }, kWait));
        drain();
    }

    QStringList toastTexts() const
    {
        QStringList texts;
        // The texts of the toast labels currently shown.
        for (QLabel *toast : toasts.toasts())
            texts << toast->text();
        return texts;
    }

    // Drives every timer of the controller.
    velmorant::testing::VirtualClock clock;
    std::unique_ptr<MainController> controller;
    // Distinct ping progress values in the order they were seen.
    std::vector<double> progress;
    // Distinct connection statuses in the order they were seen.
    std::vector<ReqStatus> statuses;
    // Toasts are shown on a fresh parent widget, so toastTexts sees only this test's toasts.
    ToastLayer toasts{new QWidget};
};

TEST_F(FastestServer, TestsTheFirstTenProviderMatchesAndConnectsTheFastest)
{
    std::vector<Json> servers;
    // Listed order is 1, 2, 40, 3, 41, 4 ... 12. Server 40 is excluded for mci and 41 is for
    // another provider only, so the first ten matches are servers 1 to 10.
    for (int n = 1; n <= 12; ++n) {
        servers.push_back(singServer(n));
        if (n == 2)
            servers.push_back(singServer(40, Json{{"mci", false}})); // not tested for this provider
        if (n == 3)
            servers.push_back(singServer(41, Json{{"irancell", true}}));
    }
    setDashboard({group("sing", servers), group("other", {singServer(42)})});
    // 1..10 as listed; 11 and 12 would be faster but are past the cut.
    scriptDelays(QStringLiteral("sing-box"), {{1, "RealPing: 300"},
                                              {2, "RealPing: -1"},
                                              {3, "RealPing: 120"},
                                              {4, "RealPing: 5001"},
                                              {5, "RealPing: 450"},
                                              {6, "exit 1"},
                                              {7, "RealPing: 121"},
                                              {8, "RealPing: 900"},
                                              {9, "RealPing: 800"},
                                              {10, "RealPing: 700"},
                                              {11, "RealPing: 5"},
                                              {12, "RealPing: 6"}});
    // Server 3 at 120 is the lowest valid delay among the ten, just ahead of 7 at 121. Server 2
    // (-1) and server 6 (exit 1) have no delay.
    search();
    // While the search runs, the fast-connect screen is on top.
    EXPECT_EQ(Navigator::instance().stack().last(), QStringLiteral("/FAST_CONNECT2_ROUTE"));
    ASSERT_TRUE(spinUntil([&] { return controller->vpnStatus() == ReqStatus::SUCCESS; }, kWait));

    EXPECT_EQ(testedServers(), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    // Each of the ten results adds one tenth to the progress.
    const std::vector<double> steps{0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9, 1.0};
    std::vector<double> seen;
    // Zeros are dropped, since the progress resets to 0 outside the search.
    std::copy_if(progress.begin(), progress.end(), std::back_inserter(seen), [](double p) { return p > 0; });
    ASSERT_EQ(seen.size(), steps.size());
    for (std::size_t i = 0; i < steps.size(); ++i)
        EXPECT_NEAR(seen[i], steps[i], 1e-9);
    EXPECT_EQ(controller->selectedVpnService()->id, "s-3");
    EXPECT_EQ(controller->selectedProtocol()->icon, "sing");
    EXPECT_TRUE(SharedStore::getIsCurrentConfigFastest());
    // A single fastest server is not a balancer connection.
    EXPECT_FALSE(SharedStore::getIsCurrentConfigBalancerFastest());
    EXPECT_EQ(Navigator::instance().stack(), QStringList{QStringLiteral("/HOME_ROUTE")});
    ASSERT_EQ(singBoxStarts().size(), 1u);
    // The one engine start uses server 3's address.
    EXPECT_NE(singBoxStarts()[0].dump().find("\"192.0.2.3\""), std::string::npos);
    EXPECT_TRUE(toastTexts().isEmpty());
}

TEST_F(FastestServer, NoDelayAnywhereEndsOnTheHomePageWithoutAConnection)
{
    setDashboard({group("sing", {singServer(1), singServer(2)})});
    // Neither server yields a delay: one reports -1 and the other's test exits with 3.
    scriptDelays(QStringLiteral("sing-box"), {{1, "RealPing: -1"}, {2, "exit 3"}});
    search();
    ASSERT_TRUE(spinUntil([&] { return !toastTexts().isEmpty(); }, kWait));
    EXPECT_EQ(toastTexts(), QStringList{Localization::tr(QStringLiteral("noFastConnectionFound"))});
    EXPECT_EQ(Navigator::instance().stack(), QStringList{QStringLiteral("/HOME_ROUTE")});
    EXPECT_EQ(controller->vpnStatus(), ReqStatus::INITIAL);
    // No server was started, and the fastest flag is not stored.
    EXPECT_TRUE(singBoxStarts().empty());
    EXPECT_FALSE(SharedStore::getIsCurrentConfigFastest());
}

TEST_F(FastestServer, FamiliesWithoutADelayTestOrAProviderMatchGiveNoCandidate)
{
    // An OpenConnect server matches the provider but has no delay test.
    const Json openConnect{{"id", "o-1"},
                           {"name", "OC"},
                           {"protocol_type", "openconnect_protocol"},
                           {"test_isps", Json{{"mci", true}}},
                           {"authorization_string", "u:p"}};
    const struct {
        const char *name;
        std::vector<Json> servers;
        std::optional<ISP> isp;
    } cases[] = {
        {"OpenConnect group", {openConnect}, mci()},
        {"no server tested for the provider", {singServer(1, Json{{"mci", false}})}, mci()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        setDashboard({group("g", c.servers)});
        const CheckingConnectionOptions options{.internetProviderType = c.isp, .navigate = true};
        runTask(controller->prepareForCheckingConnection(options));
        // The toast names the provider by its English name.
        EXPECT_EQ(toastTexts().last(), QStringLiteral("No server works with your network (MCI)."));
        EXPECT_TRUE(controller->pingCandidates().empty());
        // Without candidates, the search neither opens its screen nor goes home.
        EXPECT_TRUE(Navigator::instance().stack().isEmpty());
    }
    // Even after the pause, no engine tool was called.
    clock.advance(1000);
    drain();
    EXPECT_TRUE(tools.calls().empty());
}

TEST_F(FastestServer, CancelEndsTheTestEngineAndConnectsNothing)
{
    setDashboard({group("sing", {singServer(1), singServer(2), singServer(3)})});
    // Server 2's test gives no answer, so the search is still waiting on it.
    scriptDelays(QStringLiteral("sing-box"), {{1, "RealPing: 80"}, {2, "silent"}, {3, "RealPing: 10"}});
    search();
    ASSERT_TRUE(spinUntil([&] { return testedServers().size() == 2; }, kWait));
    // Only server 1 has answered: one of three gives a progress of 1/3.
    EXPECT_DOUBLE_EQ(controller->pingProgress(), 1.0 / 3);
    controller->cancelSearch();
    // Cancelling ends the running test's engine, so no child process stays behind.
    EXPECT_TRUE(velmorant::testing::waitForChildProcesses(kWait));
    drain();
    EXPECT_FALSE(controller->isSearching());
    EXPECT_TRUE(controller->pingCandidates().empty());
    EXPECT_EQ(controller->pingProgress(), 0);
    // Server 3 was never tested.
    EXPECT_EQ(testedServers().size(), 2u);
    EXPECT_EQ(controller->vpnStatus(), ReqStatus::INITIAL);
    EXPECT_TRUE(singBoxStarts().empty());
}

// The screens may only set the flag: the search then stops at its next result.
// A new search with a shorter list is not mixed up with the old one's results.
TEST_F(FastestServer, ANewSearchAfterACancelFlagIgnoresTheOldSearch)
{
    setDashboard({group("sing", {singServer(1), singServer(2), singServer(3)})});
    // Server 1 never answers, so the old search is stuck on its first test.
    scriptDelays(QStringLiteral("sing-box"), {{1, "silent"}, {2, "RealPing: 20"}, {3, "RealPing: 30"}});
    search();
    ASSERT_TRUE(spinUntil([&] { return testedServers().size() == 1; }, kWait));
    controller->leaveSearch();

    // The new list holds only server 3.
    setDashboard({group("sing", {singServer(3)})});
    search();
    ASSERT_TRUE(spinUntil([&] { return controller->vpnStatus() == ReqStatus::SUCCESS; }, kWait));
    // 1 is the old search's pending test and 3 is the new search's only test. The old results did
    // not mix in.
    EXPECT_EQ(testedServers(), (std::vector<int>{1, 3}));
    EXPECT_EQ(controller->selectedVpnService()->id, "s-3");
    EXPECT_EQ(singBoxStarts().size(), 1u);
}

TEST_F(FastestServer, ASearchWhileConnectedStartsItsTestsOnlyAfterTheStop)
{
    setDashboard({group("sing", {singServer(1), singServer(2)})});
    // A connection to server 50 has to be stopped before the search can test.
    connectSingBox(50);
    scriptDelays(QStringLiteral("sing-box"), {{1, "RealPing: 60"}, {2, "RealPing: 40"}});
    const std::size_t before = tools.calls().size();
    const CheckingConnectionOptions options{.internetProviderType = mci(), .navigate = true};
    // Started detached, so the test can watch the stop while the search waits on it.
    startDetached(logConnection(), controller->prepareForCheckingConnection(options), QStringLiteral("search"));
    EXPECT_TRUE(controller->isStopping());
    clock.advance(1000); // the pause has not begun: the stop is still under way
    ASSERT_TRUE(spinUntil([&] { return !controller->isStopping(); }, kWait));
    drain();
    // After the stop, no test has started yet; the one-second pause still runs.
    EXPECT_TRUE(testedServers().empty());
    clock.advance(1000);
    // Two starts: the earlier connection to 50 and the new one.
    ASSERT_TRUE(spinUntil([&] { return singBoxStarts().size() == 2; }, kWait));
    ASSERT_TRUE(spinUntil([&] { return controller->vpnStatus() == ReqStatus::SUCCESS; }, kWait));
    // Server 2 at 40 beats server 1 at 60.
    EXPECT_EQ(controller->selectedVpnService()->id, "s-2");

    // In the calls: the stop's engine kill, then the two tests, then the new start.
    std::vector<QString> order;
    const auto calls = tools.calls();
    // Classifies each tool call made after the snapshot. A call whose first word is sing-box is a
    // delay test, a killall is the stop, and the full engine path is the new start.
    for (std::size_t i = before; i < calls.size(); ++i) {
        const QStringList &call = calls[i];
        if (call.first() == QLatin1String("sing-box"))
            order.push_back(QStringLiteral("test"));
        else if (call.contains(QStringLiteral("killall")))
            order.push_back(QStringLiteral("stop"));
        else if (call.contains(engineDir() + QStringLiteral("/sing-box")))
            order.push_back(QStringLiteral("start"));
    }
    ASSERT_FALSE(order.empty());
    EXPECT_EQ(order.front(), QStringLiteral("stop"));
    EXPECT_EQ(std::count(order.begin(), order.end(), QStringLiteral("test")), 2);
    EXPECT_EQ(order.back(), QStringLiteral("start"));
    const auto firstTest = std::find(order.begin(), order.end(), QStringLiteral("test"));
    // No stop appears after the first test.
    EXPECT_EQ(std::find(firstTest, order.end(), QStringLiteral("stop")), order.end());
}

TEST_F(FastestServer, SingleTestShowsTheMeasuredDelayScaled)
{
    setDashboard({group("sing", {singServer(1)})});
    const struct {
        const char *line;
        int shown;
    } rows[] = {{"RealPing: 250", 100}, {"RealPing: 6", 2}, {"RealPing: 7", 3}, {"RealPing: 5", 5}, {"RealPing: -1", -1}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.line);
        scriptDelays(QStringLiteral("sing-box"), {{1, QLatin1String(row.line)}});
        singleTest(singServer(1));
        // Waits for a nonzero value, which means this row's result has arrived.
        ASSERT_TRUE(spinUntil([&] { return controller->selectedServerPing() != 0; }, kWait));
        EXPECT_EQ(controller->selectedServerPing(), row.shown);
    }
}

TEST_F(FastestServer, SingleTestWhileConnectedStopsFirstAndKeepsOnlyTheLatestServer)
{
    setDashboard({group("sing", {singServer(1), singServer(2)})});
    connectSingBox(50);
    scriptDelays(QStringLiteral("sing-box"), {{1, "silent"}, {2, "RealPing: 250"}});
    // Testing one server while connected stops the connection first.
    singleTest(singServer(1));
    EXPECT_EQ(controller->vpnStatus(), ReqStatus::INITIAL);
    ASSERT_TRUE(spinUntil([&] { return testedServers().size() == 1; }, kWait));
    // Server 1's silent test is left behind.
    singleTest(singServer(2)); // the dialog of another server: the first test is dropped
    ASSERT_TRUE(spinUntil([&] { return controller->selectedServerPing() != 0; }, kWait));
    // 250 for server 2, shown as 100.
    EXPECT_EQ(controller->selectedServerPing(), 100);
    EXPECT_TRUE(velmorant::testing::waitForChildProcesses(kWait));
    // After every test process has ended, server 1's dropped test has not overwritten the result.
    EXPECT_EQ(controller->selectedServerPing(), 100);
    EXPECT_EQ(singBoxStarts().size(), 1u); // only the connection before
}

// Adds the observatory speed-check entry to the metadata. With it, the search builds one balanced
// Xray connection instead of running delay tests.
class BalancerSearch : public FastestServer {
protected:
    void SetUp() override
    {
        FastestServer::SetUp();
        observatory = {Json{{"name", "speed_check_type"}, {"value", "observatory"}}};
    }

    // The configuration the start would run for the selected server.
    Json startedConfiguration()
    {
        VpnService server = *controller->selectedVpnService();
        // Applies the injector's styles with default flags to the selected server's configuration,
        // producing the JSON the start would run.
        return V2ConfigInjector::applyStyles(server.config, ServerFlags{}, std::nullopt).toJson(true);
    }

    // The metadata entry that the searches below pass to setDashboard.
    std::vector<Json> observatory;
};

TEST_F(BalancerSearch, ConnectsAllExplicitlyUnreadyXrayCandidatesBehindOneBalancer)
{
    // b-1 carries a rule id, which makes it the server the balancer is built on.
    Json ruled = balancedServer("b-1", 21);
    ruled["config"]["rule_id"] = "rule-7";
    // Only b-0, b-1 and b-2 carry an explicit false for is_ready_to_apply. b-r is ready, b-a lacks
    // the key, and the sing-box server is not Xray, so those three are left out.
    setDashboard({group("x", {balancedServer("b-0", 20), singServer(1), balancedServer("b-r", 22, true),
                              balancedServer("b-a", 23, std::nullopt), ruled, balancedServer("b-2", 24)})},
                 observatory);
    seedBalancer(7);
    search();
    drain();

    ASSERT_TRUE(controller->selectedVpnService());
    EXPECT_EQ(controller->selectedVpnService()->id, "b-1"); // the first with a rule
    EXPECT_NE(std::find(statuses.begin(), statuses.end(), ReqStatus::LOADING), statuses.end());
    EXPECT_TRUE(SharedStore::getIsCurrentConfigFastest());
    EXPECT_TRUE(SharedStore::getIsCurrentConfigBalancerFastest());
    EXPECT_EQ(Navigator::instance().stack(), QStringList{QStringLiteral("/HOME_ROUTE")});
    EXPECT_TRUE(testedServers().empty()); // no delay tests

    const v2ray::V2rayCoreConfig &xray = *controller->selectedVpnService()->config.v2rayCoreConfig;
    // Members are tagged "proxy-" plus their id, in listed order.
    const std::vector<std::string> selector{"proxy-b-0", "proxy-b-1", "proxy-b-2"};
    ASSERT_TRUE(xray.routing && xray.routing->balancers);
    ASSERT_EQ(xray.routing->balancers->size(), 1u);
    const v2ray::Balancer &balancer = xray.routing->balancers->front();
    EXPECT_EQ(balancer.tag, "balancer");
    EXPECT_EQ(balancer.selector, selector);
    EXPECT_EQ(balancer.strategy.type, "leastPing");
    // The fallback is drawn from the members other than the last.
    EXPECT_TRUE(balancer.fallbackTag == "proxy-b-0" || balancer.fallbackTag == "proxy-b-1");
    EXPECT_EQ(xray.burstObservatory->subjectSelector, selector);
    Json tags = Json::array();
    for (const Json &outbound : Json::parse(*xray.customOutbounds))
        tags.push_back(outbound["tag"]);
    // The selected server's own outbounds come first, under its renamed proxy tag and with its
    // direct outbound. The other members' proxies follow.
    EXPECT_EQ(tags, Json::parse(R"(["proxy-b-1","direct","proxy-b-0","proxy-b-2"])"));

    const Json started = startedConfiguration();
    EXPECT_EQ(started["routing"]["balancers"][0]["selector"], Json(selector));
    // The engine accepts the configuration that would be started.
    EXPECT_ENGINE_ACCEPTS(started);
}

TEST_F(BalancerSearch, FallbackIsSeededAndNeverTheLastMember)
{
    // The ping configuration chooses the random strategy instead of leastPing.
    setDashboard({group("x", {balancedServer("b-0", 20), balancedServer("b-1", 21), balancedServer("b-2", 22)})},
                 observatory, Json{{"balancer_strategy_type", "random"}});
    std::map<std::string, int> drawn;
    std::optional<std::string> firstOfSeed1;
    // Seed 1 runs twice, so its second draw must equal its first.
    for (const int seed : {1, 2, 3, 4, 5, 6, 7, 8, 1}) {
        seedBalancer(quint32(seed));
        search();
        drain();
        const v2ray::Balancer &balancer =
            controller->selectedVpnService()->config.v2rayCoreConfig->routing->balancers->front();
        EXPECT_EQ(balancer.strategy.type, "random");
        ASSERT_TRUE(balancer.fallbackTag);
        if (seed == 1 && firstOfSeed1)
            EXPECT_EQ(balancer.fallbackTag, firstOfSeed1);
        else if (seed == 1)
            firstOfSeed1 = balancer.fallbackTag;
        ++drawn[*balancer.fallbackTag];
    }
    // proxy-b-2, the last member, is never drawn. Across the seeds both other members appear.
    EXPECT_EQ(drawn.count("proxy-b-2"), 0u);
    EXPECT_EQ(drawn.size(), 2u);
}

TEST_F(BalancerSearch, ASingleMemberHasNoFallbackAndAWrongOutboundListConnectsNothing)
{
    setDashboard({group("x", {balancedServer("b-0", 20)})}, observatory);
    search();
    drain();
    const v2ray::Balancer &balancer =
        controller->selectedVpnService()->config.v2rayCoreConfig->routing->balancers->front();
    // A single member gives a balancer of one with no fallback, and the engine still accepts it.
    EXPECT_EQ(balancer.selector, std::vector<std::string>{"proxy-b-0"});
    EXPECT_FALSE(balancer.fallbackTag);
    EXPECT_ENGINE_ACCEPTS(startedConfiguration());
    // That connection ends first, so the second search has no stop of its own to show.
    ASSERT_TRUE(spinUntil([&] { return controller->vpnStatus() == ReqStatus::SUCCESS; }, kWait));
    runTask(controller->toggleVpn());
    ASSERT_TRUE(
        spinUntil([&] { return controller->vpnStatus() == ReqStatus::INITIAL && !controller->isStopping(); }, kWait));

    // Clears the selection, so the next check shows whether the search selected anything.
    velmorant::testing::ControllerState::clearServer(*controller);
    Json linked = balancedServer("b-link", 25);
    // A URI instead of an outbound list leaves this server with no outbounds to balance.
    linked["authorization_string"] = "trojan://pw@192.0.2.25:443?security=tls#t";
    setDashboard({group("x", {balancedServer("b-0", 20), linked})}, observatory);
    statuses.clear();
    search();
    drain();
    // Nothing is selected and no connection is begun.
    EXPECT_FALSE(controller->selectedVpnService());
    EXPECT_EQ(std::find(statuses.begin(), statuses.end(), ReqStatus::LOADING), statuses.end());
}

TEST_F(BalancerSearch, TheToggleReconnectsTheBalancerForTheStoredProviderWithoutNavigating)
{
    setDashboard({group("x", {balancedServer("b-0", 20), balancedServer("b-1", 21)})}, observatory);
    // The provider and the balancer-fastest flag are stored, as a previous search would leave
    // them.
    SharedStore::setInternetProviderType(mci());
    SharedStore::setIsCurrentConfigBalancerFastest(true);
    // The toggle rebuilds the balancer for the stored provider and connects.
    runTask(controller->toggleVpn());
    drain();
    ASSERT_TRUE(controller->selectedVpnService());
    EXPECT_EQ(controller->internetProviderType()->iconCode, "mci");
    EXPECT_EQ(controller->selectedVpnService()->config.v2rayCoreConfig->routing->balancers->front().selector,
              (std::vector<std::string>{"proxy-b-0", "proxy-b-1"}));
    EXPECT_NE(std::find(statuses.begin(), statuses.end(), ReqStatus::LOADING), statuses.end());
    // The toggle opens no screen.
    EXPECT_TRUE(Navigator::instance().stack().isEmpty());
}
