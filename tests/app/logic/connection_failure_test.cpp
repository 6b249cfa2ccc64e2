// A connection that ends or fails without the user stopping it is told in an
// error toast; one the user stops is not. Real child processes: the engine
// stand-ins and the scripted OpenConnect client under the sudo stand-in.
#include "logic/main_controller.h"

#include "core/localization/localization.h"
#include "core/plugin_port/openconnect/commands_oc_linux.h"
#include "core/plugin_port/start_size.h"
#include "ui/widgets/app_dialogs.h"
#include "ui/widgets/app_snack_bar.h"
#include "ui/widgets/dialog_host.h"
#include "ui/widgets/toast_layer.h"

#include "support/controller_state.h"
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

// Routing rules of `domains` entries each, as a service writes them.
Json routingRules(std::size_t rules, std::size_t domains)
{
    Json list = Json::array();
    for (std::size_t r = 0; r < rules; ++r) {
        Json entries = Json::array();
        for (std::size_t d = 0; d < domains; ++d)
            entries.push_back("domain:r" + std::to_string(r) + "-" + std::to_string(d) + ".example.com");
        list.push_back({{"type", "field"}, {"domain", std::move(entries)}, {"outboundTag", "direct"}});
    }
    return list;
}

// An Xray server of share-link form, as the dashboard's reader makes it.
VpnService linkServer(const char *id, Json config)
{
    return VpnService::fromJson(
        {{"id", id},
         {"protocol_type", "v2ray_protocol"},
         {"authorization_string",
          "vless://0b9c3f62-1c52-4d64-9a5e-2d3c47a1f0aa@203.0.113.7:443?type=tcp&encryption=none#b"},
         {"config", std::move(config)}});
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

// A server whose configuration the client cannot run safely is refused in
// words of its own, before any engine or system setting is touched: here an
// Xray whole configuration whose port 10808, where the client hands the
// connection's traffic, takes no SOCKS.
TEST_F(ConnectionFailure, AConfigurationTheClientCannotRunSafelyIsToldSo)
{
    const VpnService refused = VpnService::fromJson(
        Json::parse(R"({"id":"x-refused","protocol_type":"v2ray_protocol","is_ready_to_apply":1,"config":{},
            "authorization_string":{"inbounds":[{"protocol":"http","listen":"127.0.0.1","port":10808}],
            "outbounds":[{"protocol":"trojan","tag":"proxy","settings":{"servers":[{"address":"198.51.100.6",
            "port":443,"password":"pw"}]}}]}})"));
    for (const InterfaceAdapterMode mode : {InterfaceAdapterMode::TUNNEL, InterfaceAdapterMode::PROXY}) {
        SharedStore::setInterfaceAdapter(mode);
        const std::size_t callsBefore = tools.calls().size();
        controller->setVpnService(refused);
        runTask(controller->toggleVpn());
        ASSERT_TRUE(statusSettles(ReqStatus::FAILED)) << "status " << int(controller->vpnStatus());
        drain();
        EXPECT_EQ(toastTexts(), QStringList{Localization::tr(QStringLiteral("serverConfigurationRefused"))});
        EXPECT_NE(toastTexts().value(0), QStringLiteral("serverConfigurationRefused")) << "a translated text";
        EXPECT_TRUE(records.xrayPID == -1 && records.singPID == -1);
        EXPECT_EQ(tools.calls().size(), callsBefore) << "no sudo, no engine, no DNS or proxy change";
    }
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

// The dashboard's bounds let one server carry tens of megabytes of routing,
// which a start would build for seconds in one turn of the loop. A record
// beyond the start's bound is refused before anything is built or run: told
// in its own words, the start failed, nothing run, the DNS as it was. A
// record at the bound starts.
TEST_F(ConnectionFailure, ARecordTooLargeToBuildIsRefusedBeforeAnythingStarts)
{
    const std::size_t values = StartSize::kBound.values;
    const std::string longText(StartSize::kBound.bytes, 'p');
    LoginRp bigGlobals;
    bigGlobals.data.emplace();
    bigGlobals.data->globalV2rayServiceConfig = GlobalV2rayServiceConfig::fromJson(
        {{"id", "g"}, {"global_routing", {{{"id", "r-big"}, {"routing", {{"rules", routingRules(values / 20, 20)}}}}}}});
    std::string manyOptions = "tls";
    for (int i = 0; i < 70000; ++i)
        manyOptions += ";k" + std::to_string(i);
    std::string manyAlpn = "h2";
    for (int i = 1; i < 60000; ++i)
        manyAlpn += "%2Ch2";
    Json mieruServers = Json::array();
    for (std::size_t i = 0; i < values / 5; ++i)
        mieruServers.push_back(
            {{"ipAddress", "203.0.113.9"}, {"portBindings", {{{"port", 2000 + i % 60000}, {"protocol", "TCP"}}}}});
    const struct {
        const char *name;
        VpnService server;
        bool globals = false;
    } rows[] = {
        {"routing rules of a share-link server",
         linkServer("big-routing", {{"routing", {{"rules", routingRules(values / 20, 20)}}}})},
        {"a whole Xray configuration",
         VpnService::fromJson({{"id", "big-whole"},
                               {"protocol_type", "v2ray_protocol"},
                               {"is_ready_to_apply", 1},
                               {"config", Json::object()},
                               {"authorization_string",
                                {{"outbounds", {{{"protocol", "freedom"}, {"tag", "proxy"}}}},
                                 {"routing", {{"rules", routingRules(1, values)}}}}}})},
        {"a sing-box outbound list's text", VpnService::fromJson({{"id", "big-list"},
                                                                  {"protocol_type", "singbox_protocol"},
                                                                  {"config", Json::object()},
                                                                  {"authorization_string",
                                                                   {{{"type", "shadowsocks"},
                                                                     {"tag", "proxy"},
                                                                     {"server", "203.0.113.8"},
                                                                     {"server_port", 8388},
                                                                     {"method", "2022-blake3-aes-128-gcm"},
                                                                     {"password", longText}}}}})},
        {"a plug-in's configuration",
         VpnService::fromJson(
             {{"id", "big-plugin"},
              {"protocol_type", "mieru_protocol"},
              {"config", Json::object()},
              {"authorization_string", {{"profiles", {{{"profileName", "default"}, {"servers", mieruServers}}}}}}})},
        {"the account's routing its rule id picks", linkServer("small", {{"rule_id", "r-big"}}), true},
        // Texts an engine reads as many values: a plug-in's option string of 70,000 keys (479 KB, within
        // the bytes), a share link of 60,000 ALPN values.
        {"a Shadowsocks plug-in's options", VpnService::fromJson({{"id", "big-options"},
                                                                  {"protocol_type", "singbox_protocol"},
                                                                  {"config", Json::object()},
                                                                  {"authorization_string",
                                                                   {{{"type", "shadowsocks"},
                                                                     {"tag", "proxy"},
                                                                     {"server", "203.0.113.8"},
                                                                     {"server_port", 8388},
                                                                     {"method", "aes-128-gcm"},
                                                                     {"password", "pw"},
                                                                     {"plugin", "v2ray-plugin"},
                                                                     {"plugin_opts", manyOptions}}}}})},
        {"a share link's ALPN list",
         VpnService::fromJson({{"id", "big-alpn"},
                               {"protocol_type", "v2ray_protocol"},
                               {"authorization_string",
                                "trojan://pw@203.0.113.8:443?security=tls&sni=t.example.net&alpn=" + manyAlpn + "#t"}})},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        velmorant::testing::ControllerState::setDashboard(*controller,
                                                          row.globals ? std::optional(bigGlobals) : std::nullopt);
        controller->setVpnService(row.server);
        const std::size_t callsBefore = tools.calls().size();
        runTask(controller->toggleVpn());
        ASSERT_TRUE(statusSettles(ReqStatus::FAILED)) << "status " << int(controller->vpnStatus());
        drain();
        EXPECT_EQ(toastTexts(), QStringList{Localization::tr(QStringLiteral("serverConfigurationTooLarge"))});
        EXPECT_NE(toastTexts().value(0), QStringLiteral("serverConfigurationTooLarge")) << "a translated text";
        EXPECT_TRUE(records.xrayPID == -1 && records.singPID == -1 && records.mieruPID == -1);
        EXPECT_EQ(tools.calls().size(), callsBefore) << "no sudo, no engine, no DNS or proxy change";
        EXPECT_EQ(tools.dnsServers(QStringLiteral("Wi-Fi")), QStringList{QStringLiteral("1.1.1.1")});
    }

    // At the bound (a rule, its type, its tag, its list and the list's entries are its values) a start goes on.
    velmorant::testing::ControllerState::setDashboard(*controller, std::nullopt);
    const VpnService atBound = linkServer("at-bound", {{"routing", {{"rules", routingRules(values / 22, 18)}}}});
    const StartSize::Weight weight = StartSize::weightOf(atBound, nullptr, nullptr);
    ASSERT_TRUE(StartSize::withinBound(weight));
    ASSERT_GT(weight.values, values * 99 / 100);
    connect(atBound);
    EXPECT_NE(records.xrayPID, -1);
    runTask(controller->toggleVpn());
    ASSERT_TRUE(statusSettles(ReqStatus::INITIAL));
}
