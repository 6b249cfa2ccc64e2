/*
 * Checks the plan-card figures, units, titles, country names, banner fields, renewal flag and plan
 * grouping that MainController derives from an applied dashboard reply. Each test builds its
 * dashboard from planDashboard, can replace active-plan keys through applyPlan, and installs the
 * result with the ControllerState helpers. It then reads the controller's accessors under a chosen
 * locale. The virtual clock, installed as the controller's clock seam in SetUp, fixes "now" so
 * that day counts and date progress are deterministic. TearDown puts localization back to English
 * so the next test starts from a known locale.
 */
#include "core/localization/localization.h"
#include "core/utils/extensions.h"
#include "logic/main_controller.h"

#include "support/controller_state.h"
#include "support/settings_store_fixture.h"
#include "support/virtual_clock.h"

#include <gtest/gtest.h>

using namespace velmorant;
using json::Json;

namespace {

// A dashboard as the service sends it: Persian-calendar dates (1403-01-01 is
// 2024-03-20, 1403-01-31 is 2024-04-19), mixed number forms, unit maps that
// lack some languages.
Json planDashboard()
{
    // The base figures: 12.5 used of 50 with 37.5 remaining gives 25% traffic progress, and the
    // 30-day plan reports 20 remaining days. The title map has no "ar" key, and no map has a
    // Spanish entry.
    return Json::parse(R"json({
      "activePlan": {
        "created_at": "1403-01-01 10:00:00", "expire_date": "1403-01-31 10:00:00",
        "plan_traffic_amount": 50, "full_used_amount": 12.5, "total_remaining_traffic": 37.5,
        "total_remaining_days": 20, "is_plan_traffic_amount_unlimited": false,
        "traffic_amount_unit_translations": {"en": "GB", "fa": "گیگ", "tr": "GB", "ar": "غيغابايت", "zh": "吉字节"},
        "price_unit_title_bar_translations": {"en": "Toman", "fa": "تومان", "tr": "Tümen", "ar": "تومان", "zh": "托曼"},
        "title_translations": {"en": "Gold", "fa": "طلایی", "tr": "Altın", "zh": "黄金"}
      },
      "appData": [{"name": "App Name", "value": "Velmorant"}],
      "metaData": [{"name": "Show Account Renewal Page", "value": "1"}]
    })json");
}

} // namespace

// The controller gets a fresh AppService repository plus the base fixture's session and records.
class PlanFigures : public velmorant::testing::SettingsStoreTest {
protected:
    void SetUp() override
    {
        // The base SetUp has to run before open() and before anything touches the store.
        SettingsStoreTest::SetUp();
        open();
        // runTask waits for localization to be ready, so the setLocale call below has something to
        // switch.
        velmorant::testing::runTask(Localization::ensureInitialized());
        Localization::setLocale(languageEn);
        // Created 2024-03-20 10:00 and now 2024-03-30 15:00, so 10 whole days have elapsed of the
        // plan's 30.
        clock.setNow(QDateTime(QDate(2024, 3, 30), QTime(15, 0))); // 10 days and 5 hours into the plan
        // From here on the controller reads the time from the virtual clock. Because clock is
        // declared before controller, it outlives the controller that points at it.
        controller.setSeams({.clock = &clock});
    }
    void TearDown() override
    {
        // Tests switch locales freely, so both locale settings are restored to English for the
        // tests that follow.
        Localization::start(languageEn, languageEn);
        SettingsStoreTest::TearDown();
    }

    void apply(const Json &data)
    {
        // Only the data part of the reply is filled in, which is all these accessors read.
        LoginRp reply;
        reply.data = Data::fromJson(data);
        velmorant::testing::ControllerState::setDashboard(controller, reply);
        // The loaded flag is needed as well: with it cleared, date progress reads 0 (see
        // TimeFigures).
        velmorant::testing::ControllerState::setDashboardLoaded(controller, true);
    }
    // The dashboard above with some active-plan keys replaced (null removes one).
    void applyPlan(const Json &changes)
    {
        // Each call starts from a fresh dashboard, so one case's changes never carry into the
        // next.
        Json data = planDashboard();
        for (const auto &[key, value] : changes.items()) {
            if (value.is_null())
                data["activePlan"].erase(key);
            else
                data["activePlan"][key] = value;
        }
        apply(data);
    }

    velmorant::testing::VirtualClock clock;
    // The member order matters: the clock is constructed before the controller and destroyed after
    // it.
    MainController controller{AppRepository(std::make_shared<AppService>(), session), records};
};

TEST_F(PlanFigures, EveryFigureInEachLanguage)
{
    // One dashboard serves every locale; only the language changes between iterations.
    apply(planDashboard());
    // The entry country has translations for en, fa, ar and zh, but none for Turkish or Spanish.
    const Json germany = {
        {"id", "c-de"},
        {"code", "DEU"},
        {"country_name_translations", {{"en", "Germany"}, {"fa", "آلمان"}, {"ar", "ألمانيا"}, {"zh", "德国"}}}};
    const CountryServices entry = CountryServices::fromJson(germany);
    VpnService server;
    server.code = "TUR"; // no name translations: the built-in record names it
    controller.setVpnService(server);

    // For each language, the expected text of every locale-dependent accessor.
    const struct {
        LanguageLocale locale;
        // The card's detail lines as shown (digits for the language), then the units, the title and the names.
        const char *trafficLine;
        const char *daysLine;
        const char *trafficUnit;
        const char *priceUnit;
        const char *title;
        // The country names from the entry's own translations, and for the selected server from
        // the built-in record for TUR.
        const char *countryOfEntry;
        const char *countryOfServer;
    } cases[] = {
        {languageEn, "37.5 of 50 GB", "20 of 30 days ", "GB", "Toman", "Gold", "Germany", "Turkey"},
        {languageFa, "۳۷.۵ از ۵۰ گیگ", "۲۰ از ۳۰ روز ", "گیگ", "تومان", "طلایی", "آلمان", "ترکیه"},
        // Turkish and Chinese plan titles are not consulted; the record has no Turkish or Chinese name.
        {languageTu, "37.5 / 50 GB", "20 / 30 gün ", "GB", "Tümen", "Gold", "Germany", "Turkey"},
        {languageAr, "37.5 من 50 غيغابايت", "20 من ٣٠ يومًا ", "غيغابايت", "تومان", "Gold", "ألمانيا", "تركيا"},
        {languageZi, "37.5 / 50 吉字节", "20 / 30 天 ", "吉字节", "托曼", "Gold", "德国", "Turkey"},
        // No Spanish units: the English ones.
        {languageEs, "37.5 de 50 GB", "20 de 30 días ", "GB", "Toman", "Gold", "Germany", "Turquía"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.locale.languageCode.toStdString());
        // The locale changes while the dashboard stays the same, so every accessor has to re-read
        // it under the new language.
        Localization::setLocale(c.locale);
        EXPECT_EQ(StringExt::toSpecificLanguage(controller.usedTrafficStr() + controller.totalTrafficStr()),
                  QString::fromUtf8(c.trafficLine));
        EXPECT_EQ(StringExt::toSpecificLanguage(controller.usedDaysStr() + controller.totalDaysStr()),
                  QString::fromUtf8(c.daysLine));
        // The total part carries its own leading space, which is what lets the two halves join as
        // "20 of 30".
        EXPECT_TRUE(controller.totalDaysStr().startsWith(QLatin1Char(' ')));
        EXPECT_EQ(controller.getTrafficUnit(), QString::fromUtf8(c.trafficUnit));
        EXPECT_EQ(controller.getPriceUnit(), QString::fromUtf8(c.priceUnit));
        // The title map is taken from the loaded plan itself and passed in explicitly.
        EXPECT_EQ(controller.getCurrentActivePlanTitle(controller.loginRp()->data->activePlan->titleTranslations),
                  QString::fromUtf8(c.title));
        // Passing an entry names that entry's country; passing no argument names the selected
        // server's country.
        EXPECT_EQ(controller.getCountryName(&entry), QString::fromUtf8(c.countryOfEntry));
        EXPECT_EQ(controller.getCountryName(), QString::fromUtf8(c.countryOfServer));
        // The figures themselves do not depend on the language.
        EXPECT_DOUBLE_EQ(controller.calculateTrafficProgress(), 25.0);
        // 10 whole days of 30; the extra 5 hours on the clock do not count toward the progress.
        EXPECT_DOUBLE_EQ(controller.calculateDateProgress(), 10.0 / 30.0 * 100.0);
    }
}

// Each case replaces some active-plan keys and checks both traffic strings and the progress, all
// in English.
TEST_F(PlanFigures, TrafficFigures)
{
    // used and total are the exact strings expected; progress is the expected percentage.
    const struct {
        const char *name;
        Json changes;
        const char *used;
        const char *total;
        double progress;
    } cases[] = {
        {"unlimited, whatever the amounts",
         {{"is_plan_traffic_amount_unlimited", true}, {"full_used_amount", 900}},
         "37.5",
         " GB",
         100.0},
        {"used beyond the amount: not clamped",
         {{"full_used_amount", 60}, {"total_remaining_traffic", 0}},
         "0",
         " of 50 GB",
         120.0},
        {"no remaining figure: the used amount", {{"total_remaining_traffic", nullptr}}, "12.5", " of 50 GB", 25.0},
        {"reals keep one decimal, texts stay as sent",
         {{"plan_traffic_amount", 12.0}, {"full_used_amount", "3"}, {"total_remaining_traffic", 9.0}},
         "9.0",
         " of 12.0 GB",
         25.0},
        {"a missing flag is a limited plan", {{"is_plan_traffic_amount_unlimited", nullptr}}, "37.5", " of 50 GB", 25.0},
        {"no traffic granted: used up, no division by zero", {{"plan_traffic_amount", 0}}, "37.5", " of 0 GB", 100.0},
        {"no amounts at all",
         {{"plan_traffic_amount", nullptr}, {"full_used_amount", nullptr}, {"total_remaining_traffic", nullptr}},
         "",
         "",
         0.0},
        {"no unit map", {{"traffic_amount_unit_translations", nullptr}}, "37.5", " of 50 ", 25.0},
    };
    // applyPlan rebuilds the dashboard each time, so the cases are independent of one another.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        applyPlan(c.changes);
        // In these cases the used string shows the remaining figure when one is sent (37.5, 0,
        // 9.0) and falls back to the used amount (12.5) when it is absent.
        EXPECT_EQ(controller.usedTrafficStr(), QString::fromUtf8(c.used));
        EXPECT_EQ(controller.totalTrafficStr(), QString::fromUtf8(c.total));
        // Progress is used over granted (for example 60 / 50 → 120). It reads 100 when the plan is
        // unlimited or grants 0, and 0 when no amounts are sent.
        EXPECT_DOUBLE_EQ(controller.calculateTrafficProgress(), c.progress);
    }

    // Without an active plan nothing is shown and nothing is used.
    Json noPlan = planDashboard();
    // Removing the whole activePlan object, as opposed to blanking its keys.
    noPlan.erase("activePlan");
    apply(noPlan);
    // Comparing the concatenation with an empty string proves that all three parts are empty.
    EXPECT_EQ(controller.usedTrafficStr() + controller.totalTrafficStr() + controller.getTrafficUnit(), QString());
    EXPECT_EQ(controller.calculateTrafficProgress(), 0.0);
}

// Each case swaps only the two dates and moves the clock; remaining days stays at 20 throughout.
TEST_F(PlanFigures, TimeFigures)
{
    const struct {
        const char *name;
        const char *created;
        const char *expires;
        QDateTime now;
        const char *total;
        double progress;
    } cases[] = {
        {"Persian dates, 10 of 30 days", "1403-01-01 10:00:00", "1403-01-31 10:00:00",
         QDateTime(QDate(2024, 3, 30), QTime(15, 0)), " of 30 days ", 10.0 / 30.0 * 100.0},
        {"the last hours of a day do not make a day", "2024-03-20T10:00:00Z", "2024-04-19T09:59:59Z",
         QDateTime(QDate(2024, 3, 30), QTime(9, 59), Qt::UTC), " of 29 days ", 9.0 / 29.0 * 100.0},
        {"past the expiry: above 100", "2024-03-20", "2024-04-19", QDateTime(QDate(2024, 5, 4), QTime(0, 0)),
         " of 30 days ", 150.0},
        {"a plan of one day's hours: all elapsed", "2024-03-20 08:00:00", "2024-03-20 20:00:00",
         QDateTime(QDate(2024, 3, 20), QTime(9, 0)), " of 0 days ", 100.0},
        {"one day counts in the singular", "2024-03-20", "2024-03-21", QDateTime(QDate(2024, 3, 20), QTime(12, 0)),
         " of 1 day ", 0.0},
        {"a Persian leap-year end (1403-12-30 is 2025-03-20)", "1403-12-01", "1403-12-30",
         QDateTime(QDate(2025, 3, 5), QTime(0, 0)), " of 29 days ", 14.0 / 29.0 * 100.0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        applyPlan({{"created_at", c.created}, {"expire_date", c.expires}});
        // The clock is set after the plan is applied; progress reads the clock at call time.
        clock.setNow(c.now);
        EXPECT_EQ(controller.totalDaysStr(), QString::fromUtf8(c.total));
        EXPECT_DOUBLE_EQ(controller.calculateDateProgress(), c.progress);
    }

    // The used-days string comes from total_remaining_days, not from the dates the cases changed.
    EXPECT_EQ(controller.usedDaysStr(), QStringLiteral("20"));
    // Clearing only the loaded flag leaves the dashboard in place but makes date progress 0.
    velmorant::testing::ControllerState::setDashboardLoaded(controller, false);
    EXPECT_EQ(controller.calculateDateProgress(), 0.0) << "nothing applied yet";

    velmorant::testing::ControllerState::setDashboardLoaded(controller, true);
    // An unparsable creation date together with no remaining-days figure leaves both day strings
    // empty.
    applyPlan({{"created_at", "not a date"}, {"total_remaining_days", nullptr}});
    EXPECT_EQ(controller.totalDaysStr(), QString());
    EXPECT_EQ(controller.usedDaysStr(), QString());
    EXPECT_EQ(controller.calculateDateProgress(), 0.0);
}

// Banner fields come from appData entries and the renewal flag from metaData entries, each tried
// on several lists.
TEST_F(PlanFigures, BannerAndRenewalPage)
{
    const struct {
        const char *name;
        Json appData;
        Json metaData;
        std::optional<QString> image;
        std::optional<QString> link;
        bool plans;
    } cases[] = {
        {"the later banner wins; entries without a value are passed over",
         Json::parse(R"([{"name": "Banner File", "value": "https://cdn.test/a.png"}, {"name": "Banner Link", "value": "https://shop.test"},
                         {"name": "Banner File", "value": "https://cdn.test/b.png"}, {"name": "Banner File"}, {"value": "x"}])"),
         Json::parse(R"([{"name": "Android Show Account Renewal Page Flag", "value": "1"}])"),
         QStringLiteral("https://cdn.test/b.png"), QStringLiteral("https://shop.test"), true},
        {"names must match exactly; renewal off by \"0\" or no value",
         Json::parse(
             R"([{"name": "banner file", "value": "https://cdn.test/a.png"}, {"name": "Banner Link ", "value": "x"}])"),
         Json::parse(R"([{"name": "Show Account Renewal Page", "value": "0"}, {"name": "Show Account Renewal Page"},
                         {"name": "Show Account Renewal", "value": "1"}])"),
         std::nullopt, std::nullopt, false},
        {"one renewal entry of several is enough", Json::array(),
         Json::parse(
             R"([{"name": "Show Account Renewal Page", "value": "0"}, {"name": "Desktop Show Account Renewal Page", "value": "1"}])"),
         std::nullopt, std::nullopt, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Json data = planDashboard();
        data["appData"] = c.appData;
        data["metaData"] = c.metaData;
        apply(data);
        EXPECT_EQ(controller.bannerImage(), c.image);
        EXPECT_EQ(controller.bannerOpenLink(), c.link);
        EXPECT_EQ(controller.showPlans(), c.plans);
    }

    // With no metaData or appData, the renewal flag is off and there is no banner. The base
    // dashboard's "1" entry is gone too.
    Json bare = planDashboard();
    bare.erase("metaData");
    bare.erase("appData");
    apply(bare);
    EXPECT_FALSE(controller.showPlans());
    EXPECT_EQ(controller.bannerImage(), std::nullopt);
}

TEST_F(PlanFigures, PlansGroupedByUsers)
{
    // Plans listed out of user-count order, with one plan that has no user count.
    Json data = planDashboard();
    data["Plans"] =
        Json::parse(R"([{"id": "a", "user_count": 3}, {"id": "b", "user_count": 1}, {"id": "c", "user_count": 2},
                                    {"id": "d", "user_count": 1}, {"id": "e"}])");
    apply(data);
    std::vector<std::pair<int, std::vector<std::string>>> groups;
    // Groups come out in ascending user count, and each group keeps the plans' input order.
    for (const auto &[users, plans] : controller.getPlanListUsers()) {
        groups.push_back({users, {}});
        for (const Plans &plan : plans)
            groups.back().second.push_back(plan.id.value_or("?"));
    }
    // A plan without a user count serves one user.
    const std::vector<std::pair<int, std::vector<std::string>>> expected = {{1, {"b", "d", "e"}}, {2, {"c"}}, {3, {"a"}}};
    EXPECT_EQ(groups, expected);

    // With no Plans key, there are no groups at all.
    data.erase("Plans");
    apply(data);
    EXPECT_TRUE(controller.getPlanListUsers().empty());
}

TEST_F(PlanFigures, TitleAndCountryNameFallbacks)
{
    apply(planDashboard());
    Localization::setLocale(languageFa);
    // Under Persian, a map without "fa" gives an empty title rather than the English one.
    EXPECT_EQ(controller.getCurrentActivePlanTitle(Json{{"en", "Gold"}}), QString()) << "Persian reads only \"fa\"";
    // Called without an argument, the title is empty here.
    EXPECT_EQ(controller.getCurrentActivePlanTitle(), QString());
    Localization::setLocale(languageTu);
    // Turkish titles are not consulted even when the map has a "tr" key.
    EXPECT_EQ(controller.getCurrentActivePlanTitle(Json{{"tr", "Altın"}}), QString());

    const struct {
        const char *name;
        LanguageLocale locale;
        Json entry;
        const char *expected;
    } entries[] = {
        {"no name translations", languageFa, {{"code", "DEU"}}, "Other"},
        {"neither the language nor English: the record",
         languageFa,
         {{"code", "DEU"}, {"country_name_translations", {{"de", "Deutschland"}}}},
         "آلمان"},
        {"English stands in", languageAr, {{"code", "DEU"}, {"country_name_translations", {{"en", "Germany"}}}}, "Germany"},
    };
    for (const auto &c : entries) {
        SCOPED_TRACE(c.name);
        Localization::setLocale(c.locale);
        const CountryServices entry = CountryServices::fromJson(c.entry);
        EXPECT_EQ(controller.getCountryName(&entry), QString::fromUtf8(c.expected));
    }

    // The selected server: its own translations first, then the record by its code.
    Localization::setLocale(languageFa);
    // Before any server is set, the name comes from the catch-all record.
    EXPECT_EQ(controller.getCountryName(), QStringLiteral("دیگر")) << "nothing selected: the catch-all record";
    VpnService server;
    controller.setVpnService(server);
    // A server without a code also falls back to the catch-all record.
    EXPECT_EQ(controller.getCountryName(), QStringLiteral("دیگر")) << "no code: the catch-all record";
    server.code = "CHN";
    // The server's own Persian translation wins over the record for CHN.
    server.countryNameTranslations = Json{{"en", "China"}, {"fa", "چین (سرور)"}};
    controller.setVpnService(server);
    EXPECT_EQ(controller.getCountryName(), QStringLiteral("چین (سرور)"));
    Localization::setLocale(languageEn);
    // Without translations, the name comes from the record for the server's code.
    server.countryNameTranslations.reset();
    controller.setVpnService(server);
    EXPECT_EQ(controller.getCountryName(), QStringLiteral("China"));
}
