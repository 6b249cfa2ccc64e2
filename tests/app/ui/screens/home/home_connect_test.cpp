// The connect button through the engine stand-ins: connect, the time running,
// disconnect; a tap while connecting forces the stop.
#include "composition/app.h"
#include "logic/main_controller.h"
#include "ui/screens/home/home_screen.h"
#include "ui/widgets/dialog_host.h"

#include "support/app_shell.h"
#include "support/engine_standin_fixture.h"
#include "support/root_view_fixture.h"
#include "support/settle.h"

#include <QDir>
#include <QTest>

using namespace velmorant;
using velmorant::testing::shell;
using velmorant::testing::spinUntil;

namespace {

// Builds a sing-box server that is marked ready to apply and carries a custom outbound
// configuration with one vless outbound; both tests hand it to the controller before they open the
// home screen.
VpnService homeReadyServer()
{
    VpnService server;
    server.id = "s-home";
    server.name = "Home Test 1";
    server.protocolType = ProtocolType::singbox_protocol;
    server.isReadyToApply = true;
    // emplace creates the optional sing-box core configuration, so the next line can write through
    // the arrow without checking it first.
    server.config.singboxCoreConfig.emplace();
    server.config.singboxCoreConfig->customOutbounds =
        R"({"outbounds":[{"type":"vless","tag":"proxy","server":"203.0.113.7","server_port":443,)"
        R"("uuid":"uuid-home-secret"}]})";
    return server;
}

class HomeWithEngines : public velmorant::testing::ShownRootViewOver<velmorant::testing::EngineStandinTest> {
protected:
    void SetUp() override
    {
        // The base fixture's setup runs first, and only then does this fixture list the uuid in
        // secrets and clear the connected flag, so each test starts from a disconnected state.
        ShownRootViewOver::SetUp();
        secrets = {QStringLiteral("uuid-home-secret")};
        isVpnConnected() = false;
    }
    static MainController &main() { return DependencyContainer::find<MainController>(); }

    // A tap on the circle; the conversion-library question a toggle may raise goes first.
    void tapCircle(HomeScreen *home)
    {
        // Any dialog left open by an earlier toggle is closed, and its closing is allowed to run,
        // before the click; otherwise the dialog could take the tap meant for the circle.
        shell()->dialogHost()->closeAll();
        QCoreApplication::processEvents();
        QWidget *circle = home->connectButton()->circle();
        // The click goes to the centre of the circle in the circle's own coordinates, with no
        // keyboard modifiers.
        QTest::mouseClick(circle, Qt::LeftButton, {}, circle->rect().center());
    }
};

} // namespace

TEST_F(HomeWithEngines, ConnectWatchTheTimeRunAndDisconnect)
{
    main().setVpnService(homeReadyServer());
    AppState::navigatorKey().pushNamedAndRemoveAll(QStringLiteral("/HOME_ROUTE"));
    auto *home = qobject_cast<HomeScreen *>(shell()->shownScreen());
    ASSERT_NE(home, nullptr);
    ConnectVpnButton *button = home->connectButton();

    tapCircle(home);
    // A tap from the off state is a plain connect, so the force-stop flag stays false.
    EXPECT_FALSE(main().forceStop());
    ASSERT_TRUE(spinUntil([&] { return main().vpnStatus() == ReqStatus::SUCCESS && records.singPID != -1; }, kWait));
    ASSERT_TRUE(spinUntil([&] { return !button->timeLine().isEmpty(); }));
    EXPECT_EQ(button->caption(), Localization::toUpper(Localization::tr(QStringLiteral("homeVpnConnected"))));
    const QString first = button->timeLine();
    // Just after connecting, fewer than ten seconds have passed, so the English time line reads
    // 0:00:0 followed by a single digit.
    EXPECT_TRUE(first.startsWith(QStringLiteral("0:00:0"))) << first.toStdString();
    EXPECT_TRUE(spinUntil([&] { return button->timeLine() != first; }, kWait)) << "the time counts up";
    // The renders folder under the build directory is created before the connected screen is saved
    // into it.
    QDir().mkpath(QStringLiteral(VELMORANT_BUILD_DIR "/renders"));
    ASSERT_TRUE(view->grab().toImage().save(QStringLiteral(VELMORANT_BUILD_DIR "/renders/home_connected_live_en.png")));

    tapCircle(home);
    EXPECT_FALSE(main().forceStop()) << "a tap while connected is a plain stop";
    EXPECT_TRUE(spinUntil([&] { return main().vpnStatus() == ReqStatus::INITIAL && records.singPID == -1; }, kWait));
    EXPECT_TRUE(spinUntil([&] { return button->caption().isEmpty() && button->timeLine().isEmpty(); }));
}

TEST_F(HomeWithEngines, ATapWhileConnectingForcesTheStop)
{
    // The scripted engine prints one line and never reports that it started, so the controller is
    // still LOADING when the second tap comes.
    tools.scriptEngine(QStringLiteral("sing-box"), {QStringLiteral("out starting slowly")}); // never reports started
    main().setVpnService(homeReadyServer());
    AppState::navigatorKey().pushNamedAndRemoveAll(QStringLiteral("/HOME_ROUTE"));
    auto *home = qobject_cast<HomeScreen *>(shell()->shownScreen());
    ASSERT_NE(home, nullptr);

    tapCircle(home);
    ASSERT_TRUE(spinUntil([&] { return main().vpnStatus() == ReqStatus::LOADING && records.singPID != -1; }, kWait));
    EXPECT_TRUE(spinUntil([&] { return home->connectButton()->rippleRunning(); })) << "the ripple starts";
    tapCircle(home);
    // A tap while LOADING sets forceStop, unlike the tap while connected in the test above.
    EXPECT_TRUE(main().forceStop());
    EXPECT_TRUE(spinUntil([&] { return main().vpnStatus() == ReqStatus::INITIAL && records.singPID == -1; }, kWait));
    EXPECT_TRUE(spinUntil([&] { return !home->connectButton()->rippleRunning(); }));
}
