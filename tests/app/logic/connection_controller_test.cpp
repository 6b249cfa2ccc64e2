// The connection controller through real child processes: the engine
// stand-ins under the sudo stand-in, the codes they cause on the event
// channels, and a virtual clock for the elapsed-time counter.
#include "logic/main_controller.h"

#include "logic/process_checker.h"

#include "core/navigation/navigator.h"

#include "support/engine_standin_fixture.h"
#include "support/virtual_clock.h"

#include <QProcess>

#include <csignal>


using namespace velmorant;
using velmorant::singbox::Json;
using velmorant::testing::runTask;
using velmorant::testing::spinUntil;

namespace {

VpnService singBoxServer(const char *id, ProtocolType family = ProtocolType::singbox_protocol)
{
    VpnService server;
    server.id = id;
    server.protocolType = family;
    server.config.singboxCoreConfig = singbox::SingBoxCoreConfig::fromJson(Json::parse(R"({
      "inbounds":[{"type":"direct","tag":"c-0-mapping-3","listen":"127.0.0.1","listen_port":10803}],
      "outbounds":[{"type":"vless","tag":"proxy","server":"203.0.113.9","server_port":443,"uuid":"uuid-7d1e-secret"}]})"));
    if (family == ProtocolType::mieru_protocol)
        server.config.singPluginConfig = std::make_unique<singbox::SingPluginOutbound>(singbox::SingPluginOutbound::customConfig(
            family, Json::parse(R"({"profiles":[{"profileName":"p","user":{"name":"u","password":"mieru-secret-pw"},
                "servers":[{"ipAddress":"203.0.113.7","portBindings":[{"port":2027,"protocol":"TCP"}]}]}]})")));
    if (family == ProtocolType::naive_protocol)
        server.config.singPluginConfig = std::make_unique<singbox::SingPluginOutbound>(singbox::SingPluginOutbound::customConfig(
            family, Json::parse(R"({"listen":"socks://127.0.0.1:10808","proxy":"https://u:naive-secret-pw@naive.example.com:443"})")));
    return server;
}

VpnService wireGuardServer()
{
    VpnService server;
    server.id = "ww-1";
    server.protocolType = ProtocolType::ww_protocol;
    server.config.wwConfig = WWConfig{};
    return server;
}

// A group of one country with one server.
Protocols groupOf(const char *icon, VpnService server)
{
    Protocols group;
    group.id = icon;
    group.icon = icon;
    CountryServices country;
    country.servers = std::vector<VpnService>{};
    country.servers->push_back(std::move(server));
    group.countries = std::vector<CountryServices>{};
    group.countries->push_back(std::move(country));
    return group;
}

VpnService serverOf(const char *id, ProtocolType family)
{
    VpnService server;
    server.id = id;
    server.protocolType = family;
    return server;
}

} // namespace

class ConnectionController : public velmorant::testing::EngineStandinTest {
protected:
    void SetUp() override
    {
        EngineStandinTest::SetUp();
        secrets = {QStringLiteral("uuid-7d1e-secret"), QStringLiteral("mieru-secret-pw"), QStringLiteral("naive-secret-pw")};
        isVpnConnected() = false;
        controller = std::make_unique<MainController>(AppRepository(std::make_shared<AppService>()));
        clock.setNow(QDateTime(QDate(2026, 3, 1), QTime(10, 0)));
        controller->clock = &clock;
        QObject::connect(controller.get(), &MainController::changed, [this] {
            if (seen.empty() || seen.back() != controller->vpnStatus)
                seen.push_back(controller->vpnStatus);
        });
        Navigator::instance().reset();
    }

    void TearDown() override
    {
        controller.reset();
        Navigator::instance().reset();
        EngineStandinTest::TearDown();
    }

    // Everything posted or announced so far has been handled.
    void drain()
    {
        bool done = false;
        QMetaObject::invokeMethod(QCoreApplication::instance(), [&done] { done = true; }, Qt::QueuedConnection);
        spinUntil([&] { return done; }, kWait);
        QCoreApplication::processEvents();
    }

    bool statusBecomes(ReqStatus status)
    {
        return spinUntil([&] { return controller->vpnStatus == status; }, kWait);
    }

    void connect(const VpnService &server)
    {
        controller->setVpnService(server);
        runTask(controller->toggleVpn());
        ASSERT_TRUE(statusBecomes(ReqStatus::SUCCESS));
        drain();
    }

    // The stop's own report has come: until then the status shows it working and a
    // toggle would be taken as a second stop.
    bool stopEnds()
    {
        return spinUntil([&] { return controller->vpnStatus == ReqStatus::INITIAL && !controller->isStopping(); }, kWait);
    }

    bool allStopped()
    {
        return spinUntil([] { return singPID() == -1 && mieruPID() == -1 && naivePID() == -1 && !velmorant::testing::hasChildProcesses(); },
                         kWait);
    }

    // One second of the virtual clock: the steps due run.
    void tick() { clock.advance(1000); }

    velmorant::testing::VirtualClock clock;
    std::vector<ReqStatus> seen;
    std::unique_ptr<MainController> controller;
};

TEST_F(ConnectionController, ConnectsAndDisconnectsEachSingBoxFamilyInBothModes)
{
    for (const InterfaceAdapterMode mode : {InterfaceAdapterMode::TUNNEL, InterfaceAdapterMode::PROXY})
        for (const ProtocolType family : {ProtocolType::singbox_protocol, ProtocolType::mieru_protocol, ProtocolType::naive_protocol}) {
            SCOPED_TRACE(debugText(family).toStdString() + " " + debugText(mode).toStdString());
            SharedStore::setInterfaceAdapter(mode);
            seen.clear();
            connect(singBoxServer("s-1", family));
            EXPECT_EQ(seen, (std::vector<ReqStatus>{ReqStatus::LOADING, ReqStatus::SUCCESS}));
            EXPECT_EQ(controller->activeProtocolType, ProtocolType::singbox_protocol);
            EXPECT_TRUE(isVpnConnected());
            EXPECT_TRUE(controller->isTimerRunning);
            if (family == ProtocolType::mieru_protocol) {
                EXPECT_TRUE(spinUntil([] { return mieruPID() != -1; }, kWait));
            }
            if (family == ProtocolType::naive_protocol) {
                EXPECT_TRUE(spinUntil([] { return naivePID() != -1; }, kWait));
            }
            if (mode == InterfaceAdapterMode::PROXY) {
                EXPECT_TRUE(tools.proxy(QStringLiteral("Wi-Fi"), QStringLiteral("socksfirewall")).startsWith(QStringLiteral("on")));
            }
            tick();
            EXPECT_EQ(controller->connectionTime, QStringLiteral("0:00:01"));
            EXPECT_EQ(SharedStore::getSelectedVpnService().value().id, "s-1") << "stored once connected";

            seen.clear();
            runTask(controller->toggleVpn());
            EXPECT_EQ(controller->vpnStatus, ReqStatus::INITIAL) << "off at once";
            ASSERT_TRUE(spinUntil([&] { return seen.size() == 3; }, kWait));
            drain();
            EXPECT_EQ(seen, (std::vector<ReqStatus>{ReqStatus::INITIAL, ReqStatus::LOADING, ReqStatus::INITIAL}));
            EXPECT_TRUE(allStopped());
            EXPECT_FALSE(isVpnConnected());
            tick();
            EXPECT_EQ(controller->connectionTime, QStringLiteral("0:00:00")) << "the loop ended";
            EXPECT_EQ(clock.activeTimers(), 0);
        }
    EXPECT_EQ(singBoxStarts().size(), 6u);
}

TEST_F(ConnectionController, CodesAreTakenByTheirOwnRules)
{
    auto &v2ray = connectionEventStreamV2Ray();
    auto &openConnect = connectionEventStreamOpenConnect();
    // The first v2ray code is always taken, even 41 or 32.
    v2ray.post(32);
    drain();
    EXPECT_EQ(controller->vpnStatus, ReqStatus::FAILED);

    // OpenConnect codes count only after an OpenConnect dispatch; a first 6 repeats the stored one.
    openConnect.post(5);
    drain();
    EXPECT_EQ(controller->vpnStatus, ReqStatus::FAILED);
    controller->activeProtocolType = ProtocolType::openconnect_protocol;
    controller->vpnStatus = ReqStatus::LOADING;
    controller->reconnect = true;
    openConnect.post(6);
    drain();
    EXPECT_EQ(controller->vpnStatus, ReqStatus::LOADING);
    EXPECT_TRUE(controller->reconnect);
    openConnect.post(QStringLiteral("5"));
    drain();
    EXPECT_EQ(controller->vpnStatus, ReqStatus::SUCCESS);
    EXPECT_TRUE(isVpnConnected());

    // A repeated 61 neither restarts the counter nor adds a loop.
    controller->activeProtocolType = ProtocolType::singbox_protocol;
    controller->changeVpnStatusOutSideEvents(ReqStatus::LOADING);
    controller->isTimerRunning = false;
    v2ray.post(61);
    drain();
    tick();
    tick();
    const QString loop = controller->timerLoopId;
    EXPECT_EQ(controller->connectionTime, QStringLiteral("0:00:02"));
    v2ray.post(61);
    drain();
    tick();
    EXPECT_EQ(controller->timerLoopId, loop);
    EXPECT_EQ(controller->connectionTime, QStringLiteral("0:00:03"));
    EXPECT_EQ(clock.activeTimers(), 1);

    // A stop while OpenConnect codes counted does not reach the other channel's state.
    v2ray.post(3);
    drain();
    EXPECT_EQ(controller->vpnStatus, ReqStatus::LOADING);
    EXPECT_EQ(controller->openConnectState, 5);
}

TEST_F(ConnectionController, TheDerivedCodeFollowsTheFamilyLastDispatched)
{
    struct Case {
        ReqStatus status;
        int openConnect;
        int other;
    };
    for (const Case &c : {Case{ReqStatus::INITIAL, 6, 41}, Case{ReqStatus::LOADING, 4, 3}, Case{ReqStatus::SUCCESS, 5, 61},
                          Case{ReqStatus::FAILED, 6, 32}}) {
        controller->activeProtocolType = ProtocolType::openconnect_protocol;
        controller->changeVpnStatusOutSideEvents(c.status);
        EXPECT_EQ(controller->openConnectState, c.openConnect);
        controller->activeProtocolType = ProtocolType::naive_protocol;
        controller->changeVpnStatusOutSideEvents(c.status);
        EXPECT_EQ(controller->v2rayConnectionState, c.other);
        EXPECT_EQ(controller->vpnStatus, c.status);
    }
    controller->changeVpnStatusOutSideEvents(ReqStatus::SUCCESS, std::nullopt, 3);
    EXPECT_EQ(controller->v2rayConnectionState, 3) << "a given code wins";
}

TEST_F(ConnectionController, AnExpiredPlanBlocksOnlyTheStart)
{
    controller->setVpnService(singBoxServer("s-1"));
    controller->isPlanExpired = true;
    runTask(controller->toggleVpn());
    drain();
    EXPECT_EQ(controller->vpnStatus, ReqStatus::INITIAL);
    EXPECT_TRUE(tools.calls().empty());

    controller->isPlanExpired = false;
    connect(singBoxServer("s-1"));
    controller->isPlanExpired = true;
    ToggleVpnOptions forced;
    forced.forceStop = true;
    runTask(controller->toggleVpn(forced));
    EXPECT_TRUE(codesAre({3, 61, 3, 41}));
    EXPECT_TRUE(allStopped());
}

TEST_F(ConnectionController, FastestAndBalancerFlagsRedirectAStartOnly)
{
    controller->setVpnService(singBoxServer("s-1"));
    SharedStore::setIsCurrentConfigFastest(true);
    runTask(controller->toggleVpn());
    EXPECT_EQ(Navigator::instance().currentRoute(), QStringLiteral("/FAST_CONNECT_ROUTE"));
    SharedStore::setIsCurrentConfigBalancerFastest(true);
    Navigator::instance().reset();
    runTask(controller->toggleVpn());
    EXPECT_EQ(Navigator::instance().currentRoute(), QString()) << "the balancer search instead";
    drain();
    EXPECT_TRUE(tools.calls().empty());
    EXPECT_EQ(controller->vpnStatus, ReqStatus::INITIAL);

    // The search's own server goes through.
    ToggleVpnOptions found;
    found.customService = singBoxServer("s-fast");
    runTask(controller->toggleVpn(found));
    ASSERT_TRUE(statusBecomes(ReqStatus::SUCCESS));
    EXPECT_EQ(Navigator::instance().currentRoute(), QString());

    // And a stop is never redirected.
    runTask(controller->toggleVpn());
    EXPECT_TRUE(codesAre({3, 61, 3, 41}));

    SharedStore::setIsCurrentConfigBalancerFastest(false);
    ToggleVpnOptions firstTime;
    firstTime.isFastServerFirstTime = true;
    runTask(controller->toggleVpn(firstTime));
    ASSERT_TRUE(statusBecomes(ReqStatus::SUCCESS));
    EXPECT_EQ(Navigator::instance().currentRoute(), QString());
}

TEST_F(ConnectionController, AReconnectStartsAgainAfterTheStopIsReported)
{
    for (const ProtocolType family : {ProtocolType::singbox_protocol, ProtocolType::mieru_protocol}) {
        SCOPED_TRACE(debugText(family).toStdString());
        codes.clear();
        connect(singBoxServer("s-1", family));
        const int first = singPID();
        const bool plugin = family == ProtocolType::mieru_protocol;
        ASSERT_TRUE(spinUntil([&] { return !plugin || mieruPID() != -1; }, kWait));
        const int firstPlugin = mieruPID();
        ToggleVpnOptions again;
        again.reconnect = true;
        runTask(controller->toggleVpn(again));
        ASSERT_TRUE(codesAre({3, 61, 3, 41, 3, 61}));
        ASSERT_TRUE(statusBecomes(ReqStatus::SUCCESS));
        EXPECT_NE(singPID(), first);
        EXPECT_FALSE(alive(first));
        EXPECT_FALSE(controller->reconnect);
        if (plugin) {
            // The plug-in of the new connection runs too, not the old one.
            EXPECT_TRUE(spinUntil([&] { return mieruPID() != -1 && mieruPID() != firstPlugin && alive(mieruPID()); }, kWait));
            EXPECT_FALSE(alive(firstPlugin));
        }
        runTask(controller->toggleVpn());
        ASSERT_TRUE(statusBecomes(ReqStatus::INITIAL));
        EXPECT_TRUE(allStopped());
        // The stop's own codes are handled too: a toggle before then would stop, not start.
        ASSERT_TRUE(spinUntil([&] { return !controller->isStopping(); }, kWait));
    }
    EXPECT_EQ(singBoxStarts().size(), 4u);
}

TEST_F(ConnectionController, AStopAfterTheEnginesEndedByThemselvesStartsNothingAndEnds)
{
    connect(singBoxServer("s-1"));
    const int engine = singPID();
    // The engine went and its record with it, before its stopped code was handled.
    singPID() = -1;
    codes.clear();
    runTask(controller->toggleVpn());
    ASSERT_TRUE(statusBecomes(ReqStatus::INITIAL));
    EXPECT_TRUE(spinUntil([&] { return !controller->isStopping(); }, kWait));
    EXPECT_TRUE(codesAre({41}));
    EXPECT_EQ(singBoxStarts().size(), 1u) << "the stop started no engine";
    EXPECT_TRUE(allStopped()) << "the engine itself was still ended by name";
    EXPECT_FALSE(alive(engine));
}

TEST_F(ConnectionController, AStopAfterThePluginEndedByItselfStartsNoPlugin)
{
    connect(singBoxServer("s-1", ProtocolType::mieru_protocol));
    ASSERT_TRUE(spinUntil([] { return mieruPID() != -1; }, kWait));
    const int plugin = mieruPID();
    ASSERT_EQ(::kill(plugin, SIGKILL), 0);
    ASSERT_TRUE(spinUntil([] { return mieruPID() == -1; }, kWait)) << "its end clears the record";
    runTask(controller->toggleVpn());
    ASSERT_TRUE(stopEnds());
    EXPECT_TRUE(allStopped()) << "nothing runs after the stop";
    EXPECT_EQ(mieruPID(), -1);
}

TEST_F(ConnectionController, AStopActsOnTheRunningConnectionWhateverIsSelectedNow)
{
    connect(singBoxServer("s-1", ProtocolType::mieru_protocol));
    controller->setVpnService(wireGuardServer());
    runTask(controller->toggleVpn());
    EXPECT_TRUE(codesAre({3, 61, 3, 41}));
    EXPECT_TRUE(allStopped());
    EXPECT_EQ(controller->vpnStatus, ReqStatus::INITIAL);

    // The WireGuard server itself cannot start here: it fails at once.
    runTask(controller->toggleVpn());
    EXPECT_TRUE(statusBecomes(ReqStatus::FAILED));
    EXPECT_EQ(codes.back(), 32);
    EXPECT_EQ(controller->activeProtocolType, ProtocolType::ww_protocol);
    // And the next toggle starts the selected server again (failed counts as off).
    controller->setVpnService(singBoxServer("s-2"));
    runTask(controller->toggleVpn());
    EXPECT_TRUE(statusBecomes(ReqStatus::SUCCESS));
}

TEST_F(ConnectionController, ClicksDuringAStopNeitherStartNorStopTwice)
{
    connect(singBoxServer("s-1"));
    ToggleVpnOptions forced;
    forced.forceStop = true;
    // A second click on disconnect while the stop runs (connecting is shown).
    runTask(controller->toggleVpn(forced));
    ASSERT_TRUE(statusBecomes(ReqStatus::LOADING));
    runTask(controller->toggleVpn(forced));
    EXPECT_TRUE(codesAre({3, 61, 3, 41}));
    drain();
    EXPECT_TRUE(allStopped());
    EXPECT_EQ(controller->vpnStatus, ReqStatus::INITIAL);
    EXPECT_FALSE(isVpnConnected());
    // A forced stop with nothing running starts nothing.
    runTask(controller->toggleVpn(forced));
    drain();
    EXPECT_EQ(singBoxStarts().size(), 1u);
    EXPECT_EQ(tools.callsOf(QStringLiteral("killall")).size(), 1u);

    // A connect right after a disconnect waits for the stop, then starts.
    connect(singBoxServer("s-1"));
    codes.clear();
    runTask(controller->toggleVpn());
    runTask(controller->toggleVpn());
    EXPECT_EQ(controller->vpnStatus, ReqStatus::LOADING);
    ASSERT_TRUE(codesAre({3, 41, 3, 61}));
    EXPECT_TRUE(statusBecomes(ReqStatus::SUCCESS));
    EXPECT_EQ(singBoxStarts().size(), 3u);
}

TEST_F(ConnectionController, ShutdownLeavesNoEngineAndTheNetworkSettingsRestored)
{
    for (const InterfaceAdapterMode mode : {InterfaceAdapterMode::PROXY, InterfaceAdapterMode::TUNNEL}) {
        SharedStore::setInterfaceAdapter(mode);
        connect(singBoxServer("s-1", ProtocolType::naive_protocol));
        ASSERT_TRUE(spinUntil([&] {
            return tools.dnsServers(QStringLiteral("Wi-Fi")) != QStringList{QStringLiteral("1.1.1.1")} && naivePID() != -1;
        }, kWait));
        EXPECT_TRUE(runTask(controller->shutdown(std::chrono::milliseconds(kWait))));
        EXPECT_EQ(controller->vpnStatus, ReqStatus::INITIAL);
        EXPECT_TRUE(allStopped());
        EXPECT_EQ(tools.dnsServers(QStringLiteral("Wi-Fi")), QStringList{QStringLiteral("1.1.1.1")});
        for (const QString &service : {QStringLiteral("Wi-Fi"), QStringLiteral("Ethernet")}) {
            if (mode == InterfaceAdapterMode::PROXY) {
                EXPECT_TRUE(tools.proxy(service, QStringLiteral("socksfirewall")).startsWith(QStringLiteral("off")))
                    << service.toStdString();
            }
        }
        drain();
    }
}

TEST_F(ConnectionController, ConnectionTimeFollowsTheStoredStartAndAReplacedLoopEnds)
{
    struct Case {
        int secondsAgo;
        const char *shown;
    };
    controller->isTimerRunning = true;
    for (const Case &c : {Case{3724, "1:02:05"}, Case{89999, "25:00:00"}}) {
        runTask(SharedStore::set(QStringLiteral("vpnStartTime"), clock.now().addSecs(-c.secondsAgo).toString(Qt::ISODateWithMs)));
        controller->timer(std::nullopt, QStringLiteral("7"));
        tick();
        EXPECT_EQ(controller->connectionTime, QLatin1String(c.shown));
        }

    // A new loop replaces the running one: one loop goes on.
    controller->timer(std::nullopt, QStringLiteral("1"));
    controller->timer(std::nullopt, QStringLiteral("2"));
    tick();
    EXPECT_EQ(clock.activeTimers(), 1);
    EXPECT_EQ(controller->timerLoopId, QStringLiteral("2"));

    // An unreadable start time counts as none.
    runTask(SharedStore::set(QStringLiteral("vpnStartTime"), QStringLiteral("not a time")));
    controller->timer(std::nullopt, QStringLiteral("3"));
    tick();
    EXPECT_EQ(controller->connectionTime, QStringLiteral("0:00:01"));
}

TEST_F(ConnectionController, NoServerSelectedDoesNothing)
{
    runTask(controller->toggleVpn());
    drain();
    EXPECT_EQ(controller->vpnStatus, ReqStatus::INITIAL);
    EXPECT_TRUE(tools.calls().empty());
}

TEST_F(ConnectionController, SelectionIsStoredAndReadBackAtInit)
{
    Protocols group;
    group.id = "g-1";
    CountryServices country;
    country.servers = std::vector<VpnService>{singBoxServer("first"), singBoxServer("second")};
    group.countries = std::vector<CountryServices>{country};
    int announced = 0;
    QObject::connect(controller.get(), &MainController::changed, [&] { ++announced; });
    controller->setProtocol(group);
    EXPECT_EQ(controller->selectedVpnService.value().id, "first");
    drain();
    EXPECT_EQ(announced, 1) << "a burst of changes announces once";

    // A new controller takes the stored selection; the "vpnConnected" call fails and ends the start quietly.
    MainController fresh(AppRepository(std::make_shared<AppService>()));
    runTask(fresh.onInit());
    EXPECT_EQ(fresh.selectedProtocol.value().id, "g-1");
    EXPECT_EQ(fresh.selectedVpnService.value().id, "first");
    EXPECT_EQ(fresh.vpnStatus, ReqStatus::INITIAL);

    EXPECT_FALSE(isUserLogin());
    SharedStore::setEncryptedToken(QStringLiteral("tok"));
    EXPECT_TRUE(isUserLogin());
}

TEST_F(ConnectionController, TheWatchdogChecksTheRunningConnectionNotTheGroupSelectedSince)
{
    // A pid whose process has ended: an engine gone without the program seeing
    // it end (its own children it sees end at once, and stops by itself).
    QProcess ended;
    ended.start(QStringLiteral("/bin/true"));
    ASSERT_TRUE(ended.waitForStarted());
    const int deadPid = static_cast<int>(ended.processId());
    ASSERT_TRUE(ended.waitForFinished());

    velmorant::testing::VirtualClock watchdogClock;
    ProcessChecker checker(watchdogSourceOf(*controller), watchdogClock);
    checker.checkProcess();
    const auto pass = [&] {
        watchdogClock.advance(ProcessChecker::kPassIntervalMs);
        ASSERT_TRUE(spinUntil([&] { return checker.checksInFlight() == 0; }, kWait));
        drain();
    };
    const auto psAsked = [&] {
        QStringList pids;
        for (const QStringList &call : tools.callsOf(QStringLiteral("ps")))
            pids << call.value(2);
        return pids;
    };

    // An OpenConnect group would test only its own record; an Xray one its
    // engine and companion.
    const Protocols others[] = {groupOf("openconnect_protocol", serverOf("oc-1", ProtocolType::openconnect_protocol)),
                                groupOf("v2ray_protocol", serverOf("x-1", ProtocolType::v2ray_protocol))};
    std::size_t starts = 0;
    for (const Protocols &other : others)
        for (const bool engineGone : {false, true}) {
            SCOPED_TRACE(*other.icon + (engineGone ? " / engine gone" : " / engine healthy"));
            controller->setProtocol(groupOf("singbox_protocol", singBoxServer("s-1")));
            connect(singBoxServer("s-1"));
            ++starts;
            controller->setProtocol(other);
            const int engine = singPID();
            if (engineGone)
                singPID() = deadPid;
            const QString tested = QString::number(singPID());
            const QStringList psBefore = psAsked();
            codes.clear();

            pass();
            EXPECT_EQ(psAsked(), psBefore + QStringList{tested})
                << "the sing-box record, and only it";
            EXPECT_TRUE(tools.callsOf(QStringLiteral("netstat")).empty()) << "no OpenConnect route rewrite";
            if (engineGone) {
                // 41 from the watchdog, then the stop of its toggle.
                EXPECT_TRUE(codesAre({41, 3, 41}));
                EXPECT_TRUE(stopEnds());
                EXPECT_TRUE(allStopped());
                EXPECT_FALSE(isVpnConnected());
                pass();
                EXPECT_EQ(psAsked().size(), psBefore.size() + 1) << "nothing tested once stopped";
                EXPECT_EQ(codes.size(), 3u);
            } else {
                EXPECT_TRUE(codes.empty());
                EXPECT_EQ(controller->vpnStatus, ReqStatus::SUCCESS);
                EXPECT_TRUE(isVpnConnected());
                EXPECT_TRUE(alive(engine));
                runTask(controller->toggleVpn());
                ASSERT_TRUE(stopEnds());
                EXPECT_TRUE(allStopped());
            }
            EXPECT_EQ(singBoxStarts().size(), starts) << "nothing started again";
            EXPECT_EQ(xrayPID(), -1);
        }
}
