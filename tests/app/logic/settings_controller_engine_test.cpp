// The settings controller against a running connection: the engine stand-ins
// under the sudo stand-in, the confirmation dialog on the shown root view, and
// the configuration the sing-box stand-in was started with.
#include "logic/settings_controller.h"

#include "logic/main_controller.h"
#include "ui/widgets/dialog_host.h"

#include "support/engine_standin_fixture.h"
#include "support/presented.h"
#include "support/root_view_fixture.h"
#include "support/settle.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>

using namespace velmorant;
using json::Json;
using velmorant::testing::presented;
using velmorant::testing::runTask;
using velmorant::testing::settleUntil;
using velmorant::testing::spinUntil;

namespace {

// Builds a sing-box record marked ready to apply whose custom outbounds hold one vless outbound
// tagged proxy; each call returns a fresh record, so every connect() in a loop selects the same id
// anew.
VpnService readyServer()
{
    VpnService server;
    server.id = "s-rules";
    server.protocolType = ProtocolType::singbox_protocol;
    server.isReadyToApply = true; // the client adds its resolver and routing, the domain rules among them
    server.config.singboxCoreConfig.emplace();
    server.config.singboxCoreConfig->customOutbounds =
        R"({"outbounds":[{"type":"vless","tag":"proxy","server":"203.0.113.5","server_port":443,)"
        R"("uuid":"uuid-5a2c-secret"}]})";
    return server;
}

// True only when the value is a JSON array holding exactly this text; a field the rule lacks,
// passed in as a default Json, or a plain string gives false, so the checks below can ask about
// any rule's fields.
bool holds(const Json &list, const char *text)
{
    return list.is_array() && std::find(list.begin(), list.end(), text) != list.end();
}

class SettingsWithEngines : public velmorant::testing::ShownRootViewOver<velmorant::testing::EngineStandinTest> {
protected:
    void SetUp() override
    {
        ShownRootViewOver::SetUp();
        // The same text as the uuid in readyServer's outbound, character for character.
        secrets = {QStringLiteral("uuid-5a2c-secret")};
        // Each test starts disconnected, so the first toggleVpn in connect() opens a connection
        // and the later one in the domain-rules test closes it.
        isVpnConnected() = false;
        // Built on the first find() through main(), with the fixture's records, so records.singPID
        // follows the engine this controller starts.
        DependencyContainer::lazyPut<MainController>([this] {
            return presented<MainController>(AppRepository(std::make_shared<AppService>(), session), records);
        });
    }

    static MainController &main() { return DependencyContainer::find<MainController>(); }
    // The mode's question, on top of whatever else the toggles asked (the
    // conversion library is missing here, so each toggle asks for it too).
    static Layer *modeDialog()
    {
        // Only the topmost layer is looked at: if the mode question lies under another dialog,
        // this gives nullptr and the test's ASSERT_NE fails.
        const std::vector<Layer *> layers = qobject_cast<App *>(AppState::globalContext())->dialogHost()->layers();
        if (layers.empty() || layers.back()->objectName() != QLatin1String("ConfirmationDialog"))
            return nullptr;
        auto *message = layers.back()->findChild<QLabel *>(QStringLiteral("message"));
        const QString asked = Localization::tr(QStringLiteral("adapterInterfaceTitle"));
        // A top dialog without a "message" label, or whose text lacks the localized adapter title,
        // also gives nullptr.
        return message && message->text().contains(asked) ? layers.back() : nullptr;
    }
    static void click(Layer *dialog, const char *buttonName)
    {
        // An ASSERT in a void helper only returns from the helper; the calling test goes on, so it
        // checks its own results afterwards.
        auto *button = dialog->findChild<QPushButton *>(QString::fromLatin1(buttonName));
        ASSERT_NE(button, nullptr);
        QTest::mouseClick(button, Qt::LeftButton);
    }

    void connect()
    {
        main().setVpnService(readyServer());
        runTask(main().toggleVpn());
        // Connected means both a SUCCESS status and a recorded sing-box process id; a status alone
        // is not enough, and kWait bounds the wait.
        ASSERT_TRUE(
            spinUntil([this] { return main().vpnStatus() == ReqStatus::SUCCESS && records.singPID != -1; }, kWait));
    }

    QString storedMode() const { return stored(QStringLiteral("interfaceAdapterKey")); }
    QStringList wifiDns() const { return tools.dnsServers(QStringLiteral("Wi-Fi")); }
    // The servers of the last DNS change asked for Wi-Fi.
    QString lastWifiDnsSetting() const
    {
        QString last;
        for (const QStringList &call : tools.callsOf(QStringLiteral("networksetup")))
            if (call.size() > 3 && call[1] == QLatin1String("-setdnsservers") && call[2] == QLatin1String("Wi-Fi"))
                last = call.mid(3).join(QLatin1Char(' '));
        return last;
    }
    bool proxyOn(const QString &service) const
    {
        // The proxy counts as on when the recorded state for "socksfirewall" begins with "on".
        return tools.proxy(service, QStringLiteral("socksfirewall")).startsWith(QStringLiteral("on"));
    }
};

} // namespace

TEST_F(SettingsWithEngines, AModeChangeWhileConnectedAsksThenStopsTheEngineAndRestoresTheNetwork)
{
    SettingsController settings;
    present(settings);
    struct Case {
        InterfaceAdapterMode from;
        InterfaceAdapterMode to;
        const char *stored;
    };
    for (const Case &c : {Case{InterfaceAdapterMode::PROXY, InterfaceAdapterMode::TUNNEL, "TUNNEL"},
                          Case{InterfaceAdapterMode::TUNNEL, InterfaceAdapterMode::PROXY, "PROXY"}}) {
        SCOPED_TRACE(c.stored);
        // The starting mode is set before connecting, and its stored text is kept to prove that a
        // cancel leaves it untouched.
        SharedStore::setInterfaceAdapter(c.from);
        const QString before = storedMode();
        // Cleared each pass, so codesAre below sees only the codes of this pass.
        codes.clear();
        connect();
        ASSERT_TRUE(spinUntil([&] { return wifiDns() != QStringList{QStringLiteral("1.1.1.1")}; }, kWait))
            << "the connection set its own resolver";
        EXPECT_EQ(proxyOn(QStringLiteral("Wi-Fi")), c.from == InterfaceAdapterMode::PROXY);
        // The engine's process id is kept to show that the same process lives on after the cancel
        // and is gone after the confirm.
        const int engine = records.singPID;

        // Cancel: the mode stays and the engine goes on.
        settings.updateInterfaceAdapterMode(c.to);
        // A QPointer turns null when the dialog is deleted, which is what settleUntil waits for
        // after each click.
        QPointer<Layer> dialog = modeDialog();
        ASSERT_NE(dialog, nullptr);
        click(dialog, "cancelButton");
        ASSERT_TRUE(settleUntil([&] { return dialog.isNull(); }));
        EXPECT_EQ(storedMode(), before);
        EXPECT_EQ(main().vpnStatus(), ReqStatus::SUCCESS);
        EXPECT_EQ(records.singPID, engine);
        EXPECT_TRUE(alive(engine));

        // Confirm: the connection ends, then the new mode is stored.
        settings.updateInterfaceAdapterMode(c.to);
        dialog = modeDialog();
        ASSERT_NE(dialog, nullptr);
        click(dialog, "confirmButton");
        ASSERT_TRUE(settleUntil([&] { return dialog.isNull() && storedMode() == QLatin1String(c.stored); }, kWait));
        // The codes recorded since the clear must be exactly this sequence, the same one the
        // domain-rules test checks after its own disconnect.
        EXPECT_TRUE(codesAre({3, 61, 3, 41}));
        EXPECT_EQ(main().vpnStatus(), ReqStatus::INITIAL);
        // The process id is reset and no child process is left.
        EXPECT_TRUE(
            spinUntil([this] { return records.singPID == -1 && !velmorant::testing::hasChildProcesses(); }, kWait));
        EXPECT_FALSE(alive(engine));
        // The network settings are put back in the background, after the report.
        EXPECT_TRUE(spinUntil([&] { return lastWifiDnsSetting() == QStringLiteral("1.1.1.1"); }, kWait));
        // Ethernet is checked as well, so neither service keeps the proxy on once the restore is
        // done.
        for (const QString &service : {QStringLiteral("Wi-Fi"), QStringLiteral("Ethernet")})
            EXPECT_TRUE(spinUntil([&] { return !proxyOn(service); }, kWait)) << service.toStdString();
    }
    // One start per pass: the cancel never restarts the engine, so two passes give two starts.
    EXPECT_EQ(singBoxStarts().size(), 2u);
}

TEST_F(SettingsWithEngines, DomainRulesReachTheConfigurationTheEngineIsStartedWith)
{
    // The direct-domain setting is on before any rule is added.
    runTask(SharedStore::setDirectDomain(true));
    SettingsController settings;
    present(settings);
    for (const char *text : {"direct.test", "blocked.test", "192.0.2.7"})
        ASSERT_TRUE(settings.addDomainDirect(QString::fromLatin1(text)));
    // A refused text returns false and must not reach the configuration, as checked further down.
    EXPECT_FALSE(settings.addDomainDirect(QStringLiteral("refused host/path")));
    // The fields are domain, direct and block: direct.test and the address go direct, blocked.test
    // is blocked.
    settings.editDomainDirect({QStringLiteral("direct.test"), true, false});
    settings.editDomainDirect({QStringLiteral("blocked.test"), false, true});
    settings.editDomainDirect({QStringLiteral("192.0.2.7"), true, false});

    connect();
    const std::vector<Json> starts = singBoxStarts();
    ASSERT_EQ(starts.size(), 1u);
    const Json &config = starts.front();
    ASSERT_TRUE(config["route"]["rules"].is_array());

    const Json *direct = nullptr;
    const Json *blocked = nullptr;
    // A rule is taken as the direct one by its outbound and as the blocked one by its reject
    // action, each only if its domain list holds the matching name; if several qualify, the last
    // one wins.
    for (const Json &rule : config["route"]["rules"]) {
        if (rule.value("outbound", "") == "direct" && holds(rule.value("domain", Json()), "direct.test"))
            direct = &rule;
        if (rule.value("action", "") == "reject" && holds(rule.value("domain", Json()), "blocked.test"))
            blocked = &rule;
    }
    // On failure the route section is printed, to show which rules the engine did get.
    ASSERT_NE(direct, nullptr) << config["route"].dump();
    ASSERT_NE(blocked, nullptr) << config["route"].dump();
    // The address lands in the direct rule's ip_cidr, and the blocked rule, with no address, has
    // no ip_cidr at all.
    EXPECT_EQ((*direct)["ip_cidr"], Json::array({"192.0.2.7"}));
    EXPECT_FALSE(blocked->contains("ip_cidr"));
    EXPECT_FALSE(holds((*direct)["domain"], "192.0.2.7")) << "an address is no domain";
    EXPECT_FALSE(holds((*direct)["domain"], "blocked.test"));
    EXPECT_FALSE(holds((*blocked)["domain"], "direct.test"));
    EXPECT_EQ(config.dump().find("refused"), std::string::npos);
    EXPECT_EQ(config["dns"].dump().find("192.0.2.7"), std::string::npos) << "the resolver matches names only";

    // A second toggle ends the connection, and the codes show the same shutdown sequence as the
    // mode change.
    runTask(main().toggleVpn());
    EXPECT_TRUE(codesAre({3, 61, 3, 41}));
}
