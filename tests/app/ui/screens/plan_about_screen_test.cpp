// The plans screen and the about screen: what they show and which addresses
// their links hand to the system.
#include "ui/screens/about/about_screen.h"
#include "ui/screens/plan/plan_screen.h"

#include "logic/main_controller.h"
#include "ui/widgets/app_buttons.h"
#include "ui/widgets/toast_layer.h"

#include "support/controller_state.h"
#include "support/fake_platform_services.h"
#include "support/presented.h"
#include "support/screen_test_fixture.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QTabBar>
#include <QTest>

using namespace velmorant;
using json::Json;
using velmorant::testing::presented;
using velmorant::testing::settleUntil;

namespace {

// Four plans over three user counts, sent out of order. The 1-user tab gets two plans: p1b has no
// traffic and only an English unit, which covers the Unlimited and unit-fallback cases. The prices
// come as strings in different forms.
const char *const kPlans = R"json([
  {"id": "p3", "user_count": 3, "period": 12, "price": "99.50", "traffic_amount": 500,
   "period_unit_translations": {"en": "Month", "fa": "ماه"}},
  {"id": "p1a", "user_count": 1, "period": 1, "price": "120000.0", "traffic_amount": 50.0,
   "period_unit_translations": {"en": "Month", "fa": "ماه"}},
  {"id": "p1b", "user_count": 1, "period": 3, "price": "99.5",
   "period_unit_translations": {"en": "Month"}},
  {"id": "p2", "user_count": 2, "period": 1, "price": "150", "traffic_amount": 12.5,
   "period_unit_translations": {"en": "Month", "fa": "ماه"}}])json";

class PlanAndAbout : public velmorant::testing::ScreenTest {
protected:
    void SetUp() override
    {
        ScreenTest::SetUp();
        // The fake launcher is published before the controller is registered. Its opened list
        // records every URL handed to it, and its opens flag decides whether the launch counts as
        // a success.
        messenger.publishService(launcher);
        DependencyContainer::lazyPut<MainController>([this] {
            return presented<MainController>(AppRepository(std::make_shared<AppService>(), session), records);
        });
    }
    // Builds a dashboard reply from JSON and sets it on the controller directly, with no service
    // call. renewal adds an Account renewal entry to appData, and the pay button opens that
    // entry's value.
    void dashboard(bool renewal)
    {
        Json data = Json::parse(R"json({
          "activePlan": {"traffic_amount_unit_translations": {"en": "GB", "fa": "گیگ"},
                         "price_unit_title_bar_translations": {"en": "Toman", "fa": "تومان"}},
          "appData": [{"name": "App Name", "value": "Velmorant"}]})json");
        data["Plans"] = Json::parse(kPlans);
        if (renewal)
            data["appData"].push_back({{"name", "Account renewal"}, {"value", "https://shop.example/renew?u=7"}});
        MainController &main = DependencyContainer::find<MainController>();
        LoginRp reply;
        reply.data = Data::fromJson(data);
        velmorant::testing::ControllerState::setDashboard(main, std::move(reply));
    }
    // Tab labels in tab order. A screen with no tab bar gives an empty list.
    static QStringList tabs(QWidget *screen)
    {
        QStringList labels;
        auto *bar = screen->findChild<QTabBar *>();
        for (int i = 0; bar && i < bar->count(); ++i)
            labels << bar->tabText(i);
        return labels;
    }
    // The cells of the shown tab's rows, "traffic|time|price".
    static QStringList rows(QWidget *screen)
    {
        // Only visible rows count, which limits the result to the current tab.
        QStringList found;
        for (auto *row : screen->findChildren<PlansDataTableItem *>())
            if (row->isVisible())
                found << row->findChild<QLabel *>("traffic")->text() + "|" + row->findChild<QLabel *>("time")->text()
                             + "|" + row->findChild<QLabel *>("price")->text();
        return found;
    }
    static QList<bool> marks(QWidget *screen)
    {
        // Reads every row, including those in hidden tabs.
        QList<bool> found;
        for (auto *row : screen->findChildren<PlansDataTableItem *>())
            found << row->marked();
        return found;
    }
    static void showTab(QWidget *screen, int index)
    {
        screen->findChild<QTabBar *>()->setCurrentIndex(index);
        // settle lets the rows' visibility follow the new tab before rows() reads them.
        settle();
    }

    std::shared_ptr<velmorant::testing::FakeUrlLauncher> launcher =
        std::make_shared<velmorant::testing::FakeUrlLauncher>();
};

} // namespace

TEST_F(PlanAndAbout, PlanTabsRowsAndDigitsInEachLanguage)
{
    dashboard(true);
    QWidget *screen = openRoute(QStringLiteral("/PLAN_ROUTE"));
    // The tabs follow user counts 1, 2 and 3, though the plans arrive as 3, 1, 1, 2.
    EXPECT_EQ(tabs(screen), (QStringList{"1 user", "2 users", "3 users"})) << "ascending user count";
    // Traffic 50.0 shows as 50 and missing traffic as Unlimited. Period 1 shows as month and 3 as
    // months. Price 120000.0 shows with a group separator as 120,000.
    EXPECT_EQ(rows(screen), (QStringList{"50|1 month|120,000", "Unlimited|3 months|99.5"})) << "counted, grouped";
    showTab(screen, 2);
    EXPECT_EQ(rows(screen), QStringList{"500|12 months|99.50"}) << "a price is shown as sent";
    showTab(screen, 0);
    auto *header = screen->findChild<PlansDataTableHeader *>();
    QStringList headings;
    for (QLabel *label : header->findChildren<QLabel *>())
        headings << label->text();
    EXPECT_EQ(headings, (QStringList{"Traffic (GB)", "Duration", "Price (Toman)"}));
    render(QStringLiteral("plans"));

    Localization::setLocale(languageFa);
    settle();
    // Persian keeps the same rows, with its own digits and its own grouping and decimal marks.
    EXPECT_EQ(tabs(screen), (QStringList{"۱ کاربره", "۲ کاربره", "۳ کاربره"})) << "no plural s outside English";
    EXPECT_EQ(rows(screen), (QStringList{"۵۰|۱ ماه|۱۲۰٬۰۰۰", "نامحدود|۳ ماه|۹۹٫۵"}))
        << "a known unit is counted in the language even where the service sent only English";
    render(QStringLiteral("plans"));
    // Each language's plural forms and digits.
    const struct {
        LanguageLocale locale;
        QStringList tabs;
        const char *firstRows;
    } plurals[] = {
        {languageEs, {"1 usuario", "2 usuarios", "3 usuarios"}, "50|1 mes|120.000"},
        {languageAr, {"١ مستخدم", "٢ مستخدمان", "٣ مستخدمين"}, "٥٠|١ شهر|١٢٠٬٠٠٠"},
        {languageTu, {"1 kullanıcılı", "2 kullanıcılı", "3 kullanıcılı"}, "50|1 ay|120.000"},
    };
    for (const auto &c : plurals) {
        SCOPED_TRACE(c.locale.languageCode.toStdString());
        Localization::setLocale(c.locale);
        settle();
        EXPECT_EQ(tabs(screen), c.tabs);
        EXPECT_EQ(rows(screen).value(0), QString::fromUtf8(c.firstRows));
    }
    // Puts English back, since the locale is process-wide.
    Localization::setLocale(languageEn);
}

TEST_F(PlanAndAbout, AMarkedRowIsMarkedInEveryTabAndBringsThePaymentButton)
{
    dashboard(true);
    QWidget *screen = openRoute(QStringLiteral("/PLAN_ROUTE"));
    EXPECT_EQ(screen->findChild<AppButton *>(QStringLiteral("planPayment")), nullptr) << "nothing marked yet";
    EXPECT_FALSE(marks(screen).contains(true));
    // An announcement that changes nothing shown keeps the rows (and their scroll).
    QPointer<PlansDataTableItem> kept = screen->findChild<PlansDataTableItem *>();
    Q_EMIT DependencyContainer::find<MainController>().changed();
    settle();
    EXPECT_FALSE(kept.isNull());

    // Visible rows sorted from the top, so at(0) is the first row of the current tab.
    auto visibleRows = [&] {
        QList<PlansDataTableItem *> shown;
        for (auto *row : screen->findChildren<PlansDataTableItem *>())
            if (row->isVisible())
                shown << row;
        std::sort(shown.begin(), shown.end(), [](QWidget *a, QWidget *b) { return a->y() < b->y(); });
        return shown;
    };
    // selectedPlanIndex is a row index shared by all tabs. Clicking the second row of tab 0 sets
    // it to 1, and tabs 1 and 2 have one row each, so nothing there is marked.
    QTest::mouseClick(visibleRows().at(1), Qt::LeftButton);
    settle();
    EXPECT_EQ(qobject_cast<PlanScreen *>(screen)->selectedPlanIndex(), 1);
    QList<PlansDataTableItem *> shown = visibleRows();
    EXPECT_FALSE(shown.at(0)->marked());
    EXPECT_TRUE(shown.at(1)->marked());
    // Row 0 of the other tabs stays unmarked: they have a single row.
    showTab(screen, 1);
    EXPECT_FALSE(visibleRows().at(0)->marked());
    // Clicking row 0 of tab 1 sets the index to 0, which marks row 0 of tab 0 as well.
    QTest::mouseClick(visibleRows().at(0), Qt::LeftButton);
    settle();
    showTab(screen, 0);
    EXPECT_TRUE(visibleRows().at(0)->marked()) << "one index for every tab";
    EXPECT_EQ(screen->findChild<QTabBar *>()->currentIndex(), 0);

    auto *pay = screen->findChild<AppButton *>(QStringLiteral("planPayment"));
    ASSERT_NE(pay, nullptr);
    EXPECT_EQ(pay->text(), QStringLiteral("Pay"));
    inBothLanguages([&] { render(QStringLiteral("plans_marked")); });
    pay = screen->findChild<AppButton *>(QStringLiteral("planPayment"));
    QTest::mouseClick(pay, Qt::LeftButton);
    // The pay button opens the renewal entry's value, query included, as the only URL.
    EXPECT_EQ(launcher->opened, QList<QUrl>{QUrl(QStringLiteral("https://shop.example/renew?u=7"))});

    // Without a renewal entry a mark brings no button; a reopened screen starts unmarked.
    Navigator::instance().pop();
    // Without the renewal entry, the reopened screen starts at -1, and a mark sets the index but
    // brings no pay button.
    dashboard(false);
    screen = openRoute(QStringLiteral("/PLAN_ROUTE"));
    EXPECT_EQ(qobject_cast<PlanScreen *>(screen)->selectedPlanIndex(), -1);
    QTest::mouseClick(visibleRows().at(0), Qt::LeftButton);
    settle();
    EXPECT_EQ(qobject_cast<PlanScreen *>(screen)->selectedPlanIndex(), 0);
    EXPECT_EQ(screen->findChild<AppButton *>(QStringLiteral("planPayment")), nullptr);
}

TEST_F(PlanAndAbout, AboutLinksReachTheSystemExactlyAndAFailureIsTold)
{
    // appVersion() is assigned through the reference it returns, and the label shows the value as
    // Version 2.4.0.
    appVersion() = QStringLiteral("2.4.0");
    QWidget *screen = openRoute(QStringLiteral("/ABOUT_ROUTE"));
    EXPECT_EQ(screen->findChild<QLabel *>(QStringLiteral("version"))->text(), QStringLiteral("Version 2.4.0"));
    inBothLanguages([&] { render(QStringLiteral("about")); });

    for (const char *name : {"mailLink", "siteLink", "privacyLink"})
        QTest::mouseClick(screen->findChild<QLabel *>(QString::fromLatin1(name)), Qt::LeftButton);
    EXPECT_EQ(launcher->opened, (QList<QUrl>{QUrl(QStringLiteral("mailto:support@velmorant.com")),
                                             QUrl(QStringLiteral("https://velmorant.com")),
                                             QUrl(QStringLiteral("https://velmorant.com/privacy.html"))}));

    // With opens false, the launcher still records the URL, hence 4 entries, but reports failure,
    // which gives exactly one notOpened toast.
    launcher->opens = false;
    QTest::mouseClick(screen->findChild<QLabel *>(QStringLiteral("siteLink")), Qt::LeftButton);
    settle();
    EXPECT_EQ(launcher->opened.size(), 4);
    ASSERT_EQ(ToastLayer::global()->toasts().size(), 1u) << "a link the system did not open is told";
    EXPECT_EQ(ToastLayer::global()->toasts().front()->text(), Localization::tr(QStringLiteral("linkNotOpened")));

    // The two addresses are settings.
    qputenv("VELMORANT_SUPPORT_EMAIL", "help@example.org");
    qputenv("VELMORANT_WEBSITE_HOST", "example.org");
    Navigator::instance().pop();
    screen = openRoute(QStringLiteral("/ABOUT_ROUTE"));
    launcher->opens = true;
    for (const char *name : {"mailLink", "privacyLink"})
        QTest::mouseClick(screen->findChild<QLabel *>(QString::fromLatin1(name)), Qt::LeftButton);
    qunsetenv("VELMORANT_SUPPORT_EMAIL");
    qunsetenv("VELMORANT_WEBSITE_HOST");
    EXPECT_EQ(screen->findChild<QLabel *>(QStringLiteral("mailLink"))->text(), QStringLiteral("help@example.org"));
    EXPECT_EQ(launcher->opened.mid(4), (QList<QUrl>{QUrl(QStringLiteral("mailto:help@example.org")),
                                                    QUrl(QStringLiteral("https://example.org/privacy.html"))}));
}
