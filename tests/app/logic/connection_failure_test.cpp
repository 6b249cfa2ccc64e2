// A connection that ends or fails without the user stopping it is told in an
// error toast; one the user stops is not. Real child processes: the engine
// stand-ins and the scripted OpenConnect client under the sudo stand-in.
#include "logic/main_controller.h"

#include "core/localization/localization.h"
#include "core/plugin_port/openconnect/commands_oc_linux.h"
#include "ui/widgets/app_dialogs.h"
#include "ui/widgets/app_snack_bar.h"
#include "ui/widgets/dialog_host.h"
#include "ui/widgets/toast_layer.h"

#include "support/engine_standin_fixture.h"
#include "support/presented.h"
#include "support/process_handle.h"
#include "support/root_view_fixture.h"
#include "support/settle.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <csignal>

using namespace velmorant;
using velmorant::singbox::Json;
using velmorant::testing::presented;
using velmorant::testing::ProcessHandle;
using velmorant::testing::runTask;
using velmorant::testing::spinUntil;

namespace {

VpnService singBoxServer()
{
    VpnService server;
    server.id = "s-1";
    server.protocolType = ProtocolType::singbox_protocol;
    server.config.singboxCoreConfig = singbox::SingBoxCoreConfig::fromJson(Json::parse(R"({
      "inbounds":[{"type":"direct","tag":"c-0-mapping-3","listen":"127.0.0.1","listen_port":10803}],
      "outbounds":[{"type":"vless","tag":"proxy","server":"203.0.113.9","server_port":443,"uuid":"uuid-5c2b"}]})"));
    return server;
}

VpnService failingOpenConnectServer()
{
    VpnService server;
    server.id = "oc-1";
    server.protocolType = ProtocolType::openconnect_protocol;
    server.address = "vpn.example.test";
    server.username = "alice";
    server.password = "oc-pw";
    return server;
}

} // namespace

class ConnectionFailure : public velmorant::testing::ShownRootViewOver<velmorant::testing::EngineStandinTest> {
protected:
    using Base = velmorant::testing::ShownRootViewOver<velmorant::testing::EngineStandinTest>;

    void SetUp() override
    {
        Base::SetUp();
        ToastLayer::setClock(&toastClock); // toasts stay until the test looks
        velmorant::testing::placeEngines(engineDir(), {"run", "vpnc-script"});
        qputenv("VELMORANT_OPENCONNECT", VELMORANT_BUILD_DIR "/tools/openconnect-standin/openconnect");
        isVpnConnected() = false;
        controller = presented<MainController>(AppRepository(std::make_shared<AppService>(), session), records);
        // The conversion library counts as installed: no question stands over the toasts.
        installed.setFileTemplate(engines.path() + QStringLiteral("/libiconv-XXXXXX"));
        ASSERT_TRUE(installed.open());
        IconvPaths paths;
        paths.systemLibrary = installed.fileName();
        controller->setSeams({.iconvQuestion = IconvQuestion(paths)});
    }

    void TearDown() override
    {
        if (records.ocPID != -1)
            CommandsOCLinux::kill();
        controller.reset();
        qunsetenv("VELMORANT_OPENCONNECT");
        Base::TearDown();
        ToastLayer::setClock(nullptr);
    }

    static QStringList toastTexts()
    {
        QStringList texts;
        for (QLabel *toast : ToastLayer::global()->toasts())
            texts << toast->text();
        return texts;
    }

    // The status reached with no stop under way any more.
    bool statusSettles(ReqStatus status)
    {
        return spinUntil([&] { return controller->vpnStatus() == status && !controller->isStopping(); }, kWait);
    }

    void connect(const VpnService &server)
    {
        controller->setVpnService(server);
        runTask(controller->toggleVpn());
        ASSERT_TRUE(statusSettles(ReqStatus::SUCCESS)) << "status " << int(controller->vpnStatus());
    }

    void scriptClient(const QStringList &lines)
    {
        QFile script(tools.stateDir() + QStringLiteral("/openconnect.script"));
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write((lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8());
    }

    // Everything posted so far has been handled.
    void drain()
    {
        bool done = false;
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [&done] { done = true; }, Qt::QueuedConnection);
        spinUntil([&] { return done; }, kWait);
    }

    velmorant::testing::VirtualClock toastClock;
    QTemporaryFile installed;
    std::unique_ptr<MainController> controller;
};

TEST_F(ConnectionFailure, AnEngineThatDiesIsToldAndAStopAskedForIsNot)
{
    connect(singBoxServer());
    runTask(controller->toggleVpn());
    ASSERT_TRUE(statusSettles(ReqStatus::INITIAL));
    drain();
    EXPECT_TRUE(toastTexts().isEmpty()) << "the user stopped it: " << toastTexts().join(QLatin1Char('|')).toStdString();

    connect(singBoxServer());
    ASSERT_TRUE(ProcessHandle::below(records.singPID).signal(SIGKILL));
    ASSERT_TRUE(statusSettles(ReqStatus::INITIAL));
    ASSERT_TRUE(spinUntil([] { return !toastTexts().isEmpty(); }, kWait));
    EXPECT_EQ(toastTexts(), QStringList{Localization::tr(QStringLiteral("connectionEnded"))});
    EXPECT_NE(toastTexts().front(), QStringLiteral("connectionEnded")) << "a translated text";

    // The next connection's start takes the earlier end's toast away, not others.
    AppSnackBar::showError(QStringLiteral("An unrelated message"));
    connect(singBoxServer());
    EXPECT_EQ(toastTexts(), QStringList{QStringLiteral("An unrelated message")});
}

TEST_F(ConnectionFailure, AStartThatFailsIsToldOnce)
{
    tools.scriptEngine(
        QStringLiteral("sing-box"),
        {QStringLiteral("err FATAL[0000] start service: bind: address in use"), QStringLiteral("exit 1")});
    controller->setVpnService(singBoxServer());
    runTask(controller->toggleVpn());
    ASSERT_TRUE(spinUntil([] { return !toastTexts().isEmpty(); }, kWait));
    EXPECT_TRUE(spinUntil([&] { return controller->vpnStatus() != ReqStatus::LOADING; }, kWait));
    drain();
    EXPECT_EQ(toastTexts(), QStringList{Localization::tr(QStringLiteral("connectionNotStarted"))});

    // A server no engine runs for fails before anything starts.
    VpnService unknown;
    unknown.id = "u-1";
    unknown.protocolType = ProtocolType::unknown;
    controller->setVpnService(unknown);
    const QPointer<QLabel> earlier = ToastLayer::global()->toasts().front();
    runTask(controller->toggleVpn());
    ASSERT_TRUE(statusSettles(ReqStatus::FAILED));
    drain();
    EXPECT_TRUE(earlier.isNull() || earlier->isHidden()) << "the new start took the earlier failure's toast away";
    EXPECT_EQ(toastTexts(), QStringList{Localization::tr(QStringLiteral("connectionNotStarted"))});
}

TEST_F(ConnectionFailure, TheOpenConnectClientsEndSaysWhy)
{
    const struct {
        const char *name;
        QStringList script;
        bool kill;
        const char *key;
    } cases[] = {
        {"the server's name does not resolve",
         {QStringLiteral("out POST https://vpn.example.test/"),
          QStringLiteral("err getaddrinfo failed for host 'vpn.example.test': Name or service not known"),
          QStringLiteral("err Failed to open HTTPS connection to vpn.example.test"), QStringLiteral("exit 1")},
         false,
         "serverNameNotFound"},
        {"the client is killed while connected",
         {QStringLiteral("out Configured as 192.168.10.2, with SSL connected and DTLS in progress")},
         true,
         "vpnClientEnded"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        scriptClient(c.script);
        controller->setVpnService(failingOpenConnectServer());
        runTask(controller->toggleVpn());
        if (c.kill) {
            ASSERT_TRUE(statusSettles(ReqStatus::SUCCESS));
            const int client = records.ocPID;
            ASSERT_NE(client, -1);
            ASSERT_TRUE(ProcessHandle::below(client).signal(SIGKILL));
        }
        // The earlier case's toast went with this start.
        const QStringList told{Localization::tr(QLatin1String(c.key))};
        ASSERT_TRUE(spinUntil([&] { return toastTexts() == told; }, kWait))
            << toastTexts().join(QLatin1Char('|')).toStdString();
        EXPECT_TRUE(statusSettles(ReqStatus::INITIAL));
        drain();
        EXPECT_EQ(toastTexts(), told) << "told once";
    }
}

// The missing-library question: at the first start of a connection in the
// run, never at a stop, never twice.
TEST_F(ConnectionFailure, TheLibraryQuestionComesAtTheFirstStartOnly)
{
    IconvPaths missing;
    missing.systemLibrary = engines.path() + QStringLiteral("/no/libiconv.2.dylib");
    MainControllerSeams seams = controller->seams();
    seams.iconvQuestion = IconvQuestion(missing);
    controller->setSeams(seams);
    const auto questions = [] {
        return AppState::globalContext()->findChildren<Layer *>(QStringLiteral("ConfirmationDialog")).size();
    };
    connect(singBoxServer());
    ASSERT_EQ(questions(), 1) << "asked at the start, which went on beside it";
    AppDialogs::closeDialog();
    ASSERT_TRUE(velmorant::testing::settleUntil([&] { return questions() == 0; }));

    runTask(controller->toggleVpn());
    ASSERT_TRUE(statusSettles(ReqStatus::INITIAL));
    EXPECT_EQ(questions(), 0) << "not at a stop";
    connect(singBoxServer());
    EXPECT_EQ(questions(), 0) << "not a second time in the run";
    runTask(controller->toggleVpn());
    ASSERT_TRUE(statusSettles(ReqStatus::INITIAL));
}
