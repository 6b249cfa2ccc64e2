/*
 * Tests SettingsController against the real settings store and the shown root view. The
 * domain-rule tests add, search, edit and remove rules, read them back from the box and from a
 * reopened box, and then check how the Xray and sing-box configurations carry them. The on-screen
 * tests force the connection status through ControllerState and check that an adapter-mode change
 * is stored at once when idle but only after a confirmation while a connection runs. A language
 * switch must reach the open screen, the mode dialog's button order and the tray menu, and renders
 * of each step are saved under the build directory.
 */
#include "logic/settings_controller.h"

#include "composition/app.h"
#include "core/config/box_store.h"
#include "core/localization/localization.h"
#include "core/plugin_port/v2ray/link_parser.h"
#include "core/plugin_port/v2ray/v2_config_injector.h"
#include "data/datastores/local/singletons.h"
#include "logic/main_controller.h"
#include "ui/widgets/dialog_host.h"
#include "ui/widgets/toast_layer.h"

#include "app/core/plugin_port/sing_box/sing_tag_check.h"
#include "app/core/plugin_port/v2ray/v2ray_engine_check.h"
#include "support/controller_state.h"
#include "support/presented.h"
#include "support/root_view_fixture.h"
#include "support/settle.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

using namespace velmorant;
using json::Json;
using velmorant::testing::presented;
using velmorant::testing::runTask;
using velmorant::testing::settleUntil;
using velmorant::testing::spinUntil;

namespace {

// The box's name, used to reopen it from disk in the restart test.
const QString kRulesBox = QStringLiteral("directedDomainBox");

// An absent list gives an empty QStringList, so absence and emptiness compare the same here; the
// checks that must tell them apart call domainRules() directly.
QStringList domainsOf(const std::optional<QList<DomainRule>> &rules)
{
    QStringList domains;
    for (const DomainRule &rule : rules.value_or(QList<DomainRule>()))
        domains << rule.domain;
    return domains;
}

class DomainRules : public velmorant::testing::SettingsStoreTest {
protected:
    void SetUp() override
    {
        SettingsStoreTest::SetUp();
        open();
        // Localization is started in English, so the refusal toasts can be compared with
        // tr("domainOrIp").
        runTask(Localization::ensureInitialized());
        Localization::start(languageEn, languageEn);
    }
    // Dereferences the provider's box, so it is valid only after open() in SetUp.
    Box &box() { return *LocalStorageProvider::directedDomainBox; }
    // The label texts this layer holds, in the layer's order; each refused add is expected to
    // leave one here.
    QStringList toastTexts() const
    {
        QStringList texts;
        for (QLabel *toast : toasts.toasts())
            texts << toast->text();
        return texts;
    }

    ToastLayer toasts{new QWidget};
};

} // namespace

TEST_F(DomainRules, AddTrimsRefusesWhatIsNoHostAndComparesLetterCase)
{
    SettingsController settings;
    present(settings);
    // With nothing stored, domainRules() is absent, not an empty list.
    EXPECT_FALSE(settings.domainRules()) << "an empty box lists nothing";
    QSignalSpy changes(&settings, &SettingsController::changed);

    // Eleven texts: empty, blank, an inner space, a path, a scheme, an empty label, a leading dot,
    // two prefixed match forms, "a." repeated 127 times (254 characters ending in a dot) and a
    // 64-character label, one above the 63 a DNS label allows.
    const QString refused[] = {QString(),
                               QStringLiteral("   "),
                               QStringLiteral("exa mple.test"),
                               QStringLiteral("a/b.test"),
                               QStringLiteral("https://a.test"),
                               QStringLiteral("a..test"),
                               QStringLiteral(".a.test"),
                               QStringLiteral("geosite:cn"),
                               QStringLiteral("regexp:.*"),
                               QStringLiteral("a.").repeated(127),
                               QStringLiteral("x").repeated(64) + ".test"};
    for (const QString &text : refused)
        EXPECT_FALSE(settings.addDomainDirect(text)) << text.toStdString();
    // A missing text is refused too, but without a toast: the toast count below is exactly the
    // eleven refused texts.
    EXPECT_FALSE(settings.addDomainDirect(std::nullopt));
    EXPECT_EQ(toastTexts(), QStringList(std::size(refused), Localization::tr(QStringLiteral("domainOrIp"))));
    // A refusal emits no changed signal and writes no key.
    EXPECT_EQ(changes.count(), 0);
    EXPECT_TRUE(box().keys().isEmpty()) << "a refused text is stored nowhere";
    EXPECT_FALSE(settings.domainRules());

    // Spaces and the tab are trimmed away, and the rule is stored as "Example.test" with its
    // letter case kept.
    EXPECT_TRUE(settings.addDomainDirect(QStringLiteral("  Example.test \t")));
    EXPECT_TRUE(settings.addDomainDirect(QStringLiteral("example.test"))) << "another rule: letter case counts";
    // An exact repeat returns false and emits nothing, which is why two adds give a changed count
    // of 2.
    EXPECT_FALSE(settings.addDomainDirect(QStringLiteral("Example.test")));
    EXPECT_EQ(changes.count(), 2) << "an existing domain tells nobody";
    // Both an IPv4 and an IPv6 address are accepted as rules.
    EXPECT_TRUE(settings.addDomainDirect(QStringLiteral("192.0.2.7")));
    EXPECT_TRUE(settings.addDomainDirect(QStringLiteral("2001:db8::1")));

    EXPECT_EQ(domainsOf(settings.domainRules()),
              QStringList({"Example.test", "example.test", "192.0.2.7", "2001:db8::1"}));
    // The box's keys are the domains themselves, in the same insertion order as the listed rules.
    EXPECT_EQ(box().keys(), domainsOf(settings.domainRules()));
    // A new rule is stored as JSON with both direct and block false.
    EXPECT_EQ(box().get(QStringLiteral("Example.test")),
              QStringLiteral(R"({"domain":"Example.test","direct":false,"block":false})"));
}

TEST_F(DomainRules, SearchIgnoresLetterCaseAndAnEmptyTextGivesNoResults)
{
    SettingsController settings;
    present(settings);
    for (const char *domain : {"Example.test", "example.test", "other.test"})
        settings.addDomainDirect(QString::fromLatin1(domain));
    QList<ReqStatus> told;
    // The status is recorded at every changed signal, so the order in which it moves can be
    // checked.
    QObject::connect(&settings, &SettingsController::changed, [&] { told << settings.domainSearchStatus(); });

    settings.searchDomain(QStringLiteral("EXAMPLE"));
    EXPECT_EQ(domainsOf(settings.domainSearchResults()), QStringList({"Example.test", "example.test"}));
    // One search emits twice: LOADING, then SUCCESS with the results.
    EXPECT_EQ(told, (QList<ReqStatus>{ReqStatus::LOADING, ReqStatus::SUCCESS}));

    settings.searchDomain(QStringLiteral("nowhere"));
    // A search without matches gives a present, empty list.
    ASSERT_TRUE(settings.domainSearchResults());
    EXPECT_TRUE(settings.domainSearchResults()->isEmpty());
    // An empty text clears the results to absent while the status still ends as SUCCESS.
    settings.searchDomain(QString());
    EXPECT_FALSE(settings.domainSearchResults()) << "absent, not an empty list";
    EXPECT_EQ(settings.domainSearchStatus(), ReqStatus::SUCCESS);

    settings.searchDomain(QStringLiteral("other"));
    // Adding a matching domain leaves the last results as they were until the next search.
    settings.addDomainDirect(QStringLiteral("another.test"));
    EXPECT_EQ(domainsOf(settings.domainSearchResults()), QStringList({"other.test"})) << "adding does not search";
}

TEST_F(DomainRules, EditsAndRemovalsAreStoredAndTheRulesSurviveARestart)
{
    {
        SettingsController settings;
        present(settings);
        for (const char *domain : {"a.test", "b.test", "c.test"})
            settings.addDomainDirect(QString::fromLatin1(domain));
        QSignalSpy changes(&settings, &SettingsController::changed);
        settings.editDomainDirect({QStringLiteral("a.test"), true, false});
        settings.editDomainDirect({QStringLiteral("c.test"), false, true});
        // The rule to remove is named by its domain; the remaining ones keep their order.
        settings.removeDomainDirect({QStringLiteral("b.test"), false, false});
        // One changed signal for each edit and for the removal: three calls, three signals.
        EXPECT_EQ(changes.count(), 3);
        EXPECT_EQ(settings.domainRules(), (QList<DomainRule>{{"a.test", true, false}, {"c.test", false, true}}));
        EXPECT_EQ(box().get(QStringLiteral("b.test")), std::nullopt);
    }
    // Damaged entries, as another version or a broken disk may leave them.
    box().put(QStringLiteral("bad"), QStringLiteral(R"({"domain":1})"));
    box().put(QStringLiteral("worse"), QStringLiteral("not json"));
    box().put(QStringLiteral("d.test"), DomainRule{QStringLiteral("d.test"), false, false}.toStringJson());

    // Replacing the provider's box with a fresh open makes the next controller read what is on
    // disk.
    LocalStorageProvider::directedDomainBox = Box::open(documents(), kRulesBox); // read back from disk
    SettingsController restarted;
    present(restarted);
    // "bad" (a domain that is a number) and "worse" (no JSON) are dropped, and d.test follows a
    // and c.
    EXPECT_EQ(restarted.domainRules(),
              (QList<DomainRule>{{"a.test", true, false}, {"c.test", false, true}, {"d.test", false, false}}))
        << "damaged entries are skipped, the others load in stored order";
}

TEST_F(DomainRules, TheNextConnectionCarriesTheRulesWithAddressesInTheIpFields)
{
    // Turned on before the rules are added.
    runTask(SharedStore::setDirectDomain(true));
    SettingsController settings;
    present(settings);
    for (const char *text : {"direct.test", "2001:db8::1", "192.0.2.7", "blocked.test"})
        settings.addDomainDirect(QString::fromLatin1(text));
    settings.editDomainDirect({QStringLiteral("direct.test"), true, false});
    settings.editDomainDirect({QStringLiteral("2001:db8::1"), true, false});
    settings.editDomainDirect({QStringLiteral("192.0.2.7"), false, true});
    settings.editDomainDirect({QStringLiteral("blocked.test"), false, true});

    // Xray: the domains' rule and the addresses' rule of each kind, direct first.
    Config server;
    // An Xray configuration built from a parsed vless link; the dereference expects the wrap to
    // succeed.
    server.v2rayCoreConfig = *wrapLinkModelToV2rayCore(
        parseVlessUrlToModel("vless://0b7f6a2c-1111-2222-3333-444455556666@vl.test:443?security=tls&type=tcp#r"));
    const Json xray = V2ConfigInjector::applyStyles(server, ServerFlags{}).toJson(true);
    const Json &rules = xray["routing"]["rules"];
    ASSERT_GE(rules.size(), 4u);
    // Xray gets separate rules for domains and addresses, direct before block: rules[1] holds only
    // the IPv6 address and rules[3] only 192.0.2.7.
    EXPECT_EQ(rules[0]["outboundTag"], "direct");
    EXPECT_NE(std::find(rules[0]["domain"].begin(), rules[0]["domain"].end(), "direct.test"), rules[0]["domain"].end());
    EXPECT_EQ(rules[1].dump(), R"({"type":"field","ip":["2001:db8::1"],"outboundTag":"direct","enabled":true})");
    EXPECT_EQ(rules[2]["domain"][0], "blocked.test");
    EXPECT_EQ(rules[2]["outboundTag"], "block");
    EXPECT_EQ(rules[3].dump(), R"({"type":"field","ip":["192.0.2.7"],"outboundTag":"block","enabled":true})");
    // No Xray domain list may contain the IPv4 address.
    for (const Json &rule : rules)
        EXPECT_FALSE(rule.contains("domain") && rule["domain"].dump().find("192.0.2.7") != std::string::npos);

    // sing-box: one rule of each kind matches the domains or the addresses; the resolver's rules hold names only.
    Config singServer;
    singServer.singboxCoreConfig.emplace();
    // The custom outbounds hold a proxy and a dns outbound.
    singServer.singboxCoreConfig->customOutbounds =
        R"({"outbounds":[{"type":"vless","tag":"proxy","server":"vl.test","server_port":443,"uuid":"u"},{"type":"dns","tag":"dns-out"}]})";
    const Json sing = Json::parse(*V2ConfigInjector::applySingBoxRemoteConfig(singServer, {true, false}).customOutbounds);
    EXPECT_EQ(sing["route"]["rules"][0]["ip_cidr"], Json::array({"2001:db8::1"}));
    EXPECT_EQ(sing["route"]["rules"][0]["outbound"], "direct");
    EXPECT_EQ(sing["route"]["rules"][1]["domain"][0], "blocked.test");
    EXPECT_EQ(sing["route"]["rules"][1]["ip_cidr"], Json::array({"192.0.2.7"}));
    EXPECT_EQ(sing["route"]["rules"][1]["action"], "reject");
    EXPECT_EQ(sing["dns"].dump().find("192.0.2.7"), std::string::npos);
    // Every tag the rules refer to has to be defined: the helper reports none left over.
    EXPECT_EQ(velmorant::testing::danglingSingTags(sing), std::vector<std::string>{});

    // The Xray JSON also has to pass the engine check.
    EXPECT_ENGINE_ACCEPTS(xray);
}

namespace {

class SettingsOnScreen : public velmorant::testing::ShownRootViewTest {
protected:
    void SetUp() override
    {
        ShownRootViewTest::SetUp();
        // The tray and the window are published, so a language switch reaches them and the tests
        // can read their recorded calls.
        messenger.publishService(tray);
        messenger.publishService(window);
        DependencyContainer::lazyPut<MainController>([this] {
            return presented<MainController>(AppRepository(std::make_shared<AppService>(), session), records);
        });
    }
    void TearDown() override
    {
        // Resets the locale after the language test, which changes it while it runs.
        Localization::setLocale(languageEn);
        ShownRootViewTest::TearDown();
    }

    static MainController &main() { return DependencyContainer::find<MainController>(); }
    static DialogHost *host() { return qobject_cast<App *>(AppState::globalContext())->dialogHost(); }
    // The first confirmation dialog among all layers, whatever lies on top of it.
    static Layer *openDialog()
    {
        for (Layer *layer : host()->layers())
            if (layer->objectName() == QLatin1String("ConfirmationDialog"))
                return layer;
        return nullptr;
    }
    // As in the engine tests, a failed ASSERT here only returns from the helper.
    static void click(const char *buttonName)
    {
        auto *button = openDialog()->findChild<QPushButton *>(QString::fromLatin1(buttonName));
        ASSERT_NE(button, nullptr);
        QTest::mouseClick(button, Qt::LeftButton);
    }
    QString storedMode() const { return stored(QStringLiteral("interfaceAdapterKey")); }

    std::shared_ptr<velmorant::testing::FakeTray> tray = std::make_shared<velmorant::testing::FakeTray>();
    std::shared_ptr<velmorant::testing::FakeWindowControl> window =
        std::make_shared<velmorant::testing::FakeWindowControl>();
};

} // namespace

TEST_F(SettingsOnScreen, AdapterModeIsStoredAtOnceUnlessAConnectionRunsThenAskedFirst)
{
    SettingsController settings;
    present(settings);
    // INITIAL and FAILED count as idle: the mode is stored at once and no dialog opens.
    for (ReqStatus idle : {ReqStatus::INITIAL, ReqStatus::FAILED}) {
        SharedStore::setInterfaceAdapter(InterfaceAdapterMode::TUNNEL);
        // Sets the status on the controller directly, without starting any connection.
        velmorant::testing::ControllerState::setVpnStatus(main(), idle);
        settings.updateInterfaceAdapterMode(InterfaceAdapterMode::PROXY);
        EXPECT_EQ(storedMode(), QStringLiteral("PROXY"));
        EXPECT_EQ(openDialog(), nullptr);
    }

    for (ReqStatus running : {ReqStatus::LOADING, ReqStatus::SUCCESS}) {
        SCOPED_TRACE(static_cast<int>(running));
        SharedStore::setInterfaceAdapter(InterfaceAdapterMode::TUNNEL);
        velmorant::testing::ControllerState::setVpnStatus(main(), running);
        settings.updateInterfaceAdapterMode(InterfaceAdapterMode::PROXY);
        QPointer<Layer> dialog = openDialog();
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->findChild<QLabel *>(QStringLiteral("message"))->text(),
                  QStringLiteral("Changing the Connection mode ends the current connection. Continue?"));
        EXPECT_EQ(dialog->findChild<QPushButton *>(QStringLiteral("confirmButton"))->text(),
                  QStringLiteral("DISCONNECT"));
        // While the dialog is open the stored mode stays TUNNEL.
        EXPECT_EQ(storedMode(), QStringLiteral("TUNNEL")) << "nothing before an answer";

        click("cancelButton");
        EXPECT_TRUE(settleUntil([&] { return dialog.isNull(); }));
        EXPECT_EQ(storedMode(), QStringLiteral("TUNNEL"));
        // A cancel leaves the forced status as it was.
        EXPECT_EQ(main().vpnStatus(), running);

        QSignalSpy changes(&settings, &SettingsController::changed);
        settings.updateInterfaceAdapterMode(InterfaceAdapterMode::PROXY);
        dialog = openDialog();
        click("confirmButton");
        EXPECT_TRUE(settleUntil([&] { return dialog.isNull() && storedMode() == QLatin1String("PROXY"); }));
        // A confirmed change emits exactly one changed signal.
        EXPECT_EQ(changes.count(), 1);
        // Drops every connection to changed, the spy's among them, before the next pass.
        QObject::disconnect(&settings, &SettingsController::changed, nullptr, nullptr);
    }
    // Each confirm went through the toggle, so after the last pass the forced SUCCESS has become
    // INITIAL.
    EXPECT_EQ(main().vpnStatus(), ReqStatus::INITIAL) << "the connection was stopped through the toggle";
}

TEST_F(SettingsOnScreen, ALanguageSwitchReachesTheOpenScreenTheDialogAndTheTrayMenu)
{
    const QDir renders(QStringLiteral(VELMORANT_BUILD_DIR "/renders"));
    ASSERT_TRUE(QDir().mkpath(renders.path()));
    SettingsController settings;
    present(settings);
    AppState::navigatorKey().pushNamedAndRemoveAll(QStringLiteral("/SETTINGS_ROUTE"));
    QPointer<QWidget> screen = qobject_cast<App *>(AppState::globalContext())->shownScreen();
    auto *title = screen->findChild<QLabel *>(QStringLiteral("screenTitle"));
    // With a connection counted as running, the mode change below asks, and its dialog shows the
    // language's direction.
    velmorant::testing::ControllerState::setVpnStatus(
        main(), ReqStatus::SUCCESS); // the mode change asks: its dialog shows the direction

    // Each code is paired with whether it is written right to left; English comes last, so the run
    // ends in English.
    const std::pair<const char *, bool> languages[] = {{"fa", true}, {"zh", false}, {"ar", true}, {"en", false}};
    for (const auto &[code, rtl] : languages) {
        SCOPED_TRACE(code);
        // The expected texts come from the language's own table.
        const QMap<QString, QString> table = Localization::table(QString::fromLatin1(code));
        tray->calls.clear();
        window->calls.clear();
        runTask(settings.updateLanguage(QString::fromLatin1(code)));

        EXPECT_EQ(stored(QStringLiteral("currentLanguage")), QString::fromLatin1(code));
        EXPECT_TRUE(spinUntil([&] { return title->text() == table.value(QStringLiteral("settingsTitle")); }));
        // The screen is the same widget after the switch: its labels change in place instead of
        // being rebuilt.
        EXPECT_EQ(qobject_cast<App *>(AppState::globalContext())->shownScreen(), screen.data()) << "updated in place";
        EXPECT_EQ(screen->layoutDirection(), rtl ? Qt::RightToLeft : Qt::LeftToRight);

        // The tray: the old icon goes, the new one comes with the labels of the language.
        ASSERT_EQ(tray->calls.size(), 4);
        EXPECT_EQ(tray->calls.mid(0, 2), QStringList({"destroy", "setToolTip " + appName()}));
        EXPECT_TRUE(tray->calls.at(2).endsWith(QStringLiteral("assets/images/app_icon.ico")));
        EXPECT_EQ(tray->calls.at(3), QStringLiteral("setContextMenu"));
        QStringList labels;
        for (const embedder::TrayMenuItem &item : tray->menu)
            labels << (item.separator ? QStringLiteral("-") : item.key + "=" + item.label);
        // The menu's keys, each with its translated label, separated by "-" entries.
        EXPECT_EQ(labels, QStringList({"clearCache=" + table.value("clearCache"), "-", "show=" + table.value("show"),
                                       "-", "hide=" + table.value("hide"), "-", "exit=" + table.value("exit")}));
        // Every switch also shows the window and focuses it.
        EXPECT_EQ(window->calls, QStringList({"show", "focus"}));

        ASSERT_TRUE(view->grab().toImage().save(
            renders.filePath(QStringLiteral("language_screen_%1.png").arg(QLatin1String(code)))));

        settings.updateInterfaceAdapterMode(InterfaceAdapterMode::PROXY);
        Layer *dialog = openDialog();
        ASSERT_NE(dialog, nullptr);
        // Lets the dialog's layout run before the button positions are read.
        QCoreApplication::processEvents();
        auto *confirm = dialog->findChild<QPushButton *>(QStringLiteral("confirmButton"));
        auto *cancel = dialog->findChild<QPushButton *>(QStringLiteral("cancelButton"));
        // The confirm button is to the right of the cancel button exactly when the language is
        // written right to left.
        EXPECT_EQ(confirm->x() > cancel->x(), rtl) << "the confirm button stands at the start";
        EXPECT_TRUE(dialog->findChild<QLabel *>(QStringLiteral("message"))
                        ->text()
                        .contains(table.value(QStringLiteral("adapterInterfaceTitle"))));
        const QImage shown = view->grab().toImage();
        ASSERT_TRUE(shown.save(renders.filePath(QStringLiteral("language_dialog_%1.png").arg(QLatin1String(code)))));
        click("cancelButton");
        ASSERT_TRUE(settleUntil([] { return openDialog() == nullptr; }));
    }

    // The menu's window entries act on the window.
    window->calls.clear();
    // The hide and show entries reach the window; show brings focus with it, so three calls are
    // recorded.
    tray->onMenuItem(QStringLiteral("hide"));
    tray->onMenuItem(QStringLiteral("show"));
    EXPECT_EQ(window->calls, QStringList({"hide", "show", "focus"}));

    tray->calls.clear();
    QSignalSpy changes(&settings, &SettingsController::changed);
    // An unknown code changes nothing: the stored language stays "en" from the last pass, and
    // neither the tray nor changed hears of it.
    runTask(settings.updateLanguage(QStringLiteral("xx")));
    EXPECT_EQ(stored(QStringLiteral("currentLanguage")), QStringLiteral("en"));
    EXPECT_TRUE(tray->calls.isEmpty());
    EXPECT_EQ(changes.count(), 0);
}
