// The DNS, domain rules, kill-switch and per-app screens on the shown root
// view, driven by clicks and keys.
#include "ui/screens/settings/dns_screen.h"
#include "ui/screens/settings/domain_rule_set_screen.h"
#include "ui/screens/settings/kill_switch_screen.h"
#include "ui/screens/settings/settings_screen.h"

#include "core/config/box_store.h"
#include "core/localization/localization.h"
#include "core/navigation/navigator.h"
#include "core/plugin_port/dns_presets.h"
#include "data/datastores/local/shared_store.h"
#include "data/datastores/local/singletons.h"
#include "logic/main_controller.h"
#include "logic/settings_controller.h"
#include "ui/screens/settings/settings_controls.h"
#include "ui/widgets/app_buttons.h"
#include "ui/widgets/app_text_field.h"

#include "support/presented.h"
#include "support/root_view_fixture.h"
#include "support/settle.h"
#include "app/ui/screens/settings/settings_screens_support.h"

#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>

using namespace velmorant;
using namespace velmorant::testing;

namespace {

// Fixture for the rule screens: it registers the two controllers with the dependency container,
// and its helpers open a route as the whole navigator stack, read the shown cards and drive the
// add dialog and search field the way a user would.
class RuleScreens : public ShownRootViewTest {
protected:
    void SetUp() override
    {
        // The base SetUp runs first; the MainController factory captures this and reads session
        // and records only when the controller is first found.
        ShownRootViewTest::SetUp();
        DependencyContainer::lazyPut<MainController>([this] {
            return presented<MainController>(AppRepository(std::make_shared<AppService>(), session), records);
        });
        DependencyContainer::lazyPut<SettingsController>([] { return presented<SettingsController>(); });
    }
    void TearDown() override
    {
        // The locale is static state that outlives a test; several tests loop through to
        // languageZi, so it is put back to English before the base tears down.
        Localization::setLocale(languageEn);
        ShownRootViewTest::TearDown();
    }
    static MainController &main() { return DependencyContainer::find<MainController>(); }
    static SettingsController &settings() { return DependencyContainer::find<SettingsController>(); }
    // Dereferences the static box pointer without a check, so local storage must already be set up
    // by the base fixture; the domain tests read keys and stored JSON text straight from it.
    static Box &box() { return *LocalStorageProvider::directedDomainBox; }

    template <class Screen>
    static Screen *open(const char *route)
    {
        // Replacing the whole stack means each call builds a fresh screen, which the locale loops
        // rely on to see the new language and which makes a later visit start from stored state.
        AppState::navigatorKey().pushNamedAndRemoveAll(QString::fromLatin1(route));
        auto *screen = shownScreen<Screen>();
        // EXPECT rather than ASSERT, because gtest's ASSERT macros need a void function; the route
        // is streamed into the failure message.
        EXPECT_NE(screen, nullptr) << route;
        return screen;
    }
    static bool updated(AppScreen *screen, int before)
    {
        return spinUntil([&] { return screen->updateCount() > before; });
    }
    // Reads the domain of every card in display order, so a filtered search shows fewer entries
    // and rebuilt() can compare whole lists.
    static QStringList shownDomains(DomainRuleSetScreen *screen)
    {
        QStringList domains;
        for (DomainRuleCard *card : screen->cards())
            domains << card->rule().domain;
        return domains;
    }
    // Types into the add dialog, then saves with the button or Enter.
    static void addThroughDialog(DomainRuleSetScreen *screen, const QString &text, bool withEnter = false)
    {
        // The add button opens a layer named DomainDialog, which the next line looks up among the
        // open layers.
        click(screen->addButton());
        Layer *dialog = openLayer(QStringLiteral("DomainDialog"));
        // An ASSERT failing inside this helper returns only from the helper; the calling test
        // carries on.
        ASSERT_NE(dialog, nullptr);
        auto *field = dialog->findChild<AppTextField *>(QStringLiteral("domainField"));
        ASSERT_NE(field, nullptr);
        QTest::keyClicks(field->editor(), text);
        // Enter submits from the field itself; the domain test shows that on invalid text this
        // path leaves the dialog open while the save button closes it.
        if (withEnter)
            QTest::keyClick(field->editor(), Qt::Key_Return);
        else
            click(dialog->findChild<QPushButton *>(QStringLiteral("saveButton")));
    }
    static void typeSearch(DomainRuleSetScreen *screen, const QString &text)
    {
        QLineEdit *editor = child<AppTextField>(screen, QStringLiteral("searchField"))->editor();
        // Selecting everything first makes the typed text replace the old query instead of adding
        // to it.
        editor->selectAll();
        // keyClicks with an empty string types nothing, so clearing is done with one Backspace
        // over the selection.
        if (text.isEmpty())
            QTest::keyClick(editor, Qt::Key_Backspace);
        else
            QTest::keyClicks(editor, text);
    }
    static bool rebuilt(DomainRuleSetScreen *screen, const QStringList &domains)
    {
        // The list is rebuilt after events rather than at once, so the check spins until the shown
        // domains equal the wanted ones in order.
        return spinUntil([&] { return shownDomains(screen) == domains; });
    }
};

} // namespace

TEST_F(RuleScreens, TheDnsScreenTicksTheStoredPresetAndAChoiceIsStoredAndAnnounced)
{
    // Each pass opens the screen again, so it is built in the locale just set.
    for (const LanguageLocale &locale : {languageEn, languageFa, languageZi}) {
        Localization::setLocale(locale);
        DnsScreen *screen = open<DnsScreen>("/DNS_SCREEN_ROUTE");
        // The expected labels come from the locale's own table, in row order: none, blockMalware,
        // blockAdultContent; rows 0, 1, 2 store the keys "0", "1", "2".
        const QMap<QString, QString> table = Localization::table(locale.languageCode);
        QStringList labels;
        for (DnsCheckTile *tile : screen->rows())
            labels << tile->label();
        EXPECT_EQ(labels,
                  QStringList({table.value("none"), table.value("blockMalware"), table.value("blockAdultContent")}));
        // The card is the rows' block: three equal rows, each label whole.
        auto *block = child(screen, QStringLiteral("dnsRows"));
        // The parent being exactly as tall as the block means the card adds no space around the
        // rows.
        EXPECT_EQ(block->parentWidget()->height(), block->height());
        for (DnsCheckTile *tile : screen->rows()) {
            EXPECT_EQ(tile->shownLabel(), tile->label());
            // One pixel of slack allows for rounding: a block 151 high gives 50.33, so rows of 50
            // or 51 pass.
            EXPECT_NEAR(tile->parentWidget()->height(), block->height() / 3.0, 1.0);
        }
        saveRender(view.get(), QStringLiteral("dns_screen_%1").arg(locale.languageCode));
    }
    Localization::setLocale(languageEn);

    // Collects each row's tick in row order, so {true, false, false} means only the first row is
    // ticked.
    const auto ticks = [](DnsScreen *screen) {
        QList<bool> ticked;
        for (DnsCheckTile *tile : screen->rows())
            ticked << tile->ticked();
        return ticked;
    };
    DnsScreen *screen = open<DnsScreen>("/DNS_SCREEN_ROUTE");
    EXPECT_EQ(ticks(screen), QList<bool>({true, false, false})) << "nothing stored: none";

    // The spies are made just before the click, so they count only the emissions that follow it.
    QSignalSpy mainChanges(&main(), &MainController::changed);
    QSignalSpy settingsChanges(&settings(), &SettingsController::changed);
    click(child(screen, QStringLiteral("dnsRow2")));
    EXPECT_EQ(stored(QStringLiteral("selectedDnsKey")), QStringLiteral("2"));
    EXPECT_EQ(currentDnsSelection(), QStringLiteral("2")) << "the engines read the choice";
    EXPECT_EQ(ticks(screen), QList<bool>({false, false, true})) << "the tick moves at once";
    // One click announces exactly once on each controller.
    EXPECT_EQ(mainChanges.count(), 1);
    EXPECT_EQ(settingsChanges.count(), 1);

    // The check box of the ticked row chooses it again rather than clearing it.
    click(screen->rows().at(2)->checkBox());
    EXPECT_EQ(ticks(screen), QList<bool>({false, false, true}));
    EXPECT_EQ(stored(QStringLiteral("selectedDnsKey")), QStringLiteral("2"));
    // Choosing the ticked row again still announces on MainController, so the count rises to 2
    // while the stored value stays "2".
    EXPECT_EQ(mainChanges.count(), 2);
    click(screen->rows().at(1)->checkBox());
    EXPECT_EQ(stored(QStringLiteral("selectedDnsKey")), QStringLiteral("1"));
    EXPECT_EQ(ticks(screen), QList<bool>({false, true, false}));

    // The settings screen's row shows the new name.
    VpnService server;
    // A sing-box service is set on MainController before Settings is opened, so the settings
    // screen is built with it.
    server.protocolType = ProtocolType::singbox_protocol;
    main().setVpnService(server);
    SettingsScreen *settingsScreen = open<SettingsScreen>("/SETTINGS_ROUTE");
    // pushNamed stacks the DNS screen on top, so settingsScreen stays alive underneath and its row
    // can still be read.
    AppState::navigatorKey().pushNamed(QStringLiteral("/DNS_SCREEN_ROUTE"));
    click(child(shownScreen<DnsScreen>(), QStringLiteral("dnsRow0")));
    auto *dnsRow = child<CustomListTile>(settingsScreen, QStringLiteral("dnsRow"));
    // The row's subtitle updates after events, so the check spins until it shows the translated
    // name of preset 0.
    EXPECT_TRUE(spinUntil([&] { return dnsRow->subtitle() == Localization::tr(QStringLiteral("none")); }));

    // A stored value outside the presets reads as the first.
    SharedStore::setSelectedDns(QStringLiteral("5"));
    EXPECT_EQ(ticks(open<DnsScreen>("/DNS_SCREEN_ROUTE")), QList<bool>({true, false, false}));
}

TEST_F(RuleScreens, DomainsAreAddedThroughTheDialogCheckedTrimmedAndNeverTwice)
{
    auto *screen = open<DomainRuleSetScreen>("/DOMAIN_RULE_SET_ROUTE");
    // The full IPv6 form is 8 groups of 4 digits plus 7 colons, 39 characters.
    const QString ipv6 = QStringLiteral("2001:0db8:85a3:0000:0000:8a2e:0370:7334");
    // 48 letters plus ".example.com" (12) make 60 characters.
    const QString host60 = QString(48, QLatin1Char('a')) + QStringLiteral(".example.com");
    ASSERT_EQ(ipv6.size(), 39);
    ASSERT_EQ(host60.size(), 60);
    // Six inputs give five rules: " example.com " is trimmed, the second "example.com" is dropped
    // as a duplicate, and "Example.com" is kept because matching is exact and case counts.
    for (const QString &text : {QStringLiteral(" example.com "), ipv6, host60, QStringLiteral("192.0.2.1"),
                                QStringLiteral("example.com"), QStringLiteral("Example.com")})
        addThroughDialog(screen, text);
    const QStringList expected = {"example.com", ipv6, host60, "192.0.2.1", "Example.com"};
    ASSERT_TRUE(rebuilt(screen, expected)) << shownDomains(screen).join(',').toStdString();
    // The box keys come back in insertion order, the same order as the cards.
    EXPECT_EQ(box().keys(), expected) << "stored trimmed, one rule per exact domain";
    EXPECT_EQ(box().get(QStringLiteral("example.com")),
              QStringLiteral(R"({"domain":"example.com","direct":false,"block":false})"));
    // The dropped duplicate raises no toast.
    EXPECT_TRUE(toastTexts().isEmpty());
    EXPECT_EQ(openLayer(QStringLiteral("DomainDialog")), nullptr) << "save closes the dialog";

    // Not a host or address: the toast, nothing stored. From the field the
    // dialog stays; from "save" it closes. Nothing typed counts as invalid.
    addThroughDialog(screen, QStringLiteral("not a host/path"), true);
    EXPECT_NE(openLayer(QStringLiteral("DomainDialog")), nullptr);
    // The Enter path left the invalid dialog open, so it is closed here before the next add opens
    // a fresh one.
    ASSERT_TRUE(shell()->dialogHost()->closeTop());
    addThroughDialog(screen, QStringLiteral("https://x.test"));
    addThroughDialog(screen, QString());
    EXPECT_TRUE(settleUntil([] { return openLayer(QStringLiteral("DomainDialog")) == nullptr; }));
    EXPECT_EQ(toastTexts(), QStringList(3, Localization::tr(QStringLiteral("domainOrIp"))));
    EXPECT_EQ(box().keys(), expected);

    // 22 characters are plain text, 23 scroll sideways.
    const QString short22 = QStringLiteral("abcdefghijklmnop.co.uk");
    const QString long23 = QStringLiteral("abcdefghijklmnopq.co.uk");
    ASSERT_EQ(short22.size(), 22);
    ASSERT_EQ(long23.size(), 23);
    // Adding through the controller appends after the five rules above, so these land at card
    // indices 5 and 6.
    settings().addDomainDirect(short22);
    settings().addDomainDirect(long23);
    ASSERT_TRUE(rebuilt(screen, expected + QStringList{short22, long23}));
    const QList<DomainRuleCard *> cards = screen->cards();
    // qobject_cast yields null when the widget is not that class, so the ASSERT checks which kind
    // was chosen by length.
    auto *plain = qobject_cast<ElidedText *>(cards.at(5)->domainText());
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->shownText(), short22) << "shown whole";
    auto *marquee = qobject_cast<MarqueeText *>(cards.at(6)->domainText());
    ASSERT_NE(marquee, nullptr);
    // The scrolling text keeps a fixed 174 by 20 box whatever the domain's length.
    EXPECT_EQ(marquee->size(), QSize(174, 20));
    // Both kinds start the same distance from the card's edge.
    EXPECT_EQ(marquee->mapTo(cards.at(6), QPoint(0, 0)).x(), plain->mapTo(cards.at(5), QPoint(0, 0)).x());
    // The offset grows over time, so the check spins until it moves past zero.
    EXPECT_TRUE(spinUntil([&] { return marquee->offset() > 0; })) << "it moves";
    // Every card fits the list's width: nothing is pushed out sideways.
    for (DomainRuleCard *card : cards)
        EXPECT_LE(card->width(), screen->scrollController()->viewport()->width());
}

TEST_F(RuleScreens, BlockAndDirectExcludeEachOtherAndSearchAndDeleteWorkOnTheRules)
{
    for (const char *domain : {"ads.example.com", "cdn.example.org", "Mail.Example.com"})
        settings().addDomainDirect(QString::fromLatin1(domain));
    // The third DomainRule field is block, so ads.example.com starts as a Block rule.
    settings().editDomainDirect({QStringLiteral("ads.example.com"), false, true});
    auto *screen = open<DomainRuleSetScreen>("/DOMAIN_RULE_SET_ROUTE");
    ASSERT_EQ(screen->cards().size(), 3);

    // Direct on a Block rule clears Block; the stored text keeps its key order.
    click(screen->cards().at(0)->directBox());
    EXPECT_EQ(box().get(QStringLiteral("ads.example.com")),
              QStringLiteral(R"({"domain":"ads.example.com","direct":true,"block":false})"));
    // The stored text changes at once, but the card's boxes are redrawn later, so this waits.
    ASSERT_TRUE(spinUntil([&] { return !screen->cards().at(0)->blockBox()->isChecked(); }));
    EXPECT_TRUE(screen->cards().at(0)->directBox()->isChecked());
    // Unticking leaves both off; the rule stays.
    click(screen->cards().at(0)->directBox());
    EXPECT_EQ(box().get(QStringLiteral("ads.example.com")),
              QStringLiteral(R"({"domain":"ads.example.com","direct":false,"block":false})"));
    // The rule with both flags off is still one of three rules.
    EXPECT_EQ(settings().domainRules()->size(), 3);

    // Upper case finds lower case; marking in a search result marks the rule.
    typeSearch(screen, QStringLiteral("EXAMPLE.COM"));
    ASSERT_TRUE(rebuilt(screen, {"ads.example.com", "Mail.Example.com"}));
    // Card 1 of the filtered list is Mail.Example.com, which is index 2 in the full rule list.
    click(screen->cards().at(1)->blockBox());
    EXPECT_EQ(settings().domainRules()->at(2), (DomainRule{QStringLiteral("Mail.Example.com"), false, true}));
    ASSERT_TRUE(spinUntil([&] { return screen->cards().at(1)->blockBox()->isChecked(); }))
        << "the search result shows the change";

    // Nothing found: the message; cleared: the whole list again.
    typeSearch(screen, QStringLiteral("nowhere"));
    auto *nothing = child<QLabel>(screen, QStringLiteral("noDomainExist"));
    ASSERT_TRUE(spinUntil([&] { return nothing->isVisible(); }));
    EXPECT_EQ(nothing->text(), Localization::tr(QStringLiteral("noDomainExist")));
    EXPECT_EQ(nothing->font().weight(), 800);
    typeSearch(screen, QString());
    ASSERT_TRUE(rebuilt(screen, {"ads.example.com", "cdn.example.org", "Mail.Example.com"}));
    EXPECT_FALSE(nothing->isVisible());

    // Deleting in a search result removes the row at once and the rule everywhere.
    typeSearch(screen, QStringLiteral("cdn"));
    ASSERT_TRUE(rebuilt(screen, {"cdn.example.org"}));
    // After deleting the only hit, the "cdn" search is run over what is left, finds nothing, and
    // so the message appears.
    click(screen->cards().at(0)->deleteButton());
    ASSERT_TRUE(spinUntil([&] { return nothing->isVisible(); })) << "the search over what is left";
    // get returns an empty optional once the key is gone from the box.
    EXPECT_EQ(box().get(QStringLiteral("cdn.example.org")), std::nullopt);
    // A new visit: empty search field, the full list.
    screen = open<DomainRuleSetScreen>("/DOMAIN_RULE_SET_ROUTE");
    EXPECT_TRUE(child<AppTextField>(screen, QStringLiteral("searchField"))->text().isEmpty());
    EXPECT_EQ(shownDomains(screen), QStringList({"ads.example.com", "Mail.Example.com"}));

    // Deleting the last rules: an empty list without the message.
    click(screen->cards().at(0)->deleteButton());
    ASSERT_TRUE(rebuilt(screen, {"Mail.Example.com"}));
    click(screen->cards().at(0)->deleteButton());
    ASSERT_TRUE(rebuilt(screen, {}));
    // The message belongs only to a search with no hits; an empty rule list shows none.
    EXPECT_FALSE(child<QLabel>(screen, QStringLiteral("noDomainExist"))->isVisible());
    EXPECT_TRUE(box().keys().isEmpty());
}

TEST_F(RuleScreens, TheRulesSwitchIsStoredAndShownOnTheSettingsRow)
{
    auto *settingsScreen = open<SettingsScreen>("/SETTINGS_ROUTE");
    // Pushing on top keeps the settings screen alive so its row can be checked after the toggle.
    AppState::navigatorKey().pushNamed(QStringLiteral("/DOMAIN_RULE_SET_ROUTE"));
    auto *screen = shownScreen<DomainRuleSetScreen>();
    auto *toggle = child<SmallSwitch>(screen, QStringLiteral("rulesSwitch"));
    EXPECT_FALSE(toggle->isChecked());
    click(toggle);
    EXPECT_TRUE(spinUntil([&] { return stored(QStringLiteral("directDomainKey")) == QLatin1String("1"); }));
    auto *row = child<CustomListTilePopupMenu>(settingsScreen, QStringLiteral("domainRulesRow"));
    // The settings row follows the stored value after events, hence the spin.
    EXPECT_TRUE(spinUntil([&] { return row->checkBox()->isChecked(); }));
    // With the switch off rules are still added and kept.
    click(toggle);
    EXPECT_TRUE(spinUntil([&] { return stored(QStringLiteral("directDomainKey")) == QLatin1String("0"); }));
    // The dialog adds rules whatever the switch says.
    addThroughDialog(screen, QStringLiteral("kept.test"));
    EXPECT_EQ(box().keys(), QStringList({"kept.test"}));
    EXPECT_TRUE(spinUntil([&] { return !row->checkBox()->isChecked(); }));
}

TEST_F(RuleScreens, TheAddButtonStepsAsideWhileTheListScrollsTowardsItsEnd)
{
    // Twelve rules make the list taller than its view, which the scroll range check below depends
    // on.
    for (int i = 0; i < 12; ++i)
        settings().addDomainDirect(QStringLiteral("host%1.example.com").arg(i));
    auto *screen = open<DomainRuleSetScreen>("/DOMAIN_RULE_SET_ROUTE");
    CustomTab *add = screen->addButton();
    QScrollBar *bar = screen->scrollController()->verticalScrollBar();
    ASSERT_TRUE(spinUntil([&] { return bar->maximum() > 0; }));
    EXPECT_TRUE(add->isVisible());

    // The button hides at once on a move towards the end; no spin is needed.
    QTest::keyClick(bar, Qt::Key_PageDown);
    EXPECT_FALSE(add->isVisible()) << "towards the end: hidden";
    QTest::keyClick(bar, Qt::Key_PageUp);
    EXPECT_TRUE(add->isVisible()) << "towards the start: back";
    QTest::keyClick(bar, Qt::Key_PageDown);
    EXPECT_FALSE(add->isVisible());
    // After the last PageDown the button returns by itself once scrolling stops, so this one
    // spins.
    EXPECT_TRUE(spinUntil([&] { return add->isVisible(); })) << "back once the scrolling rests";

    // A change of the rules keeps the place and the button.
    const int place = bar->value();
    // Card 11 is host11.example.com, the last rule, reached by the scrolling above.
    click(screen->cards().at(11)->blockBox());
    ASSERT_TRUE(spinUntil([&] { return screen->cards().at(11)->blockBox()->isChecked(); }));
    EXPECT_EQ(bar->value(), place);
    EXPECT_TRUE(add->isVisible());

    // A long domain and a Direct rule are added so each locale's render shows both cases.
    settings().addDomainDirect(QStringLiteral("a-rather-long-subdomain.example.com"));
    settings().editDomainDirect({QStringLiteral("host1.example.com"), true, false});
    for (const LanguageLocale &locale : {languageEn, languageFa, languageZi}) {
        Localization::setLocale(locale);
        screen = open<DomainRuleSetScreen>("/DOMAIN_RULE_SET_ROUTE");
        // The button sits in the left half only for languageFa; in the other two locales it is in
        // the right half.
        EXPECT_EQ(screen->addButton()->x() < screen->width() / 2, locale == languageFa) << "at the reading end";
        for (DomainRuleCard *card : screen->cards())
            EXPECT_LE(card->width(), screen->scrollController()->viewport()->width());
        saveRender(view.get(), QStringLiteral("domain_rules_%1").arg(locale.languageCode));
        click(child(screen, QStringLiteral("helpButton")));
        // The rules help reuses the layer named KillSwitchBottomSheet, told apart by its title.
        Layer *help = openLayer(QStringLiteral("KillSwitchBottomSheet"));
        ASSERT_NE(help, nullptr);
        EXPECT_EQ(child<QLabel>(help, QStringLiteral("sheetTitle"))->text(), Localization::tr(QStringLiteral("rules")));
        // Pending events are run so the sheet is laid out before its heights are measured.
        QCoreApplication::processEvents();
        auto *helpScroll = child<QScrollArea>(help, QStringLiteral("descriptionScroll"));
        EXPECT_LT(child(help, QStringLiteral("sheetPanel"))->height(), help->height());
        // A scroll maximum of 0 means the description fits without scrolling.
        EXPECT_EQ(helpScroll->verticalScrollBar()->maximum(), 0) << "room enough: nothing scrolls or is cut";
        saveRender(view.get(), QStringLiteral("rules_help_%1").arg(locale.languageCode));
        // Closing the sheet lets the next pass's openLayer find the new one rather than this one.
        ASSERT_TRUE(shell()->dialogHost()->closeTop());
    }
}

TEST_F(RuleScreens, TheKillSwitchButtonShowsNothingAndChangesNothing)
{
    for (const LanguageLocale &locale : {languageEn, languageFa, languageZi}) {
        Localization::setLocale(locale);
        auto *screen = open<KillSwitchAndroidScreen>("/KILL_SWITCH_ROUTE");
        EXPECT_EQ(child<QLabel>(screen, QStringLiteral("screenTitle"))->text(),
                  Localization::tr(QStringLiteral("settingsKillSwitch")));
        saveRender(view.get(), QStringLiteral("kill_switch_%1").arg(locale.languageCode));
    }
    Localization::setLocale(languageEn);
    auto *screen = open<KillSwitchAndroidScreen>("/KILL_SWITCH_ROUTE");
    // The preferences are copied before the click so any write it makes would show in the
    // comparison.
    const std::map<QString, QString> before = prefs->values;
    click(child(screen, QStringLiteral("openSettingsButton")));
    // settledCalls counts the finished platform calls; exactly one means the click's call has come
    // back.
    EXPECT_TRUE(spinUntil([&] { return screen->settledCalls() == 1; })) << "the platform's refusal arrived";
    QCoreApplication::processEvents();
    EXPECT_TRUE(toastTexts().isEmpty());
    EXPECT_TRUE(shell()->dialogHost()->layers().empty());
    EXPECT_EQ(prefs->values, before);
    // The stack still holds only the kill switch route, so the refusal led to no navigation.
    EXPECT_EQ(AppState::navigatorKey().stack(), QStringList({"/KILL_SWITCH_ROUTE"}));

    click(child(screen, QStringLiteral("helpButton")));
    Layer *help = openLayer(QStringLiteral("KillSwitchBottomSheet"));
    ASSERT_NE(help, nullptr);
    // The help sheet shows the translated description for this screen.
    EXPECT_EQ(child<JustifiedText>(help, QStringLiteral("descriptionText"))->text(),
              Localization::tr(QStringLiteral("kill_switch_android_bottom_des")));
    saveRender(view.get(), QStringLiteral("kill_switch_help_en"));
}

TEST_F(RuleScreens, ThePerAppSwitchIsStoredAndShownAgainOnTheNextVisit)
{
    for (const LanguageLocale &locale : {languageEn, languageFa, languageZi}) {
        Localization::setLocale(locale);
        open<PerAppProxyScreen>("/PER_APP_RPOXY_ROUTE");
        saveRender(view.get(), QStringLiteral("per_app_%1").arg(locale.languageCode));
    }
    Localization::setLocale(languageEn);
    auto *screen = open<PerAppProxyScreen>("/PER_APP_RPOXY_ROUTE");
    EXPECT_FALSE(screen->toggle()->isChecked());
    // The spinner is visible on opening.
    EXPECT_TRUE(child(screen, QStringLiteral("busySpinner"))->isVisible());
    click(screen->toggle());
    // The toggle is written to storage after events, so the check spins until "1" is stored.
    EXPECT_TRUE(spinUntil([&] { return stored(QStringLiteral("directSelectedAppKey")) == QLatin1String("1"); }));
    AppState::navigatorKey().pushNamedAndRemoveAll(QStringLiteral("/SETTINGS_ROUTE"));
    // Going to Settings and back builds a new screen, which must read the stored value to show the
    // toggle on.
    AppState::navigatorKey().pushNamed(QStringLiteral("/PER_APP_RPOXY_ROUTE"));
    EXPECT_TRUE(shownScreen<PerAppProxyScreen>()->toggle()->isChecked());
    click(shownScreen<PerAppProxyScreen>()->toggle());
    // Switching it off again stores "0".
    EXPECT_TRUE(spinUntil([&] { return stored(QStringLiteral("directSelectedAppKey")) == QLatin1String("0"); }));
}
