// The connection controller through real child processes: the engine
// stand-ins under the sudo stand-in, the codes they cause on the event
// channels, and a virtual clock for the elapsed-time counter.
#include "logic/main_controller.h"

#include "logic/process_checker.h"
#include "logic/program_exit.h"

#include "core/dependency_container.h"
#include "core/navigation/navigator.h"
#include "core/utils/cmd/cmd_decision.h"

#include "support/controller_state.h"
#include "support/child_processes.h"
#include "support/process_handle.h"

#include "support/engine_standin_fixture.h"
#include "support/presented.h"
#include "support/status_waits.h"
#include "support/virtual_clock.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>

#include <csignal>


using namespace velmorant;
using velmorant::singbox::Json;
using velmorant::testing::presented;
using velmorant::testing::ProcessHandle;
using velmorant::testing::runTask;
using velmorant::testing::spinUntil;
using velmorant::testing::statusBecomes;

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
        server.config.singPluginConfig =
            std::make_unique<singbox::SingPluginOutbound>(singbox::SingPluginOutbound::customConfig(
                family, Json::parse(R"({"profiles":[{"profileName":"p","user":{"name":"u","password":"mieru-secret-pw"},
                "servers":[{"ipAddress":"203.0.113.7","portBindings":[{"port":2027,"protocol":"TCP"}]}]}]})")));
    if (family == ProtocolType::naive_protocol)
        server.config.singPluginConfig =
            std::make_unique<singbox::SingPluginOutbound>(singbox::SingPluginOutbound::customConfig(
                family,
                Json::parse(
                    R"({"listen":"socks://127.0.0.1:10808","proxy":"https://u:naive-secret-pw@naive.example.com:443"})")));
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
        secrets = {QStringLiteral("uuid-7d1e-secret"), QStringLiteral("mieru-secret-pw"),
                   QStringLiteral("naive-secret-pw")};
        isVpnConnected() = false;
        controller = presented<MainController>(AppRepository(std::make_shared<AppService>(), session), records);
        clock.setNow(QDateTime(QDate(2026, 3, 1), QTime(10, 0)));
        controller->setSeams({.clock = &clock});
        // By its address: a test may hand the controller to the container.
        QObject::connect(controller.get(), &MainController::changed, [this, main = controller.get()] {
            if (seen.empty() || seen.back() != main->vpnStatus())
                seen.push_back(main->vpnStatus());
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
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [&done] { done = true; }, Qt::QueuedConnection);
        spinUntil([&] { return done; }, kWait);
        QCoreApplication::processEvents();
    }


    // A test goes on only once connected: after a refused start each step would wait out the bound.
    [[nodiscard]] bool connects(const VpnService &server)
    {
        controller->setVpnService(server);
        runTask(controller->toggleVpn());
        const bool connected = statusBecomes(*controller, ReqStatus::SUCCESS);
        drain();
        return connected;
    }

    // The stop's own report has come: until then the status shows it working and a
    // toggle would be taken as a second stop.
    bool stopEnds()
    {
        return spinUntil([&] { return controller->vpnStatus() == ReqStatus::INITIAL && !controller->isStopping(); },
                         kWait);
    }

    bool allStopped()
    {
        return spinUntil(
            [this] {
                return records.singPID == -1 && records.mieruPID == -1 && records.naivePID == -1
                       && !velmorant::testing::hasChildProcesses();
            },
            kWait);
    }

    // One second of the virtual clock: the steps due run.
    void tick() { clock.advance(1000); }

    // One watchdog pass: its clock moved on, its check ended and its codes handled.
    void watchdogPass(ProcessChecker &checker, velmorant::testing::VirtualClock &watchdogClock)
    {
        watchdogClock.advance(ProcessChecker::kPassIntervalMs);
        ASSERT_TRUE(spinUntil([&] { return checker.checksInFlight() == 0; }, kWait));
        drain();
    }

    // A pid whose process has ended: an engine gone without the program seeing
    // it end (its own children it sees end at once, and stops by itself).
    static int endedPid()
    {
        QProcess ended;
        ended.start(QStringLiteral("/bin/true"));
        EXPECT_TRUE(ended.waitForStarted());
        const int pid = static_cast<int>(ended.processId());
        EXPECT_TRUE(ended.waitForFinished());
        return pid;
    }

    velmorant::testing::VirtualClock clock;
    std::vector<ReqStatus> seen;
    std::unique_ptr<MainController> controller;
};

TEST_F(ConnectionController, ConnectsAndDisconnectsEachSingBoxFamilyInBothModes)
{
    for (const InterfaceAdapterMode mode : {InterfaceAdapterMode::TUNNEL, InterfaceAdapterMode::PROXY})
        for (const ProtocolType family :
             {ProtocolType::singbox_protocol, ProtocolType::mieru_protocol, ProtocolType::naive_protocol}) {
            SCOPED_TRACE(debugText(family).toStdString() + " " + debugText(mode).toStdString());
            SharedStore::setInterfaceAdapter(mode);
            seen.clear();
            ASSERT_TRUE(connects(singBoxServer("s-1", family)));
            EXPECT_EQ(seen, (std::vector<ReqStatus>{ReqStatus::LOADING, ReqStatus::SUCCESS}));
            EXPECT_EQ(controller->activeProtocolType(), ProtocolType::singbox_protocol);
            EXPECT_TRUE(isVpnConnected());
            EXPECT_TRUE(controller->isTimerRunning());
            if (family == ProtocolType::mieru_protocol) {
                EXPECT_TRUE(spinUntil([this] { return records.mieruPID != -1; }, kWait));
            }
            if (family == ProtocolType::naive_protocol) {
                EXPECT_TRUE(spinUntil([this] { return records.naivePID != -1; }, kWait));
            }
            if (mode == InterfaceAdapterMode::PROXY) {
                EXPECT_TRUE(
                    tools.proxy(QStringLiteral("Wi-Fi"), QStringLiteral("socksfirewall")).startsWith(QStringLiteral("on")));
            }
            tick();
            EXPECT_EQ(controller->connectionTime(), QStringLiteral("0:00:01"));
            EXPECT_EQ(SharedStore::getSelectedVpnService().value().id, "s-1") << "stored once connected";

            seen.clear();
            runTask(controller->toggleVpn());
            EXPECT_EQ(controller->vpnStatus(), ReqStatus::INITIAL) << "off at once";
            ASSERT_TRUE(spinUntil([&] { return seen.size() == 3; }, kWait));
            drain();
            EXPECT_EQ(seen, (std::vector<ReqStatus>{ReqStatus::INITIAL, ReqStatus::LOADING, ReqStatus::INITIAL}));
            EXPECT_TRUE(allStopped());
            EXPECT_FALSE(isVpnConnected());
            tick();
            EXPECT_EQ(controller->connectionTime(), QStringLiteral("0:00:00")) << "the loop ended";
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
    EXPECT_EQ(controller->vpnStatus(), ReqStatus::FAILED);

    // OpenConnect codes count only after an OpenConnect dispatch; a first 6 repeats the stored one.
    openConnect.post(5);
    drain();
    EXPECT_EQ(controller->vpnStatus(), ReqStatus::FAILED);
    velmorant::testing::ControllerState::setActiveProtocol(*controller, ProtocolType::openconnect_protocol);
    velmorant::testing::ControllerState::setVpnStatus(*controller, ReqStatus::LOADING);
    velmorant::testing::ControllerState::setToggleFlags(*controller, false, true);
    openConnect.post(6);
    drain();
    EXPECT_EQ(controller->vpnStatus(), ReqStatus::LOADING);
    EXPECT_TRUE(controller->reconnect());
    openConnect.post(QStringLiteral("5"));
    drain();
    EXPECT_EQ(controller->vpnStatus(), ReqStatus::SUCCESS);
    EXPECT_TRUE(isVpnConnected());

    // A repeated 61 neither restarts the counter nor adds a loop.
    velmorant::testing::ControllerState::setActiveProtocol(*controller, ProtocolType::singbox_protocol);
    controller->changeVpnStatusOutSideEvents(ReqStatus::LOADING);
    velmorant::testing::ControllerState::setTimerRunning(*controller, false);
    v2ray.post(61);
    drain();
    tick();
    tick();
    const QString loop = controller->timerLoopId();
    EXPECT_EQ(controller->connectionTime(), QStringLiteral("0:00:02"));
    v2ray.post(61);
    drain();
    tick();
    EXPECT_EQ(controller->timerLoopId(), loop);
    EXPECT_EQ(controller->connectionTime(), QStringLiteral("0:00:03"));
    EXPECT_EQ(clock.activeTimers(), 1);

    // A stop while OpenConnect codes counted does not reach the other channel's state.
    v2ray.post(3);
    drain();
    EXPECT_EQ(controller->vpnStatus(), ReqStatus::LOADING);
    EXPECT_EQ(controller->openConnectState(), OpenConnectState::connected);
}

TEST_F(ConnectionController, TheDerivedCodeFollowsTheFamilyLastDispatched)
{
    struct Case {
        ReqStatus status;
        OpenConnectState openConnect;
        V2rayState other;
    };
    using OC = OpenConnectState;
    using V2 = V2rayState;
    for (const Case &c : {Case{ReqStatus::INITIAL, OC::disconnected, V2::stopped},
                          Case{ReqStatus::LOADING, OC::connecting, V2::connecting},
                          Case{ReqStatus::SUCCESS, OC::connected, V2::connected},
                          Case{ReqStatus::FAILED, OC::disconnected, V2::startFailed}}) {
        velmorant::testing::ControllerState::setActiveProtocol(*controller, ProtocolType::openconnect_protocol);
        controller->changeVpnStatusOutSideEvents(c.status);
        EXPECT_EQ(controller->openConnectState(), c.openConnect);
        velmorant::testing::ControllerState::setActiveProtocol(*controller, ProtocolType::naive_protocol);
        controller->changeVpnStatusOutSideEvents(c.status);
        EXPECT_EQ(controller->v2rayConnectionState(), c.other);
        EXPECT_EQ(controller->vpnStatus(), c.status);
    }
    controller->changeVpnStatusOutSideEvents(ReqStatus::SUCCESS, std::nullopt, V2rayState::connecting);
    EXPECT_EQ(controller->v2rayConnectionState(), V2rayState::connecting) << "a given state wins";
}

TEST_F(ConnectionController, AnExpiredPlanBlocksOnlyTheStart)
{
    controller->setVpnService(singBoxServer("s-1"));
    velmorant::testing::ControllerState::setPlanExpired(*controller, true);
    runTask(controller->toggleVpn());
    drain();
    EXPECT_EQ(controller->vpnStatus(), ReqStatus::INITIAL);
    EXPECT_TRUE(tools.calls().empty());

    velmorant::testing::ControllerState::setPlanExpired(*controller, false);
    ASSERT_TRUE(connects(singBoxServer("s-1")));
    velmorant::testing::ControllerState::setPlanExpired(*controller, true);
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
    EXPECT_EQ(controller->vpnStatus(), ReqStatus::INITIAL);

    // The search's own server goes through.
    ToggleVpnOptions found;
    found.customService = singBoxServer("s-fast");
    runTask(controller->toggleVpn(found));
    ASSERT_TRUE(statusBecomes(*controller, ReqStatus::SUCCESS));
    EXPECT_EQ(Navigator::instance().currentRoute(), QString());

    // And a stop is never redirected.
    runTask(controller->toggleVpn());
    EXPECT_TRUE(codesAre({3, 61, 3, 41}));

    SharedStore::setIsCurrentConfigBalancerFastest(false);
    ToggleVpnOptions firstTime;
    firstTime.isFastServerFirstTime = true;
    runTask(controller->toggleVpn(firstTime));
    ASSERT_TRUE(statusBecomes(*controller, ReqStatus::SUCCESS));
    EXPECT_EQ(Navigator::instance().currentRoute(), QString());
}

TEST_F(ConnectionController, AReconnectStartsAgainAfterTheStopIsReported)
{
    for (const ProtocolType family : {ProtocolType::singbox_protocol, ProtocolType::mieru_protocol}) {
        SCOPED_TRACE(debugText(family).toStdString());
        codes.clear();
        ASSERT_TRUE(connects(singBoxServer("s-1", family)));
        const int first = records.singPID;
        const bool plugin = family == ProtocolType::mieru_protocol;
        ASSERT_TRUE(spinUntil([&] { return !plugin || records.mieruPID != -1; }, kWait));
        const int firstPlugin = records.mieruPID;
        ToggleVpnOptions again;
        again.reconnect = true;
        runTask(controller->toggleVpn(again));
        ASSERT_TRUE(codesAre({3, 61, 3, 41, 3, 61}));
        ASSERT_TRUE(statusBecomes(*controller, ReqStatus::SUCCESS));
        EXPECT_NE(records.singPID, first);
        EXPECT_FALSE(alive(first));
        EXPECT_FALSE(controller->reconnect());
        if (plugin) {
            // The plug-in of the new connection runs too, not the old one.
            EXPECT_TRUE(spinUntil(
                [&] { return records.mieruPID != -1 && records.mieruPID != firstPlugin && alive(records.mieruPID); },
                kWait));
            EXPECT_FALSE(alive(firstPlugin));
        }
        runTask(controller->toggleVpn());
        ASSERT_TRUE(statusBecomes(*controller, ReqStatus::INITIAL));
        EXPECT_TRUE(allStopped());
        // The stop's own codes are handled too: a toggle before then would stop, not start.
        ASSERT_TRUE(spinUntil([&] { return !controller->isStopping(); }, kWait));
    }
    EXPECT_EQ(singBoxStarts().size(), 4u);
}

TEST_F(ConnectionController, AStopAfterTheEnginesEndedByThemselvesStartsNothingAndEnds)
{
    ASSERT_TRUE(connects(singBoxServer("s-1")));
    const int engine = records.singPID;
    // The engine went and its record with it, before its stopped code was handled.
    records.singPID = -1;
    codes.clear();
    runTask(controller->toggleVpn());
    ASSERT_TRUE(statusBecomes(*controller, ReqStatus::INITIAL));
    EXPECT_TRUE(spinUntil([&] { return !controller->isStopping(); }, kWait));
    EXPECT_TRUE(codesAre({41}));
    EXPECT_EQ(singBoxStarts().size(), 1u) << "the stop started no engine";
    EXPECT_TRUE(allStopped()) << "the engine itself was still ended by name";
    EXPECT_FALSE(alive(engine));
}

TEST_F(ConnectionController, AStopAfterThePluginEndedByItselfStartsNoPlugin)
{
    ASSERT_TRUE(connects(singBoxServer("s-1", ProtocolType::mieru_protocol)));
    ASSERT_TRUE(spinUntil([this] { return records.mieruPID != -1; }, kWait));
    const int plugin = records.mieruPID;
    ASSERT_TRUE(ProcessHandle::below(plugin).signal(SIGKILL));
    ASSERT_TRUE(spinUntil([this] { return records.mieruPID == -1; }, kWait)) << "its end clears the record";
    runTask(controller->toggleVpn());
    ASSERT_TRUE(stopEnds());
    EXPECT_TRUE(allStopped()) << "nothing runs after the stop";
    EXPECT_EQ(records.mieruPID, -1);
}

TEST_F(ConnectionController, AStopActsOnTheRunningConnectionWhateverIsSelectedNow)
{
    ASSERT_TRUE(connects(singBoxServer("s-1", ProtocolType::mieru_protocol)));
    controller->setVpnService(wireGuardServer());
    runTask(controller->toggleVpn());
    EXPECT_TRUE(codesAre({3, 61, 3, 41}));
    EXPECT_TRUE(allStopped());
    EXPECT_EQ(controller->vpnStatus(), ReqStatus::INITIAL);

    // The WireGuard server itself cannot start here: it fails at once.
    runTask(controller->toggleVpn());
    EXPECT_TRUE(statusBecomes(*controller, ReqStatus::FAILED));
    EXPECT_EQ(codes.back(), 32);
    EXPECT_EQ(controller->activeProtocolType(), ProtocolType::ww_protocol);
    // And the next toggle starts the selected server again (failed counts as off).
    controller->setVpnService(singBoxServer("s-2"));
    runTask(controller->toggleVpn());
    EXPECT_TRUE(statusBecomes(*controller, ReqStatus::SUCCESS));
}

TEST_F(ConnectionController, ClicksDuringAStopNeitherStartNorStopTwice)
{
    ASSERT_TRUE(connects(singBoxServer("s-1")));
    ToggleVpnOptions forced;
    forced.forceStop = true;
    // A second click on disconnect while the stop runs (connecting is shown).
    runTask(controller->toggleVpn(forced));
    ASSERT_TRUE(statusBecomes(*controller, ReqStatus::LOADING));
    runTask(controller->toggleVpn(forced));
    EXPECT_TRUE(codesAre({3, 61, 3, 41}));
    drain();
    EXPECT_TRUE(allStopped());
    EXPECT_EQ(controller->vpnStatus(), ReqStatus::INITIAL);
    EXPECT_FALSE(isVpnConnected());
    // A forced stop with nothing running starts nothing.
    runTask(controller->toggleVpn(forced));
    drain();
    EXPECT_EQ(singBoxStarts().size(), 1u);
    EXPECT_EQ(tools.callsOf(QStringLiteral("killall")).size(), 1u);

    // A connect right after a disconnect waits for the stop, then starts.
    ASSERT_TRUE(connects(singBoxServer("s-1")));
    codes.clear();
    runTask(controller->toggleVpn());
    runTask(controller->toggleVpn());
    EXPECT_EQ(controller->vpnStatus(), ReqStatus::LOADING);
    ASSERT_TRUE(codesAre({3, 41, 3, 61}));
    EXPECT_TRUE(statusBecomes(*controller, ReqStatus::SUCCESS));
    EXPECT_EQ(singBoxStarts().size(), 3u);
}

TEST_F(ConnectionController, ShutdownLeavesNoEngineAndTheNetworkSettingsRestored)
{
    for (const InterfaceAdapterMode mode : {InterfaceAdapterMode::PROXY, InterfaceAdapterMode::TUNNEL}) {
        SharedStore::setInterfaceAdapter(mode);
        ASSERT_TRUE(connects(singBoxServer("s-1", ProtocolType::naive_protocol)));
        ASSERT_TRUE(spinUntil(
            [&] {
                return tools.dnsServers(QStringLiteral("Wi-Fi")) != QStringList{QStringLiteral("1.1.1.1")}
                       && records.naivePID != -1;
            },
            kWait));
        EXPECT_TRUE(runTask(controller->shutdown(std::chrono::milliseconds(kWait))));
        EXPECT_EQ(controller->vpnStatus(), ReqStatus::INITIAL);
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
    velmorant::testing::ControllerState::setTimerRunning(*controller, true);
    for (const Case &c : {Case{3724, "1:02:05"}, Case{89999, "25:00:00"}}) {
        runTask(SharedStore::set(QStringLiteral("vpnStartTime"),
                                 clock.now().addSecs(-c.secondsAgo).toString(Qt::ISODateWithMs)));
        controller->timer(std::nullopt, QStringLiteral("7"));
        tick();
        EXPECT_EQ(controller->connectionTime(), QLatin1String(c.shown));
    }

    // The text turns over on the start's second boundaries: 84.3 s after the
    // start it says 1:24, 0.7 s later 1:25, and each whole second after that.
    runTask(SharedStore::set(QStringLiteral("vpnStartTime"), clock.now().addMSecs(-84300).toString(Qt::ISODateWithMs)));
    controller->timer(std::nullopt, QStringLiteral("8"));
    clock.advance(699);
    EXPECT_NE(controller->connectionTime(), QStringLiteral("0:01:25")) << "not before the boundary";
    clock.advance(1);
    EXPECT_EQ(controller->connectionTime(), QStringLiteral("0:01:25"));
    clock.advance(1000);
    EXPECT_EQ(controller->connectionTime(), QStringLiteral("0:01:26"));

    // A new loop replaces the running one: one loop goes on.
    controller->timer(std::nullopt, QStringLiteral("1"));
    controller->timer(std::nullopt, QStringLiteral("2"));
    tick();
    EXPECT_EQ(clock.activeTimers(), 1);
    EXPECT_EQ(controller->timerLoopId(), QStringLiteral("2"));

    // An unreadable start time counts as none.
    runTask(SharedStore::set(QStringLiteral("vpnStartTime"), QStringLiteral("not a time")));
    controller->timer(std::nullopt, QStringLiteral("3"));
    tick();
    EXPECT_EQ(controller->connectionTime(), QStringLiteral("0:00:01"));
}

TEST_F(ConnectionController, ATimerFiringEarlyDoesNotStepTheCounterTwiceInASecond)
{
    velmorant::testing::ControllerState::setTimerRunning(*controller, true);
    runTask(SharedStore::set(QStringLiteral("vpnStartTime"), clock.now().toString(Qt::ISODateWithMs)));
    QStringList shown;
    QObject context;
    QObject::connect(controller.get(), &MainController::changed, &context,
                     [&] { shown << controller->connectionTime(); });
    controller->timer(std::nullopt, QStringLiteral("5"));
    // The first step's timeout comes 30 ms before the second is over.
    clock.setNow(clock.now().addMSecs(-30));
    for (int ms = 0; ms < 10'000; ms += 10) {
        clock.advance(10);
        QCoreApplication::processEvents(); // the announcements are posted
    }
    ASSERT_FALSE(shown.isEmpty());
    EXPECT_EQ(shown.front(), QStringLiteral("0:00:01"));
    EXPECT_EQ(shown.removeDuplicates(), 0) << shown.join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(shown.size(), 9); // at 0.97 s, then on each whole second of the start up to 9 s
    EXPECT_EQ(clock.activeTimers(), 1);
}

// Each step only counts milliseconds: a local time would read the time zone
// (a stat of /etc/localtime) at every second of a connection.
TEST_F(ConnectionController, TheCounterStepsReadNoLocalTime)
{
    velmorant::testing::ControllerState::setTimerRunning(*controller, true);
    runTask(SharedStore::set(QStringLiteral("vpnStartTime"), clock.now().toString(Qt::ISODateWithMs)));
    controller->timer(std::nullopt, QStringLiteral("6"));
    const int before = clock.localReads();
    clock.advance(5000);
    EXPECT_EQ(controller->connectionTime(), QStringLiteral("0:00:05"));
    EXPECT_EQ(clock.localReads(), before);
}

TEST_F(ConnectionController, NoServerSelectedDoesNothing)
{
    runTask(controller->toggleVpn());
    drain();
    EXPECT_EQ(controller->vpnStatus(), ReqStatus::INITIAL);
    EXPECT_TRUE(tools.calls().empty());
}

TEST_F(ConnectionController, SelectionIsStoredAndReadBackAtInit)
{
    Protocols group;
    group.id = "g-1";
    CountryServices country;
    country.servers = std::vector<VpnService>{singBoxServer("first"), singBoxServer("second")};
    group.countries = std::vector<CountryServices>{country};
    QSignalSpy announced(controller.get(), &MainController::changed);
    controller->setProtocol(group);
    EXPECT_EQ(controller->selectedVpnService().value().id, "first");
    drain();
    EXPECT_EQ(announced.count(), 1) << "a burst of changes announces once";

    // A new controller takes the stored selection; the "vpnConnected" call fails and ends the start quietly.
    MainController fresh(AppRepository(std::make_shared<AppService>(), session), records);
    runTask(fresh.onInit());
    EXPECT_EQ(fresh.selectedProtocol().value().id, "g-1");
    EXPECT_EQ(fresh.selectedVpnService().value().id, "first");
    EXPECT_EQ(fresh.vpnStatus(), ReqStatus::INITIAL);

    EXPECT_FALSE(isUserLogin());
    SharedStore::setEncryptedToken(QStringLiteral("tok"));
    EXPECT_TRUE(isUserLogin());
}

TEST_F(ConnectionController, TheWatchdogChecksTheRunningConnectionNotTheGroupSelectedSince)
{
    const int deadPid = endedPid();
    velmorant::testing::VirtualClock watchdogClock;
    ProcessChecker checker(watchdogSourceOf(*controller), records, watchdogClock);
    checker.checkProcess();
    const auto pass = [&] { watchdogPass(checker, watchdogClock); };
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
            ASSERT_TRUE(connects(singBoxServer("s-1")));
            ++starts;
            controller->setProtocol(other);
            const int engine = records.singPID;
            if (engineGone)
                records.singPID = deadPid;
            const QString tested = QString::number(records.singPID);
            const QStringList psBefore = psAsked();
            codes.clear();

            pass();
            EXPECT_EQ(psAsked(), psBefore + QStringList{tested}) << "the sing-box record, and only it";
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
                EXPECT_EQ(controller->vpnStatus(), ReqStatus::SUCCESS);
                EXPECT_TRUE(isVpnConnected());
                EXPECT_TRUE(alive(engine));
                runTask(controller->toggleVpn());
                ASSERT_TRUE(stopEnds());
                EXPECT_TRUE(allStopped());
            }
            EXPECT_EQ(singBoxStarts().size(), starts) << "nothing started again";
            EXPECT_EQ(records.xrayPID, -1);
        }
}

namespace {

const QString kOpenConnectClient = QStringLiteral(VELMORANT_BUILD_DIR "/tools/openconnect-standin/openconnect");

// A server whose configuration map carries its own "proxy" outbound.
VpnService xrayServer()
{
    return VpnService::fromJson(json::Json::parse(R"({"id": "x-1", "name": "Map", "protocol_type": "v2ray_protocol",
        "authorization_string": {"outbounds": [{"tag": "proxy", "protocol": "vless", "settings": {"vnext": [
            {"address": "203.0.113.4", "port": 443, "users": [{"id": "uuid-7d1e-secret", "encryption": "none"}]}]}}]}})"));
}

VpnService openConnectServer()
{
    VpnService server;
    server.id = "oc-1";
    server.protocolType = ProtocolType::openconnect_protocol;
    server.address = "vpn.example.test";
    server.username = "ali";
    server.password = "oc-secret-pw";
    server.config.serverCertKey = "pin-sha256:QUJDREVGR0g=";
    return server;
}

} // namespace

// A connection that ends without being asked to, and what the user's network
// looks like then: the fixture's DNS (Wi-Fi 1.1.1.1, Ethernet none) and no proxy.
class ConnectionEnd : public ConnectionController {
protected:
    void SetUp() override
    {
        ConnectionController::SetUp();
        velmorant::testing::placeEngines(engineDir(), {"run", "vpnc-script"});
        qputenv("VELMORANT_OPENCONNECT", kOpenConnectClient.toUtf8());
        secrets << QStringLiteral("oc-secret-pw");
    }

    void TearDown() override
    {
        if (records.ocPID != -1)
            CommandsOCLinux::kill();
        EXPECT_TRUE(velmorant::testing::waitForChildProcesses(kWait));
        qunsetenv("VELMORANT_OPENCONNECT");
        ConnectionController::TearDown();
    }

    void scriptClient(const QStringList &lines)
    {
        QFile script(tools.stateDir() + QStringLiteral("/openconnect.script"));
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write((lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8());
    }

    void start(const VpnService &server)
    {
        controller->setVpnService(server);
        runTask(controller->toggleVpn());
    }

    // The connection is off and everything its end started has run.
    bool endSettles()
    {
        return spinUntil(
            [&] {
                return isOff() && !controller->isStopping() && records.xrayPID == -1 && records.singPID == -1
                       && records.mieruPID == -1 && records.naivePID == -1 && records.ocPID == -1
                       && CommandsUnix::networkSettingsIdle() && !velmorant::testing::hasChildProcesses();
            },
            kWait);
    }
    bool isOff() const
    {
        return controller->vpnStatus() == ReqStatus::INITIAL || controller->vpnStatus() == ReqStatus::FAILED;
    }

    void expectNetworkAsBefore()
    {
        EXPECT_EQ(tools.dnsServers(QStringLiteral("Wi-Fi")), QStringList{QStringLiteral("1.1.1.1")});
        EXPECT_TRUE(tools.dnsServers(QStringLiteral("Ethernet")).isEmpty());
        for (const QString &service : {QStringLiteral("Wi-Fi"), QStringLiteral("Ethernet")})
            for (const QString &kind :
                 {QStringLiteral("web"), QStringLiteral("secureweb"), QStringLiteral("socksfirewall")})
                EXPECT_FALSE(tools.proxy(service, kind).startsWith(QStringLiteral("on")))
                    << service.toStdString() << " " << kind.toStdString();
    }

    int dnsSetsOf(const QString &service) const
    {
        int sets = 0;
        for (const QStringList &call : tools.callsOf(QStringLiteral("networksetup")))
            sets += call.value(1) == QLatin1String("-setdnsservers") && call.value(2) == service;
        return sets;
    }
};

TEST_F(ConnectionEnd, EachWayAConnectionEndsByItselfPutsTheUsersDnsAndProxyBack)
{
    enum Way { singBoxKilled, xrayConfigRefused, singBoxFatalError, certificateRefused };
    struct Case {
        const char *name;
        Way way;
        InterfaceAdapterMode mode;
    };
    for (const Case &c :
         {Case{"sing-box killed after its start", singBoxKilled, InterfaceAdapterMode::PROXY},
          Case{"Xray cannot load its configuration", xrayConfigRefused, InterfaceAdapterMode::TUNNEL},
          Case{"sing-box reports a fatal error", singBoxFatalError, InterfaceAdapterMode::PROXY},
          Case{"OpenConnect refuses the server's certificate", certificateRefused, InterfaceAdapterMode::TUNNEL}}) {
        SCOPED_TRACE(c.name);
        SharedStore::setInterfaceAdapter(c.mode);
        const std::size_t startsBefore = singBoxStarts().size();
        switch (c.way) {
        case singBoxKilled:
            ASSERT_TRUE(connects(singBoxServer("s-1")));
            ASSERT_TRUE(spinUntil(
                [&] { return tools.dnsServers(QStringLiteral("Wi-Fi")) == QStringList{QStringLiteral("8.8.8.8")}; },
                kWait));
            ASSERT_TRUE(ProcessHandle::below(records.singPID).signal(SIGKILL));
            break;
        case xrayConfigRefused:
            tools.scriptEngine(QStringLiteral("xray"),
                               {QStringLiteral("out Failed to start: main: failed to load config: broken"),
                                QStringLiteral("exit 23")});
            start(xrayServer());
            break;
        case singBoxFatalError:
            tools.scriptEngine(QStringLiteral("sing-box"), {QStringLiteral("err FATAL fatal error: x")});
            start(singBoxServer("s-1"));
            break;
        case certificateRefused:
            scriptClient({QStringLiteral("err Server certificate verify failed: signer not found"),
                          QStringLiteral("err Enter 'yes' to accept, 'no' to abort; anything else to view:"),
                          QStringLiteral("read"), QStringLiteral("exit 1")});
            start(openConnectServer());
            break;
        }
        ASSERT_TRUE(endSettles());
        EXPECT_FALSE(isVpnConnected());
        expectNetworkAsBefore();

        // The next connection saves the user's own DNS, not a resolver this program set.
        for (const char *engine : {"sing-box", "xray"})
            QFile::remove(tools.stateDir() + QStringLiteral("/%1.script").arg(QLatin1String(engine)));
        SharedStore::setInterfaceAdapter(InterfaceAdapterMode::TUNNEL);
        ASSERT_TRUE(connects(singBoxServer("s-2")));
        EXPECT_EQ(stored(QStringLiteral("Wi-Fi")), QStringLiteral("1.1.1.1"));
        runTask(controller->toggleVpn());
        ASSERT_TRUE(endSettles());
        expectNetworkAsBefore();
        EXPECT_GT(singBoxStarts().size(), startsBefore);
    }
}

TEST_F(ConnectionEnd, AResolverThisProgramLeftBehindIsNeverSavedAsTheUsersOwn)
{
    // A run that ended without its clean-up: the DNS still points at the resolver.
    runTask(CommandsUnix::switchDns(true));
    ASSERT_EQ(tools.dnsServers(QStringLiteral("Wi-Fi")), QStringList{QStringLiteral("8.8.8.8")});
    ASSERT_TRUE(connects(singBoxServer("s-1")));
    EXPECT_EQ(stored(QStringLiteral("Wi-Fi")), QStringLiteral("1.1.1.1"));
    runTask(controller->toggleVpn());
    ASSERT_TRUE(endSettles());
    expectNetworkAsBefore();
}

TEST_F(ConnectionEnd, AKilledPluginOrCompanionEndsTheConnectionAndTheWatchdogStartsNothing)
{
    velmorant::testing::VirtualClock watchdogClock;
    ProcessChecker checker(watchdogSourceOf(*controller), records, watchdogClock);
    checker.checkProcess();
    const auto pass = [&] { watchdogPass(checker, watchdogClock); };
    struct Case {
        const char *name;
        VpnService server;
        InterfaceAdapterMode mode;
        ProcessRecord killed;
    };
    const std::vector<Case> cases{
        {"mieru plug-in", singBoxServer("s-1", ProtocolType::mieru_protocol), InterfaceAdapterMode::PROXY,
         &ProcessRecords::mieruPID},
        {"naive plug-in", singBoxServer("s-1", ProtocolType::naive_protocol), InterfaceAdapterMode::TUNNEL,
         &ProcessRecords::naivePID},
        {"Xray's tunnel companion", xrayServer(), InterfaceAdapterMode::TUNNEL, &ProcessRecords::singPID}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SharedStore::setInterfaceAdapter(c.mode);
        controller->setProtocol(groupOf(
            c.server.protocolType == ProtocolType::v2ray_protocol ? "v2ray_protocol" : "singbox_protocol", c.server));
        const std::size_t before = singBoxStarts().size();
        ASSERT_TRUE(connects(c.server));
        const bool xray = c.server.protocolType == ProtocolType::v2ray_protocol;
        ASSERT_TRUE(spinUntil([&] { return records.*c.killed != -1 && (!xray || records.xrayPID != -1); }, kWait));
        ASSERT_TRUE(spinUntil(
            [&] { return tools.dnsServers(QStringLiteral("Wi-Fi")) == QStringList{QStringLiteral("8.8.8.8")}; }, kWait));
        // A process is recorded when it is started, its sudo call a moment later.
        ASSERT_TRUE(spinUntil([&] { return singBoxStarts().size() > before; }, kWait));
        const std::size_t starts = singBoxStarts().size();
        ASSERT_TRUE(ProcessHandle::below(records.*c.killed).signal(SIGKILL));
        pass();
        pass();
        ASSERT_TRUE(endSettles());
        EXPECT_NE(controller->vpnStatus(), ReqStatus::SUCCESS);
        EXPECT_FALSE(isVpnConnected());
        expectNetworkAsBefore();
        EXPECT_EQ(singBoxStarts().size(), starts) << "nothing started again";
    }
}

TEST_F(ConnectionEnd, ALateDnsRestoreNeverLandsOnANewerConnection)
{
    velmorant::testing::VirtualClock commandClock;
    records.timings.clock = &commandClock;
    for (const bool afterCleanUp : {true, false}) {
        SCOPED_TRACE(afterCleanUp ? "start-up clean-up" : "OpenConnect stop");
        if (afterCleanUp) {
            runTask(CmdDecision::killXrayAndSingBoxDesktop());
        } else {
            records.ocPID = 4242; // a client recorded; its stop restores the DNS 3 s later
            CommandsOCLinux::kill();
        }
        commandClock.advance(1000);
        ASSERT_TRUE(connects(singBoxServer("s-1")));
        ASSERT_TRUE(spinUntil(
            [&] { return tools.dnsServers(QStringLiteral("Wi-Fi")) == QStringList{QStringLiteral("8.8.8.8")}; }, kWait));
        commandClock.advance(5000);
        ASSERT_TRUE(spinUntil([] { return CommandsUnix::networkSettingsIdle(); }, kWait));
        EXPECT_EQ(tools.dnsServers(QStringLiteral("Wi-Fi")), QStringList{QStringLiteral("8.8.8.8")})
            << "the preset resolver stays";
        runTask(controller->toggleVpn());
        ASSERT_TRUE(endSettles());
        expectNetworkAsBefore();
    }
}

TEST_F(ConnectionEnd, StoppingSingBoxOrXrayNeverRunsOpenConnectsStopOrRouteRewrite)
{
    SharedStore::setInterfaceAdapter(InterfaceAdapterMode::PROXY);
    // The fallback stop of engines that ended before it, and the orderly exit.
    ASSERT_TRUE(connects(singBoxServer("s-1")));
    records.singPID = -1;
    runTask(controller->toggleVpn());
    ASSERT_TRUE(endSettles());
    ASSERT_TRUE(connects(xrayServer()));
    EXPECT_TRUE(runTask(controller->shutdown()));
    ASSERT_TRUE(endSettles());
    for (const QStringList &call : tools.calls())
        EXPECT_FALSE(call.contains(QStringLiteral("openconnect")) || call.value(0) == QLatin1String("netstat")
                     || call.value(0) == QLatin1String("route"))
            << call.join(QLatin1Char(' ')).toStdString();
    expectNetworkAsBefore();
}

// The platform's quit while connected (a session's end, a shutdown, a
// termination signal the host passes on): refused for the moment, then the
// connection stops, the network is put back and only then the program ends;
// another request meanwhile starts nothing more.
TEST_F(ConnectionEnd, AQuitRequestWhileConnectedEndsAfterTheNetworkIsBack)
{
    SharedStore::setInterfaceAdapter(InterfaceAdapterMode::PROXY);
    ASSERT_TRUE(connects(xrayServer()));
    ASSERT_TRUE(spinUntil([] { return CommandsUnix::networkSettingsIdle(); }, kWait));
    ASSERT_EQ(tools.proxy(QStringLiteral("Wi-Fi"), QStringLiteral("socksfirewall")),
              QStringLiteral("on 127.0.0.1 10808"));
    const ProcessHandle engine = ProcessHandle::below(records.xrayPID);
    ASSERT_TRUE(engine.held());
    // The program's one controller, where the exit looks for it.
    MainController *main = controller.get();
    DependencyContainer::lazyPut<MainController>([this] { return std::move(controller); });
    ASSERT_EQ(&DependencyContainer::find<MainController>(), main);
    std::vector<int> ended;
    ProgramExit::setEnder([&ended, this](int code) {
        ended.push_back(code);
        // What the program leaves when it goes.
        EXPECT_EQ(records.xrayPID, -1);
        EXPECT_TRUE(CommandsUnix::networkSettingsIdle());
        expectNetworkAsBefore();
    });
    const auto defaultEnder = qScopeGuard([] { ProgramExit::setEnder({}); });
    const QuitRequests requests(*QCoreApplication::instance());

    QEvent quit(QEvent::Quit);
    QCoreApplication::sendEvent(QCoreApplication::instance(), &quit);
    EXPECT_FALSE(quit.isAccepted()) << "the platform hears: not yet";
    QEvent again(QEvent::Quit);
    QCoreApplication::sendEvent(QCoreApplication::instance(), &again);
    EXPECT_FALSE(again.isAccepted());
    ASSERT_TRUE(spinUntil([&] { return !ended.empty(); }, kWait));
    EXPECT_EQ(ended, std::vector<int>{0});
    EXPECT_TRUE(spinUntil([&] { return !engine.signal(0) || !velmorant::testing::hasChildProcesses(); }, kWait));
    EXPECT_FALSE(ProgramExit::ending());
    EXPECT_EQ(ended.size(), 1U) << "one end for both requests";
}

// One quit request while connected, and networksetup hangs on the calls the
// orderly end makes first (switching each service's SOCKS proxy off): the
// orderly end has its bound, then the end that cannot wait puts the network
// back (its own calls go through) before the program ends. A hung tool costs
// time, never the network.
TEST_F(ConnectionEnd, AQuitWithAHungNetworkToolStillPutsTheNetworkBackWithinItsBound)
{
    SharedStore::setInterfaceAdapter(InterfaceAdapterMode::PROXY);
    ASSERT_TRUE(connects(xrayServer()));
    ASSERT_TRUE(spinUntil([] { return CommandsUnix::networkSettingsIdle(); }, kWait));
    ASSERT_EQ(tools.proxy(QStringLiteral("Ethernet"), QStringLiteral("socksfirewall")),
              QStringLiteral("on 127.0.0.1 10808"));
    MainController *main = controller.get();
    DependencyContainer::lazyPut<MainController>([this] { return std::move(controller); });
    ASSERT_EQ(&DependencyContainer::find<MainController>(), main);
    // One SOCKS switch per service: the orderly end's.
    tools.holdCalls(QStringLiteral("networksetup"), QStringLiteral("-setsocksfirewallproxystate"), 2);
    const auto socksOffCalls = [&] {
        int count = 0;
        for (const QStringList &call : tools.callsOf(QStringLiteral("networksetup")))
            count += call.value(1) == QLatin1String("-setsocksfirewallproxystate");
        return count;
    };
    std::vector<int> ended;
    qint64 endedAfterMs = -1;
    QElapsedTimer quitting;
    ProgramExit::setEnder([&](int code) {
        ended.push_back(code);
        endedAfterMs = quitting.elapsed();
        // What the program leaves when it goes.
        EXPECT_EQ(records.xrayPID, -1);
        expectNetworkAsBefore();
    });
    const auto defaultEnder = qScopeGuard([] { ProgramExit::setEnder({}); });
    const QuitRequests requests(*QCoreApplication::instance());

    quitting.start();
    QEvent quit(QEvent::Quit);
    QCoreApplication::sendEvent(QCoreApplication::instance(), &quit);
    ASSERT_TRUE(spinUntil([&] { return !ended.empty(); }, kWait));
    EXPECT_EQ(ended, std::vector<int>{0});
    EXPECT_GE(socksOffCalls(), 4) << "the held calls of the orderly end, then the end's own";
    // The orderly end's task, held by the tool, then has the running tasks' bound.
    const qint64 bound = (ProgramExit::kOrderlyBound + ProgramExit::kEndNowBudget + ProgramExit::kTasksBound
                          + ProgramExit::kCancelledCallsBound)
                             .count();
    EXPECT_LE(endedAfterMs, bound + 2000) << "the bound of a quit with a hung tool";

    // The orderly end's held calls go on and end before the test does.
    tools.releaseCalls();
    EXPECT_TRUE(spinUntil([] { return CommandsUnix::networkSettingsIdle() && !velmorant::testing::hasChildProcesses(); },
                          kWait));
    expectNetworkAsBefore();
}

TEST_F(ConnectionEnd, ShutdownPutsTheNetworkBackOnceAndReportsOnlyWhenDone)
{
    SharedStore::setInterfaceAdapter(InterfaceAdapterMode::PROXY);
    ASSERT_TRUE(connects(singBoxServer("s-1", ProtocolType::mieru_protocol)));
    ASSERT_TRUE(spinUntil([this] { return records.mieruPID != -1 && CommandsUnix::networkSettingsIdle(); }, kWait));
    const int dnsSets = dnsSetsOf(QStringLiteral("Wi-Fi"));
    const std::size_t callsBefore = tools.calls().size();

    EXPECT_TRUE(runTask(controller->shutdown()));
    // Done means done: nothing left running or waiting its turn.
    EXPECT_TRUE(CommandsUnix::networkSettingsIdle());
    EXPECT_EQ(records.xrayPID + records.singPID + records.mieruPID + records.naivePID, -4);
    expectNetworkAsBefore();
    EXPECT_EQ(dnsSetsOf(QStringLiteral("Wi-Fi")), dnsSets + 1) << "the DNS restored once";
    int socksOff = 0;
    int webOff = 0;
    const std::vector<QStringList> calls = tools.calls();
    for (std::size_t i = callsBefore; i < calls.size(); ++i) {
        socksOff += calls[i].value(0) == QLatin1String("networksetup")
                    && calls[i].value(1) == QLatin1String("-setsocksfirewallproxystate");
        webOff += calls[i].value(0) == QLatin1String("networksetup")
                  && calls[i].value(1) == QLatin1String("-setwebproxystate");
    }
    EXPECT_EQ(socksOff, 2) << "each service's SOCKS proxy switched off once";
    EXPECT_EQ(webOff, 0) << "a proxy already off is left alone";
}

TEST_F(ConnectionEnd, AWatchdogStopCodeDuringItsStopKeepsOneStartOrStopAtATime)
{
    velmorant::testing::VirtualClock watchdogClock;
    ProcessChecker checker(watchdogSourceOf(*controller), records, watchdogClock);
    checker.checkProcess();
    controller->setProtocol(groupOf("singbox_protocol", singBoxServer("s-1")));
    ASSERT_TRUE(connects(singBoxServer("s-1")));
    records.singPID = endedPid();
    codes.clear();
    // The user clicks connect as soon as the watchdog's own 41 shows the button off.
    bool stoppingThen = false;
    bool clicked = false;
    const int clicker = connectionEventStreamV2Ray().listen([&](int code) {
        if (code == wireCode(V2rayState::stopped) && !clicked) {
            clicked = true;
            stoppingThen = controller->isStopping();
            controller->toggleVpn();
        }
    });
    watchdogClock.advance(ProcessChecker::kPassIntervalMs);
    ASSERT_TRUE(spinUntil([&] { return clicked; }, kWait));
    EXPECT_TRUE(stoppingThen) << "the watchdog's code ended the stop it started";
    ASSERT_TRUE(statusBecomes(*controller, ReqStatus::SUCCESS));
    EXPECT_EQ(codes, (std::vector<int>{41, 3, 41, 3, 61})) << "the new start waited for the stop";
    EXPECT_EQ(singBoxStarts().size(), 2u);
    connectionEventStreamV2Ray().cancel(clicker);
    runTask(controller->toggleVpn());
    ASSERT_TRUE(endSettles());
}
