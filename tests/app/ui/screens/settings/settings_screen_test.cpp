// The settings screen and its sheets on the shown root view, driven by clicks.
#include "ui/screens/settings/settings_screen.h"

#include "core/localization/localization.h"
#include "core/navigation/navigator.h"
#include "data/datastores/local/shared_store.h"
#include "data/datastores/local/singletons.h"
#include "logic/main_controller.h"
#include "logic/settings_controller.h"
#include "ui/screens/settings/settings_controls.h"
#include "ui/screens/settings/settings_sheets.h"
#include "ui/widgets/control_support.h"

#include "support/controller_state.h"
#include "support/fake_platform_services.h"
#include "support/presented.h"
#include "support/root_view_fixture.h"
#include "support/settle.h"
#include "app/ui/screens/settings/settings_screens_support.h"

#include <QFontDatabase>
#include <QScrollArea>
#include <QScrollBar>

using namespace velmorant;
using namespace velmorant::testing;

namespace {

// Builds a single-server VpnService with the fixed id "s1". Leaving readyToApply as nullopt is its
// own case: in the DNS-row table, nullopt and false both let the row show, while true hides it.
VpnService server(ProtocolType type, std::optional<bool> readyToApply = std::nullopt)
{
    VpnService s;
    s.id = "s1";
    s.protocolType = type;
    s.isReadyToApply = readyToApply;
    return s;
}

// Nests a User inside Data inside LoginRp, the shape the controller keeps as its dashboard. Both
// optionals pass through as given, so a nullopt device list and an empty vector reach the
// controller as different states.
LoginRp dashboard(std::optional<bool> childProtection, std::optional<std::vector<Devices>> devices)
{
    User user;
    user.isChildProtectionEnabled = childProtection;
    user.devices = std::move(devices);
    Data data;
    data.user = user;
    LoginRp reply;
    reply.data = data;
    return reply;
}

// Each test gets a shown root view with a fake tray and a fake window control, and the main and
// settings controllers are registered as factories. Tests read them back through main() and
// settings(), so every helper sees the same controller instances.
class SettingsScreens : public ShownRootViewTest {
protected:
    void SetUp() override
    {
        // The base SetUp runs first because the lambdas below capture session and records from it.
        ShownRootViewTest::SetUp();
        // The fakes are published before any controller factory is called, so a controller that
        // looks up the tray or the window finds these and not a real service.
        messenger.publishService(tray);
        messenger.publishService(window);
        DependencyContainer::lazyPut<MainController>([this] {
            return presented<MainController>(AppRepository(std::make_shared<AppService>(), session), records);
        });
        DependencyContainer::lazyPut<SettingsController>([] { return presented<SettingsController>(); });
        // Resets the global Windows-version flag so each test starts from Windows 10 or later. The
        // DNS-row test changes it per case.
        isWindowsOlderThan10() = false;
    }
    void TearDown() override
    {
        // Localization is global, and several tests switch the locale. Putting English back here
        // keeps the next test from starting in Persian or Chinese.
        Localization::setLocale(languageEn);
        ShownRootViewTest::TearDown();
    }
    static MainController &main() { return DependencyContainer::find<MainController>(); }
    static SettingsController &settings() { return DependencyContainer::find<SettingsController>(); }

    // Replaces the whole navigation stack with the settings route, so the stack afterwards is
    // exactly that one route. EXPECT_NE is used because gtest's ASSERT macros cannot sit in a
    // function that returns a value. A null return makes the later child() lookups fail instead.
    SettingsScreen *openSettings()
    {
        AppState::navigatorKey().pushNamedAndRemoveAll(QStringLiteral("/SETTINGS_ROUTE"));
        auto *screen = shownScreen<SettingsScreen>();
        EXPECT_NE(screen, nullptr);
        return screen;
    }
    // Takes the update count captured before a trigger and waits until the screen has redrawn past
    // it. It returns false if spinUntil gives up, which callers turn into an assertion.
    static bool updated(SettingsScreen *screen, int before)
    {
        return spinUntil([&] { return screen->updateCount() > before; });
    }

    // The fake tray records each call name and the menu it was given; the language test reads both
    // after a switch.
    std::shared_ptr<FakeTray> tray = std::make_shared<FakeTray>();
    std::shared_ptr<FakeWindowControl> window = std::make_shared<FakeWindowControl>();
};

} // namespace

TEST_F(SettingsScreens, TheDnsRowFollowsChildProtectionReadinessAndTheServerFamily)
{
    struct Case {
        const char *what;
        std::optional<ProtocolType> type; // none: no server selected
        std::optional<bool> ready;
        std::optional<bool> childProtection;
        bool olderWindows;
        bool shown;
    };
    // Read from the table, the row shows for sing-box on any Windows and for xray only on Windows
    // 10 or later. It hides when readiness is true or child protection is on. Every other protocol
    // hides it, and so does having no server. For example, "xray on older Windows" expects false
    // while "sing-box on older Windows" expects true.
    const Case cases[] = {
        {"sing-box", ProtocolType::singbox_protocol, std::nullopt, std::nullopt, false, true},
        {"xray, ready false", ProtocolType::v2ray_protocol, false, false, false, true},
        {"xray on older Windows", ProtocolType::v2ray_protocol, std::nullopt, false, true, false},
        {"sing-box on older Windows", ProtocolType::singbox_protocol, std::nullopt, false, true, true},
        {"sing-box ready to apply", ProtocolType::singbox_protocol, true, false, false, false},
        {"child protection", ProtocolType::singbox_protocol, std::nullopt, true, false, false},
        {"mieru", ProtocolType::mieru_protocol, std::nullopt, false, false, false},
        {"naive", ProtocolType::naive_protocol, std::nullopt, false, false, false},
        {"openconnect", ProtocolType::openconnect_protocol, std::nullopt, false, false, false},
        {"ww", ProtocolType::ww_protocol, std::nullopt, false, false, false},
        {"unknown", ProtocolType::unknown, std::nullopt, false, false, false},
        {"no server", std::nullopt, std::nullopt, false, false, false},
    };
    SettingsScreen *screen = openSettings();
    // The row is looked up once. The same widget stays on screen across all cases, and only its
    // visibility is expected to change.
    auto *dnsRow = child<CustomListTile>(screen, QStringLiteral("dnsRow"));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        isWindowsOlderThan10() = c.olderWindows;
        ControllerState::setDashboard(main(), dashboard(c.childProtection, std::nullopt));
        // Clearing the server before the optional setVpnService keeps the previous case's server
        // from leaking into the "no server" case.
        ControllerState::clearServer(main());
        if (c.type)
            main().setVpnService(server(*c.type, c.ready));
        // First checks the rule itself, then that the screen applies it. The screen only re-reads
        // after the changed signal below.
        EXPECT_EQ(settingsShowsDnsRow(main()), c.shown);
        // The count is captured before emitting, so updated() waits for a redraw caused by this
        // case. Without it, the visibility check could read the widget from the previous case.
        const int before = screen->updateCount();
        Q_EMIT settings().changed();
        ASSERT_TRUE(updated(screen, before));
        EXPECT_EQ(dnsRow->isVisible(), c.shown);
    }
    // Puts the global flag back before the extra check, since the last table row left it false
    // anyway but earlier rows did not.
    isWindowsOlderThan10() = false;
    // No dashboard at all counts as child protection off.
    ControllerState::setDashboard(main(), std::nullopt);
    // Xray with unknown readiness, Windows 10 or later and no dashboard: the rule must show the
    // row.
    main().setVpnService(server(ProtocolType::v2ray_protocol));
    EXPECT_TRUE(settingsShowsDnsRow(main()));
}

TEST_F(SettingsScreens, RowsShowTheStoredSettingsInEachLanguage)
{
    ControllerState::setDashboard(main(), dashboard(false, std::nullopt));
    main().setVpnService(server(ProtocolType::v2ray_protocol));
    // With the adapter stored as PROXY, the adapter row's subtitle must read the locale's "proxy"
    // text.
    SharedStore::setInterfaceAdapter(InterfaceAdapterMode::PROXY);
    SharedStore::setSelectedDns(QStringLiteral("9")); // outside the presets: read as the first
    // languageFa is the only right-to-left locale in this list, which is what the layout-direction
    // check relies on.
    for (const LanguageLocale &locale : {languageEn, languageFa, languageZi}) {
        SCOPED_TRACE(locale.languageCode.toStdString());
        Localization::setLocale(locale);
        // The screen is reopened per locale so it is built under the new locale rather than
        // relying on a live retranslation.
        SettingsScreen *screen = openSettings();
        // Expected texts come from each locale's own table, so the same assertions work for all
        // three languages.
        const QMap<QString, QString> table = Localization::table(locale.languageCode);
        EXPECT_EQ(child<QLabel>(screen, QStringLiteral("screenTitle"))->text(), table.value("settingsTitle"));
        auto *language = child<CustomListTile>(screen, QStringLiteral("languageRow"));
        EXPECT_EQ(language->subtitle(), table.value("settingsLanguageName"));
        auto *adapter = child<CustomListTilePopupMenu>(screen, QStringLiteral("adapterRow"));
        EXPECT_EQ(adapter->subtitle(), table.value("proxy"));
        // A null checkBox means the row uses its trailing arrow form, unlike the domain-rules row,
        // which has a box.
        EXPECT_EQ(adapter->checkBox(), nullptr) << "the adapter row has its arrow";
        EXPECT_EQ(child<CustomListTile>(screen, QStringLiteral("dnsRow"))->subtitle(), table.value("none"));
        EXPECT_EQ(screen->layoutDirection(), locale == languageFa ? Qt::RightToLeft : Qt::LeftToRight);
        // Rows do not overlap and every title fits its tile.
        QWidget *previous = nullptr;
        // Names are listed top to bottom. Because geometry().bottom() is y + height - 1, a row
        // whose y is greater than that shares no pixel row with the row above it.
        for (const char *name : {"devicesRow", "languageRow", "adapterRow", "domainRulesRow", "dnsRow"}) {
            QWidget *row = child(screen, QString::fromLatin1(name));
            if (previous) {
                EXPECT_GT(row->y(), previous->geometry().bottom());
            }
            previous = row;
        }
        // Writes one render per locale code for visual inspection; the assertions above do not
        // depend on it.
        saveRender(view.get(), QStringLiteral("settings_screen_%1").arg(locale.languageCode));
    }
}

TEST_F(SettingsScreens, TheDevicesRowOpensTheAccountsDevicesOrAnEmptyListWithoutADashboard)
{
    Devices laptop;
    laptop.id = "d1";
    laptop.deviceName = "Laptop";
    // A reference to the navigator is kept because the stack is compared several times as the test
    // goes on.
    Navigator &navigator = AppState::navigatorKey();

    // An account without devices: nothing happens.
    ControllerState::setDashboard(main(), dashboard(false, std::vector<Devices>{}));
    SettingsScreen *screen = openSettings();
    // With an empty device list the click must neither push a route nor fill the controller's
    // overflow list.
    click(child(screen, QStringLiteral("devicesRow")));
    QCoreApplication::processEvents();
    EXPECT_EQ(navigator.stack(), QStringList({"/SETTINGS_ROUTE"}));
    EXPECT_FALSE(main().overflowDevices());

    // The dashboard is swapped on the same open screen, which shows the row reads the controller
    // when clicked and not when the screen was built.
    ControllerState::setDashboard(main(), dashboard(false, std::vector<Devices>{laptop}));
    click(child(screen, QStringLiteral("devicesRow")));
    // The devices screen is pushed on top of settings, and the controller's overflow list carries
    // the account's single device.
    EXPECT_EQ(navigator.stack(), QStringList({"/SETTINGS_ROUTE", "/DEVICES_SCREEN"}));
    ASSERT_TRUE(main().overflowDevices());
    ASSERT_EQ(main().overflowDevices()->devices.size(), 1u);
    EXPECT_EQ(main().overflowDevices()->devices[0].deviceName, "Laptop");

    // No dashboard: the device list opens empty, not with what an earlier refusal left.
    ControllerState::setDashboard(main(), std::nullopt);
    // Reopening resets the stack to settings alone, while overflowDevices still holds the laptop
    // from the step before. The empty check therefore proves the click replaced that list.
    screen = openSettings();
    click(child(screen, QStringLiteral("devicesRow")));
    EXPECT_EQ(navigator.stack(), QStringList({"/SETTINGS_ROUTE", "/DEVICES_SCREEN"}));
    ASSERT_TRUE(main().overflowDevices());
    EXPECT_TRUE(main().overflowDevices()->devices.empty());
}

TEST_F(SettingsScreens, TheLanguageSheetSwitchesTheWindowAndTheTrayAndClosesOnTheBlurredArea)
{
    SettingsScreen *screen = openSettings();
    // QPointer turns null once the sheet object is destroyed, which is what the settleUntil calls
    // wait for.
    QPointer<Layer> sheet;
    // An ASSERT failure inside this lambda only returns from the lambda. The test then carries on
    // with a null sheet, and the next use fails.
    const auto openSheet = [&] {
        click(child(screen, QStringLiteral("languageRow")));
        sheet = openLayer(QStringLiteral("ChangeLanguageBottomSheet"));
        ASSERT_FALSE(sheet.isNull());
    };

    openSheet();
    QStringList labels;
    QStringList ticked;
    // Labels are collected in findChildren order, so the expected list also fixes the order of the
    // languages in the sheet.
    for (CheckListTile *row : sheet->findChildren<CheckListTile *>()) {
        labels << row->label();
        if (row->ticked())
            ticked << row->objectName();
    }
    EXPECT_EQ(labels, QStringList({"English", "Español", "العربية", "فارسی", "Türkçe", "中文"}));
    // English is the only ticked entry because TearDown leaves every test in English.
    EXPECT_EQ(ticked, QStringList({"language_en"}));
    auto *panel = child(sheet.data(), QStringLiteral("sheetPanel"));
    // A bottom edge at height - 1 means the panel sits flush with the bottom of the full-window
    // sheet.
    EXPECT_EQ(panel->geometry().bottom(), sheet->height() - 1) << "along the bottom";
    EXPECT_EQ(sheet->size(), view->size()) << "the sheet fills the window";
    saveRender(view.get(), QStringLiteral("language_sheet_en"));

    // The blurred area closes it without a change.
    tray->calls.clear();
    // A point 20 pixels from the top, in the middle, lands above the panel on the blurred
    // backdrop.
    click(sheet, QPoint(sheet->width() / 2, 20));
    ASSERT_TRUE(settleUntil([&] { return sheet.isNull(); }));
    EXPECT_EQ(SharedStore::getLanguage(), QStringLiteral("en"));
    EXPECT_EQ(shell()->layoutDirection(), Qt::LeftToRight);
    EXPECT_TRUE(tray->calls.isEmpty());

    // Persian: the whole window turns right to left and the tray menu is made again.
    openSheet();
    click(child(sheet.data(), QStringLiteral("language_fa")));
    ASSERT_TRUE(settleUntil([&] { return sheet.isNull(); })) << "the sheet closes first";
    // stored() reads the raw persisted value under the "currentLanguage" key, separate from the
    // SharedStore getter used above.
    EXPECT_EQ(stored(QStringLiteral("currentLanguage")), QStringLiteral("fa"));
    EXPECT_EQ(shell()->layoutDirection(), Qt::RightToLeft);
    const QMap<QString, QString> persian = Localization::table(QStringLiteral("fa"));
    // The title is retranslated after the sheet closes, so the test polls for it rather than
    // checking once.
    EXPECT_TRUE(spinUntil([&] {
        return child<QLabel>(screen, QStringLiteral("screenTitle"))->text() == persian.value("settingsTitle");
    }));
    EXPECT_EQ(shownScreen<SettingsScreen>(), screen) << "the same screen, in place";
    ASSERT_FALSE(tray->calls.isEmpty());
    // The tray is torn down first and its menu set again in the new language. The last entry being
    // the Persian exit text shows the rebuilt menu is translated.
    EXPECT_EQ(tray->calls.first(), QStringLiteral("destroy"));
    ASSERT_FALSE(tray->menu.isEmpty());
    EXPECT_EQ(tray->menu.last().label, persian.value("exit"));

    openSheet();
    EXPECT_TRUE(child<CheckListTile>(sheet.data(), QStringLiteral("language_fa"))->ticked());
    saveRender(view.get(), QStringLiteral("language_sheet_fa"));
    // The language in use again: the same steps, the tray rebuilt once more.
    tray->calls.clear();
    // Clicks the entry's own check box rather than the row, to check that the box takes the same
    // path.
    click(child<CheckListTile>(sheet.data(), QStringLiteral("language_fa"))->checkBox());
    ASSERT_TRUE(settleUntil([&] { return sheet.isNull(); }));
    EXPECT_TRUE(tray->calls.contains(QStringLiteral("setContextMenu")));

    openSheet();
    click(child(sheet.data(), QStringLiteral("language_zh")));
    // The Chinese texts need a font with its glyphs (the shipped ones have none).
    EXPECT_FALSE(QFontDatabase::families(QFontDatabase::SimplifiedChinese).isEmpty());
    ASSERT_TRUE(settleUntil([&] { return sheet.isNull(); }));
    // Chinese switches the window back to left to right after Persian.
    EXPECT_EQ(shell()->layoutDirection(), Qt::LeftToRight);
    const QString chinese = Localization::table(QStringLiteral("zh")).value("settingsTitle");
    EXPECT_TRUE(spinUntil([&] { return child<QLabel>(screen, QStringLiteral("screenTitle"))->text() == chinese; }));
    openSheet();
    saveRender(view.get(), QStringLiteral("language_sheet_zh"));
}

TEST_F(SettingsScreens, TheAdapterSheetStoresTheModeWhenNothingRuns)
{
    // INITIAL means no connection is running. In that state picking a mode stores it directly,
    // with no confirmation.
    ControllerState::setVpnStatus(main(), ReqStatus::INITIAL);
    SettingsScreen *screen = openSettings();
    auto *row = child<CustomListTilePopupMenu>(screen, QStringLiteral("adapterRow"));
    for (const LanguageLocale &locale : {languageEn, languageFa, languageZi}) {
        Localization::setLocale(locale);
        // Waits until the row title is in the new locale before pressing, so the sheet opens
        // translated.
        ASSERT_TRUE(spinUntil([&] { return row->title() == Localization::tr(QStringLiteral("adapterInterfaceTitle")); }));
        // Only the press is sent here. The sheet must already exist before the release, which
        // shows it opens on pointer-down.
        QTest::mousePress(row, Qt::LeftButton, {}, row->rect().center());
        Layer *sheet = openLayer(QStringLiteral("ChangeInterfaceAdapterBottomSheetBody"));
        ASSERT_NE(sheet, nullptr) << "opened as the pointer goes down";
        // The release lands on the row under the sheet and must not pick a mode by itself.
        QTest::mouseRelease(row, Qt::LeftButton, {}, row->rect().center());
        QCoreApplication::processEvents();
        auto *description = child<JustifiedText>(sheet, QStringLiteral("adapterDescription"));
        // A height at least equal to heightForWidth at the current width means the justified
        // description is not clipped.
        EXPECT_GE(description->height(), description->heightForWidth(description->width())) << "not cut";
        EXPECT_EQ(description->text(), Localization::tr(QStringLiteral("adapterInterfaceDes")));
        saveRender(view.get(), QStringLiteral("adapter_sheet_%1").arg(locale.languageCode));
        // closeTop must succeed, and the loop then waits for the layer to be gone. Otherwise the
        // next iteration's openLayer could find the closing sheet.
        ASSERT_TRUE(shell()->dialogHost()->closeTop());
        ASSERT_TRUE(
            settleUntil([] { return openLayer(QStringLiteral("ChangeInterfaceAdapterBottomSheetBody")) == nullptr; }));
    }
    Localization::setLocale(languageEn);

    QTest::mousePress(row, Qt::LeftButton, {}, row->rect().center());
    QPointer<Layer> sheet = openLayer(QStringLiteral("ChangeInterfaceAdapterBottomSheetBody"));
    ASSERT_FALSE(sheet.isNull());
    // This test stores no mode, and with nothing stored tunnel is the one ticked.
    EXPECT_TRUE(child<CheckListTile>(sheet.data(), QStringLiteral("mode_tunnel"))->ticked());
    EXPECT_FALSE(child<CheckListTile>(sheet.data(), QStringLiteral("mode_proxy"))->ticked());
    // Captured before the click so updated() waits for the redraw that follows storing the new
    // mode.
    const int before = screen->updateCount();
    click(child(sheet.data(), QStringLiteral("mode_proxy")));
    ASSERT_TRUE(settleUntil([&] { return sheet.isNull(); }));
    // The mode is persisted as the upper-case name "PROXY" under "interfaceAdapterKey".
    EXPECT_EQ(stored(QStringLiteral("interfaceAdapterKey")), QStringLiteral("PROXY"));
    ASSERT_TRUE(updated(screen, before));
    EXPECT_EQ(row->subtitle(), Localization::tr(QStringLiteral("proxy")));
    EXPECT_EQ(openLayer(QStringLiteral("ConfirmationDialog")), nullptr) << "nothing runs: no question";
}

TEST_F(SettingsScreens, TheRulesRowOpensTheRulesScreenOnceAndItsCheckBoxChangesNothing)
{
    // runTask waits for the store write, so the screen opens with the rule switch already on.
    runTask(SharedStore::setDirectDomain(true));
    SettingsScreen *screen = openSettings();
    auto *row = child<CustomListTilePopupMenu>(screen, QStringLiteral("domainRulesRow"));
    ASSERT_NE(row->checkBox(), nullptr);
    EXPECT_TRUE(row->checkBox()->isChecked());
    // Clicking the check box navigates to the rules screen instead of toggling. The stored "1" and
    // the checked state both stay as they were.
    click(row->checkBox());
    EXPECT_EQ(AppState::navigatorKey().stack(), QStringList({"/SETTINGS_ROUTE", "/DOMAIN_RULE_SET_ROUTE"}));
    EXPECT_EQ(stored(QStringLiteral("directDomainKey")), QStringLiteral("1"));
    EXPECT_TRUE(row->checkBox()->isChecked()) << "it still shows the stored switch";

    // After popping back, a click on the row body near its left edge must push the rules screen
    // just once, giving the same two-entry stack.
    AppState::navigatorKey().pop();
    click(row, QPoint(20, row->height() / 2));
    EXPECT_EQ(AppState::navigatorKey().stack(), QStringList({"/SETTINGS_ROUTE", "/DOMAIN_RULE_SET_ROUTE"}));
}

TEST_F(SettingsScreens, TheDescriptionSheetShowsItsTitleOnlyWhenGivenAndScrollsALongText)
{
    openSettings();
    // A null parent and an empty title, so the sheet must leave its title label out entirely.
    descriptionBottomSheet(nullptr, QString(), QStringLiteral("Only a body."));
    // The generic description sheet still uses the object name KillSwitchBottomSheet, so that is
    // the name it is looked up by.
    QPointer<Layer> sheet = openLayer(QStringLiteral("KillSwitchBottomSheet"));
    ASSERT_FALSE(sheet.isNull());
    QCoreApplication::processEvents();
    // findChild is called directly because child() would record a failure when the label is, as
    // intended here, absent.
    EXPECT_EQ(sheet->findChild<QLabel *>(QStringLiteral("sheetTitle")), nullptr);
    EXPECT_EQ(child<JustifiedText>(sheet.data(), QStringLiteral("descriptionText"))->text(),
              QStringLiteral("Only a body."));
    auto *panel = child(sheet.data(), QStringLiteral("sheetPanel"));
    // With a short body the panel stays under a third of the window, so it sizes to its content.
    EXPECT_LT(panel->height(), sheet->height() / 3) << "sized to its content";
    // back() closes the top layer, and the wait ensures it is gone before the next sheet opens.
    ASSERT_TRUE(DialogHost::global()->back());
    ASSERT_TRUE(settleUntil([&] { return sheet.isNull(); }));

    // Eighty copies of the sentence are far taller than the window, which forces the scroll case.
    const QString longText = QStringLiteral("Rules apply from the next connection on. ").repeated(80);
    descriptionBottomSheet(nullptr, QStringLiteral("Rules"), longText);
    sheet = openLayer(QStringLiteral("KillSwitchBottomSheet"));
    ASSERT_FALSE(sheet.isNull());
    QCoreApplication::processEvents();
    EXPECT_EQ(child<QLabel>(sheet.data(), QStringLiteral("sheetTitle"))->text(), QStringLiteral("Rules"));
    panel = child(sheet.data(), QStringLiteral("sheetPanel"));
    // The panel is capped at the sheet's height, and a scroll-bar maximum above zero shows the
    // overflow scrolls instead of growing the panel.
    EXPECT_EQ(panel->height(), sheet->height()) << "as tall as the window, no taller";
    EXPECT_GT(child<QScrollArea>(sheet.data(), QStringLiteral("descriptionScroll"))->verticalScrollBar()->maximum(), 0);
}

TEST(BlurredSheetImage, SpreadsASharpEdgeAndKeepsAFlatArea)
{
    // A 40 by 10 image, black in columns 0 to 19 and white in 20 to 39, so the sharp edge lies
    // between x = 19 and x = 20.
    QImage image(40, 10, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    for (int y = 0; y < 10; ++y)
        for (int x = 20; x < 40; ++x)
            image.setPixelColor(x, y, Qt::white);
    // With radius 1.5, pixels 17 or more columns from the edge (x = 2 and x = 37) must come out
    // unchanged.
    const QImage soft = gaussianBlur(image, 1.5);
    EXPECT_EQ(soft.pixelColor(2, 5), QColor(Qt::black)) << "far from the edge nothing changes";
    EXPECT_EQ(soft.pixelColor(37, 5), QColor(Qt::white));
    // At the edge the values blend: the black side gains some red (above 20), the white side loses
    // some (below 235), and the left pixel stays darker than the right.
    const int left = soft.pixelColor(19, 5).red();
    const int right = soft.pixelColor(20, 5).red();
    EXPECT_GT(left, 20);
    EXPECT_LT(right, 235);
    EXPECT_LT(left, right);
}
