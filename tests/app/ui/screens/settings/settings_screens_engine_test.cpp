// The settings screens against a running connection: the engine stand-ins
// under the sudo stand-in and the networksetup stand-in's record.
#include "ui/screens/settings/dns_screen.h"
#include "ui/screens/settings/settings_controls.h"
#include "ui/screens/settings/settings_screen.h"

#include "logic/main_controller.h"
#include "logic/settings_controller.h"

#include "support/engine_standin_fixture.h"
#include "support/presented.h"
#include "support/root_view_fixture.h"
#include "support/settle.h"
#include "app/ui/screens/settings/settings_screens_support.h"

#include <QPushButton>

using namespace velmorant;
using namespace velmorant::testing;

namespace {

// A sing-box server marked ready to apply, with one custom outbound in its core config. SetUp
// lists the same uuid string in secrets.
VpnService singBoxServer()
{
    VpnService server;
    server.id = "s-screens";
    server.protocolType = ProtocolType::singbox_protocol;
    server.isReadyToApply = true;
    server.config.singboxCoreConfig.emplace();
    server.config.singboxCoreConfig->customOutbounds =
        R"({"outbounds":[{"type":"vless","tag":"proxy","server":"203.0.113.9","server_port":443,)"
        R"("uuid":"uuid-77aa-secret"}]})";
    return server;
}

class ScreensWithEngines : public ShownRootViewOver<EngineStandinTest> {
protected:
    void SetUp() override
    {
        ShownRootViewOver::SetUp();
        secrets = {QStringLiteral("uuid-77aa-secret")};
        // Starts the connection flag false, so the first toggleVpn connects rather than
        // disconnects.
        isVpnConnected() = false;
        DependencyContainer::lazyPut<MainController>([this] {
            return presented<MainController>(AppRepository(std::make_shared<AppService>(), session), records);
        });
        DependencyContainer::lazyPut<SettingsController>([] { return presented<SettingsController>(); });
    }
    static MainController &main() { return DependencyContainer::find<MainController>(); }

    // Connects and waits until the system resolver is the one given.
    void connect(const QString &resolver)
    {
        main().setVpnService(singBoxServer());
        runTask(main().toggleVpn());
        ASSERT_TRUE(
            spinUntil([this] { return main().vpnStatus() == ReqStatus::SUCCESS && records.singPID != -1; }, kWait));
        for (const QString &service : {QStringLiteral("Wi-Fi"), QStringLiteral("Ethernet")})
            ASSERT_TRUE(spinUntil([&] { return tools.dnsServers(service) == QStringList{resolver}; }, kWait))
                << service.toStdString() << ": " << tools.dnsServers(service).join(',').toStdString();
    }
    void disconnect()
    {
        // The second toggle disconnects. codesAre checks the reported code sequence, and the codes
        // are then cleared so a later disconnect is checked against an empty list.
        runTask(main().toggleVpn());
        ASSERT_TRUE(codesAre({3, 61, 3, 41}));
        codes.clear();
        // The saved resolver comes back in the background, after the report.
        ASSERT_TRUE(spinUntil([&] { return wifiDns() == QStringList{QStringLiteral("1.1.1.1")}; }, kWait));
    }
    QStringList wifiDns() const { return tools.dnsServers(QStringLiteral("Wi-Fi")); }
    // The networksetup calls that change a setting ("-setdnsservers", "-setsocksfirewallproxy", ...).
    std::size_t networkChanges() const
    {
        std::size_t changes = 0;
        for (const QStringList &call : tools.callsOf(QStringLiteral("networksetup")))
            if (call.size() > 1 && call[1].startsWith(QLatin1String("-set")))
                ++changes;
        return changes;
    }
    // The adapter question, above what else the toggle asked.
    static Layer *modeQuestion()
    {
        Layer *dialog = openLayer(QStringLiteral("ConfirmationDialog"));
        auto *message = dialog ? dialog->findChild<QLabel *>(QStringLiteral("message")) : nullptr;
        return message && message->text().contains(Localization::tr(QStringLiteral("adapterInterfaceTitle"))) ? dialog
                                                                                                              : nullptr;
    }
    // Opens the adapter sheet with a full press and release on the row, then clicks the mode row
    // named by the caller.
    void chooseMode(SettingsScreen *screen, const char *row)
    {
        auto *adapter = child<CustomListTilePopupMenu>(screen, QStringLiteral("adapterRow"));
        QTest::mousePress(adapter, Qt::LeftButton, {}, adapter->rect().center());
        QTest::mouseRelease(adapter, Qt::LeftButton, {}, adapter->rect().center());
        Layer *sheet = openLayer(QStringLiteral("ChangeInterfaceAdapterBottomSheetBody"));
        ASSERT_NE(sheet, nullptr);
        click(child(sheet, QString::fromLatin1(row)));
    }
};

} // namespace

TEST_F(ScreensWithEngines, TheAdapterSheetAsksWhileConnectedCancelKeepsAndConfirmStops)
{
    SharedStore::setInterfaceAdapter(InterfaceAdapterMode::TUNNEL);
    connect(QStringLiteral("8.8.8.8"));
    // The engine's process id is kept so the test can check later that cancelling leaves it
    // running and confirming ends it.
    const int engine = records.singPID;
    AppState::navigatorKey().pushNamedAndRemoveAll(QStringLiteral("/SETTINGS_ROUTE"));
    auto *screen = shownScreen<SettingsScreen>();

    // The mode already set still asks.
    chooseMode(screen, "mode_tunnel");
    QPointer<Layer> question = modeQuestion();
    ASSERT_FALSE(question.isNull());
    click(question->findChild<QPushButton *>(QStringLiteral("cancelButton")));
    ASSERT_TRUE(settleUntil([&] { return question.isNull(); }));
    // After cancel the stored mode, the connection status and the engine process are all
    // unchanged.
    EXPECT_EQ(stored(QStringLiteral("interfaceAdapterKey")), QStringLiteral("TUNNEL"));
    EXPECT_EQ(main().vpnStatus(), ReqStatus::SUCCESS);
    EXPECT_TRUE(alive(engine));

    chooseMode(screen, "mode_proxy");
    question = modeQuestion();
    ASSERT_FALSE(question.isNull());
    // Confirming stops the connection with the same code sequence as a disconnect, then stores
    // PROXY. The wait is on the stored value, which may arrive after the stop.
    click(question->findChild<QPushButton *>(QStringLiteral("confirmButton")));
    ASSERT_TRUE(
        settleUntil([&] { return stored(QStringLiteral("interfaceAdapterKey")) == QLatin1String("PROXY"); }, kWait));
    EXPECT_TRUE(codesAre({3, 61, 3, 41}));
    EXPECT_EQ(main().vpnStatus(), ReqStatus::INITIAL);
    // The recorded id resets to -1, and no child process may remain once the engine is stopped.
    EXPECT_TRUE(spinUntil([this] { return records.singPID == -1 && !hasChildProcesses(); }, kWait));
    EXPECT_FALSE(alive(engine));
    auto *row = child<CustomListTilePopupMenu>(screen, QStringLiteral("adapterRow"));
    EXPECT_TRUE(spinUntil([&] { return row->subtitle() == Localization::tr(QStringLiteral("proxy")); }));
}

TEST_F(ScreensWithEngines, ADnsChoiceWhileConnectedTouchesNoSystemSettingAndAppliesAtTheNextConnection)
{
    connect(QStringLiteral("8.8.8.8")); // the first preset's resolver
    const int engine = records.singPID;
    // Baselines for system-setting changes and sing-box starts, taken while connected, so the DNS
    // choice can be shown to change neither.
    const std::size_t changesBefore = networkChanges();
    const std::size_t startsBefore = singBoxStarts().size();

    AppState::navigatorKey().pushNamedAndRemoveAll(QStringLiteral("/DNS_SCREEN_ROUTE"));
    // Picking the second preset row stores "2" immediately.
    click(child(shownScreen<DnsScreen>(), QStringLiteral("dnsRow2")));
    EXPECT_EQ(stored(QStringLiteral("selectedDnsKey")), QStringLiteral("2"));
    QCoreApplication::processEvents();
    // The DNS choice changes no system setting, starts no new engine and keeps the running engine
    // and the connection as they were.
    EXPECT_EQ(networkChanges(), changesBefore) << "no system setting touched";
    EXPECT_EQ(wifiDns(), QStringList({QStringLiteral("8.8.8.8")}));
    EXPECT_EQ(singBoxStarts().size(), startsBefore);
    EXPECT_EQ(records.singPID, engine);
    EXPECT_EQ(main().vpnStatus(), ReqStatus::SUCCESS);

    // Only after a disconnect and a fresh connect does the system resolver become the one for the
    // newly stored preset.
    disconnect();
    connect(QStringLiteral("1.1.1.3")); // the new preset, from the next connection on
    disconnect();
}
