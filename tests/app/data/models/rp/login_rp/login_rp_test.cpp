/*
 * Checks the dashboard reply model. Data::fromJson reads a login reply, prunes empty countries and
 * groups, and converts plan dates. It also sets process-wide values such as the app name, the ping
 * test link, the empty-username flag and child protection, and writes some values to settings.
 * LoginRp wraps Data with the reply's error, message and token. SharedStore stores the dashboard
 * and the selected records encrypted, and DashboardTextWriter and SharedStore::DashboardWrite
 * build the same cached text in pieces. The fixture resets the process values around every test
 * because they outlive a single test.
 */
#include "data/models/rp/login_rp/login_rp.h"
#include "data/models/rp/login_rp/dashboard_text.h"

#include "data/datastores/local/singletons.h"
#include "app/data/models/rp/login_rp/dashboard_fixture.h"

#include "support/settings_store_fixture.h"

using namespace velmorant;
using json::Json;
using velmorant::testing::dashboardFixture;

namespace {

class DashboardTest : public velmorant::testing::SettingsStoreTest {
protected:
    void SetUp() override
    {
        SettingsStoreTest::SetUp();
        // The fake reporter is published before any reader runs, so User::fromJson can report the
        // first user to it.
        messenger.publishService(crashReporter);
        // The reset happens before open() and again in TearDown, because these globals would
        // otherwise carry one test's state into the next.
        resetProcessValues();
        open();
    }
    void TearDown() override
    {
        resetProcessValues();
        SettingsStoreTest::TearDown();
    }
    static void resetProcessValues()
    {
        hasEmptyUsername() = false;
        crashUserReported() = false;
        // This is the built-in address, and tests compare against it to see whether a reply
        // replaced it.
        pingTestLink() = QStringLiteral("http://builtin.test/204");
        appName() = QStringLiteral("Velmorant");
    }
    // A server without an id shows as "?", so a missing id still shows up in the compared list.
    static std::vector<std::string> ids(const std::vector<VpnService> &servers)
    {
        std::vector<std::string> out;
        for (const auto &s : servers)
            out.push_back(s.id.value_or("?"));
        return out;
    }

    std::shared_ptr<velmorant::testing::FakeCrashReporting> crashReporter =
        std::make_shared<velmorant::testing::FakeCrashReporting>();
};

// A single Json in braces is an array to gcc and a copy to clang: callers
// spell their lists with Json::array.
Json group(const char *id, Json countries)
{
    return {{"id", id}, {"countries", std::move(countries)}};
}

Json country(const char *id, Json servers)
{
    Json c = {{"id", id}};
    // A null argument leaves out the "servers" key. The reader keeps a country like that, whereas
    // it prunes a country whose list is present but empty.
    if (!servers.is_null())
        c["servers"] = std::move(servers);
    return c;
}

// This server is one the reader accepts, since it has both a protocol type and an authorization
// string.
const Json kServer = {{"id", "s"}, {"protocol_type", "openconnect_protocol"}, {"authorization_string", "a:b"}};

// Each server's "config" is removed, because the cache rebuilds that holder from its written form
// and it is compared elsewhere.
Json withoutHolders(Json dashboard)
{
    for (Json &group : dashboard["Services"])
        for (Json &country : group["countries"])
            for (Json &server : country["servers"])
                server.erase("config");
    return dashboard;
}

// Each group becomes one line of the form "group:country,country,". For example, group "g" holding
// country "full" gives "g:full,", and a missing list counts as empty.
std::vector<std::string> groupIds(const Data &data)
{
    std::vector<std::string> out;
    for (const auto &g : data.services.value_or(std::vector<Protocols>{})) {
        std::string line = g.id.value_or("?") + ":";
        for (const auto &c : g.countries.value_or(std::vector<CountryServices>{}))
            line += c.id.value_or("?") + ",";
        out.push_back(line);
    }
    return out;
}

} // namespace

TEST_F(DashboardTest, EmptyCountriesAndThenEmptyGroupsArePruned)
{
    const struct {
        const char *name;
        Json services;
        std::vector<std::string> expected;
    } cases[] = {
        {"one of two countries empty",
         Json::array({group("g", {country("empty", Json::array()), country("full", Json::array({kServer}))})}),
         {"g:full,"}},
        {"the only country empty",
         {group("g", Json::array({country("empty", Json::array())})),
          group("h", Json::array({country("c", Json::array({kServer}))}))},
         {"h:c,"}},
        {"servers all skipped",
         Json::array(
             {group("g", Json::array({country("c", Json::array({{{"id", "x"}, {"authorization_string", "a:b"}}}))}))}),
         {}},
        {"absent server list stays", Json::array({group("g", Json::array({country("nolist", nullptr)}))}), {"g:nolist,"}},
        {"absent country list stays", Json::array({Json{{"id", "g"}}}), {"g:"}},
        {"empty country list goes", Json::array({group("g", Json::array())}), {}},
    };
    // Pruning runs from the bottom up. In "servers all skipped" the server lacks protocol_type and
    // is dropped, which leaves country "c" empty, so it goes, and then group "g" goes too. A
    // country or group with no list at all is kept.
    for (const auto &c : cases)
        EXPECT_EQ(groupIds(Data::fromJson({{"Services", c.services}})), c.expected) << c.name;
}

TEST_F(DashboardTest, TrafficIntervalDefaultsTo60AndIsStoredWhenSent)
{
    // The stored value is primed to "15" to show that a reply without the field leaves the setting
    // untouched while the field still reads as 60.
    prefs->values[QStringLiteral("sendTrafficTime")] = QStringLiteral("15");
    EXPECT_EQ(Data::fromJson(Json::object()).sendExternalConfigTrafficInMinutes, 60);
    EXPECT_EQ(stored(QStringLiteral("sendTrafficTime")), QStringLiteral("15")) << "absent: setting untouched";

    const Data data = Data::fromJson({{"send_external_config_traffic_in_minutes", 30}});
    EXPECT_EQ(data.sendExternalConfigTrafficInMinutes, 30);
    EXPECT_EQ(stored(QStringLiteral("sendTrafficTime")), QStringLiteral("30"));
    EXPECT_EQ(data.toJson()["send_external_config_traffic_in_minutes"], 30);
    // The value 30.0 is refused even though it equals 30, because an integer is required.
    EXPECT_THROW(Data::fromJson({{"send_external_config_traffic_in_minutes", 30.0}}), json::JsonTypeError);
}

TEST_F(DashboardTest, PlanDatesInThePersianCalendarAreConverted)
{
    const struct {
        const char *text;
        QDateTime expected;
    } cases[] = {
        {"1403-02-31 23:59:59", QDateTime(QDate(2024, 5, 20), QTime(23, 59, 59))},
        {"1403-02-31T23:59:59", QDateTime(QDate(2024, 5, 20), QTime(23, 59, 59))},
        {"1403-01-01", QDateTime(QDate(2024, 3, 20), QTime(0, 0))},
        {"2025-01-01", QDateTime(QDate(2025, 1, 1), QTime(0, 0))},
        {"2025-01-01 08:30", QDateTime(QDate(2025, 1, 1), QTime(8, 30))},
        {"2025-01-01T08:30:15.250", QDateTime(QDate(2025, 1, 1), QTime(8, 30, 15, 250))},
        {"2025-01-01T08:30:15Z", QDateTime(QDate(2025, 1, 1), QTime(8, 30, 15), Qt::UTC)},
    };
    // Years like 1403 are taken as Persian and converted, so 1403-01-01 gives 2024-03-20, while
    // 2025 stays Gregorian. A date alone means midnight, fractions are kept as milliseconds, and
    // only a trailing Z gives UTC.
    for (const auto &c : cases)
        EXPECT_EQ(planDateTime(c.text), c.expected) << c.text;
    // An impossible Gregorian day, Persian month 13, free text, hour 25 and the empty text all
    // throw std::invalid_argument.
    for (const char *bad : {"2025-02-30", "1403-13-01", "tomorrow", "2025-01-01 25:00", ""})
        EXPECT_THROW(planDateTime(bad), std::invalid_argument) << bad;
}

TEST_F(DashboardTest, BadPlanDatesLeaveBothAbsentAndTheRestRead)
{
    const Json good = {
        {"created_at", "2024-05-01 10:00:00"}, {"expire_date", "1403-02-31 23:59:59"}, {"plan_traffic_amount", 50}};
    const ActivePlan plan = ActivePlan::fromJson(good);
    EXPECT_EQ(plan.expireDate, QDateTime(QDate(2024, 5, 20), QTime(23, 59, 59)));
    EXPECT_EQ(plan.createdAt, QDateTime(QDate(2024, 5, 1), QTime(10, 0)));

    // toJson writes the dates already in Gregorian, so reading them back must give the same
    // instants and must not convert them a second time.
    const ActivePlan again = ActivePlan::fromJson(plan.toJson());
    EXPECT_EQ(again.createdAt, plan.createdAt) << "written Gregorian, not converted again";
    EXPECT_EQ(again.expireDate, plan.expireDate);

    // If one date is missing, has the wrong type or does not parse, both dates are left absent,
    // yet plan_traffic_amount is still read. This holds even for a good expire_date paired with no
    // created_at.
    for (const Json &bad : {Json{{"expire_date", "2025-01-01"}}, Json{{"created_at", 5}, {"expire_date", "2025-01-01"}},
                            Json{{"created_at", "2025-01-01"}, {"expire_date", "soon"}}}) {
        Json j = bad;
        j["plan_traffic_amount"] = 50;
        const ActivePlan p = ActivePlan::fromJson(j);
        EXPECT_FALSE(p.createdAt) << bad.dump();
        EXPECT_FALSE(p.expireDate) << bad.dump();
        EXPECT_EQ(p.planTrafficAmount, Json(50)) << bad.dump();
    }
}

TEST_F(DashboardTest, TrafficAmountsAcceptNumbersAndNumericTexts)
{
    // Integers, reals and numeric text are all accepted, and each is written back as a real.
    const std::pair<Json, double> cases[] = {{10, 10.0}, {10.5, 10.5}, {"10.5", 10.5}};
    for (const auto &[value, expected] : cases) {
        const Plans plan = Plans::fromJson({{"traffic_amount", value}});
        EXPECT_EQ(plan.trafficAmount, expected) << value.dump();
        EXPECT_TRUE(plan.toJson()["traffic_amount"].is_number_float()) << "written as a real";
    }
    EXPECT_THROW(Plans::fromJson({{"traffic_amount", "ten"}}), json::JsonTypeError);
    // A bad amount nested in the "Plans" list fails the whole Data read and is not skipped.
    EXPECT_THROW(Data::fromJson({{"Plans", {{{"traffic_amount", "ten"}}}}}), json::JsonTypeError);
    EXPECT_FALSE(Plans::fromJson({{"traffic_amount", nullptr}}).trafficAmount);
}

TEST_F(DashboardTest, EmptyUserNameIsNotedAndTheFirstUserToldToTheCrashReporter)
{
    // Only the first user of a run reaches the crash reporter, and crashUserReported marks that
    // this has happened. hasEmptyUsername turns on for an empty name and stays on, even for u3,
    // which has no name at all.
    User::fromJson({{"id", "u1"}, {"username", "alice"}});
    EXPECT_FALSE(hasEmptyUsername());
    User::fromJson({{"id", "u2"}, {"username", ""}});
    EXPECT_TRUE(hasEmptyUsername());
    User::fromJson({{"id", "u3"}});
    EXPECT_TRUE(hasEmptyUsername()) << "never set back";

    ASSERT_EQ(crashReporter->users.size(), 1) << "only the first user of a run";
    EXPECT_EQ(crashReporter->users[0].value(QStringLiteral("id")), QStringLiteral("u1"));
    EXPECT_EQ(crashReporter->users[0].value(QStringLiteral("username")), QStringLiteral("alice"));
    EXPECT_TRUE(crashUserReported());
}

TEST_F(DashboardTest, AppNameEntrySetsTheNameAndStays)
{
    // Only the entry named "App Name" sets the global name and the appNameKey setting, but both
    // entries stay in appData.
    const Data data =
        Data::fromJson({{"appData", {{{"name", "App Name"}, {"value", "Velmorant Plus"}}, {{"value", "x"}}}}});
    EXPECT_EQ(appName(), QStringLiteral("Velmorant Plus"));
    EXPECT_EQ(stored(QStringLiteral("appNameKey")), QStringLiteral("Velmorant Plus"));
    ASSERT_TRUE(data.appData);
    EXPECT_EQ(data.appData->size(), 2u);

    Data::fromJson({{"appData", {{{"name", "App Name"}}}}});
    EXPECT_EQ(appName(), QStringLiteral("Velmorant Plus")) << "an entry without a value changes nothing";
}

TEST_F(DashboardTest, DelayTestAddressFollowsTheReplyButNotAnEmptyCachedOne)
{
    // A reply without the link reads it as "" and leaves the global at the built-in address.
    const Data absent = Data::fromJson(Json::object());
    EXPECT_EQ(absent.v2rayPingTestLink, "");
    EXPECT_EQ(pingTestLink(), QStringLiteral("http://builtin.test/204"));

    Data::fromJson({{"v2ray_ping_test_link", "https://probe.test/a"}});
    EXPECT_EQ(pingTestLink(), QStringLiteral("https://probe.test/a"));
    // An empty link from a live reply is taken as it stands, which clears the global.
    Data::fromJson({{"v2ray_ping_test_link", ""}});
    EXPECT_EQ(pingTestLink(), QString()) << "a reply's empty text is taken";

    pingTestLink() = QStringLiteral("http://builtin.test/204");
    LoginRp rp;
    rp.data = absent;
    // Reading back the written form of a dashboard whose link was absent leaves the built-in
    // address in place, even though the field reads as "".
    const LoginRp cached = LoginRp::fromJson(rp.toJson());
    EXPECT_EQ(pingTestLink(), QStringLiteral("http://builtin.test/204")) << "the cache keeps the built-in address";
    EXPECT_EQ(cached.data->v2rayPingTestLink, "");
}

TEST_F(DashboardTest, TokenGoesToTheCallbackAndIsNeverWritten)
{
    std::string token;
    // The token goes only to the callback and is never kept in Data. A non-string token throws
    // even when a callback is given.
    const Data data = Data::fromJson({{"token", "t-1"}}, [&token](const std::string &t) { token = t; });
    EXPECT_EQ(token, "t-1");
    EXPECT_FALSE(data.toJson().contains("token"));
    EXPECT_THROW(Data::fromJson({{"token", 5}}, [](const std::string &) {}), json::JsonTypeError);

    // LoginRp keeps the top-level token, but toJson writes only "data", so anything read back from
    // the written form has no token.
    const LoginRp rp = LoginRp::fromJson({{"data", Json::object()}, {"token", "t-2"}});
    EXPECT_EQ(rp.token, "t-2");
    EXPECT_FALSE(rp.hasError);
    Json onlyData = Json::object();
    onlyData["data"] = rp.data->toJson();
    EXPECT_EQ(rp.toJson(), onlyData);
    EXPECT_FALSE(LoginRp::fromJson(rp.toJson()).token);

    // With "error" set, the message is kept and "data" is not read at all.
    const LoginRp failed = LoginRp::fromJson({{"error", true}, {"message", "Bad"}, {"data", Json::object()}});
    EXPECT_TRUE(failed.hasError);
    EXPECT_EQ(failed.message, QStringLiteral("Bad"));
    EXPECT_FALSE(failed.data);
}

TEST_F(DashboardTest, ChildProtectionFollowsTheLatestDashboard)
{
    // The helper builds a reply whose data holds the given user, and a null user leaves the "User"
    // key out.
    const auto reply = [](Json user) {
        Json data = Json::object();
        if (!user.is_null())
            data["User"] = std::move(user);
        return LoginRp::fromJson({{"data", data}});
    };
    isChildProtectionEnabled() = false;
    // applyChildProtection copies the user's flag from the latest reply. A missing flag, a missing
    // user and a reply with no data all turn it off.
    applyChildProtection(reply({{"is_child_protection_enabled", true}}));
    EXPECT_TRUE(isChildProtectionEnabled());
    applyChildProtection(reply(Json::object()));
    EXPECT_FALSE(isChildProtectionEnabled()) << "an absent switch is off";
    isChildProtectionEnabled() = true;
    applyChildProtection(reply(nullptr));
    EXPECT_FALSE(isChildProtectionEnabled()) << "no account: off";
    applyChildProtection(LoginRp{});
    EXPECT_FALSE(isChildProtectionEnabled());
}

TEST_F(DashboardTest, OverflowDevicesAlwaysHaveAList)
{
    const OverflowDevices none =
        OverflowDevices::fromJson({{"token", "t"}, {"message", "limit"}, {"allowed_device_count", 2}});
    EXPECT_TRUE(none.devices.empty());
    // When the devices are absent they read as an empty list and are written as [], after the
    // other fields in this order.
    EXPECT_EQ(none.toJson().dump(), R"({"token":"t","message":"limit","allowed_device_count":2,"devices":[]})");
    const OverflowDevices two = OverflowDevices::fromJson(
        {{"devices", {{{"id", "a"}, {"is_active", true}}, {{"id", "b"}, {"is_active", false}}}}});
    ASSERT_EQ(two.devices.size(), 2u);
    EXPECT_EQ(two.devices[1].isActive, false);
    // A device that is not an object throws rather than being skipped.
    EXPECT_THROW(OverflowDevices::fromJson({{"devices", {"a"}}}), json::JsonTypeError);
}

TEST_F(DashboardTest, RealisticDashboardSurvivesTheCache)
{
    std::string token;
    // The fixture's token comes only through the callback, as it does for a live reply.
    const Data data = Data::fromJson(Json::parse(dashboardFixture()), [&token](const std::string &t) { token = t; });
    EXPECT_EQ(token, "reply-token-1");

    // Pruned and skipped as the reader must.
    EXPECT_EQ(groupIds(data), (std::vector<std::string>{"g-xray:c-de,c-nl,c-nolist,", "g-oc:c-us,", "g-sing:c-fi,"}));
    const auto &xray = data.services->at(0);
    EXPECT_EQ(ids(*xray.countries->at(0).servers), (std::vector<std::string>{"x-vless", "x-vmess", "x-trojan"}));
    EXPECT_EQ(ids(*xray.countries->at(1).servers),
              (std::vector<std::string>{"x-socks", "x-http", "x-ss", "x-custom", "x-unknown-prefix"}));
    EXPECT_EQ(ids(*data.services->at(2).countries->at(0).servers),
              (std::vector<std::string>{"sb-full", "sb-outbounds", "mieru-1", "naive-1", "ww-1", "odd-1"}));
    const VpnService &vless = xray.countries->at(0).servers->at(0);
    // The server takes the code of its country.
    EXPECT_EQ(vless.code, "DEU") << "the country's code wins";
    EXPECT_EQ(vless.name, "Frankfurt:vip") << "the first dashboard of a run never cuts names";
    const VpnService &oc = data.services->at(1).countries->at(0).servers->at(0);
    EXPECT_EQ(oc.username, "alice");
    EXPECT_EQ(oc.password, "s3cr:et");

    EXPECT_EQ(data.activePlan->expireDate, QDateTime(QDate(2024, 5, 20), QTime(23, 59, 59)));
    EXPECT_EQ(data.activePlan->createdAt, QDateTime(QDate(2024, 3, 20), QTime(10, 0)));
    EXPECT_EQ(data.plans->at(0).trafficAmount, 10.5);
    EXPECT_EQ(data.user->isChildProtectionEnabled, true);
    ASSERT_TRUE(data.appColors);
    EXPECT_EQ(data.appColors->button, QColor(QStringLiteral("#415a77")));
    EXPECT_EQ(appName(), QStringLiteral("Velmorant Plus"));
    EXPECT_EQ(pingTestLink(), QStringLiteral("https://probe.test/generate_204"));
    EXPECT_EQ(stored(QStringLiteral("sendTrafficTime")), QStringLiteral("30"));

    // Through the encrypted cache and back: what was read is what comes back.
    LoginRp rp;
    rp.data = data;
    rp.token = token;
    // setDashboard encrypts the reply under loginRpKey, so a server name from the fixture must not
    // appear in the stored text.
    SharedStore::setDashboard(rp);
    EXPECT_FALSE(stored(QStringLiteral("loginRpKey")).contains(QStringLiteral("Frankfurt"))) << "stored encrypted";
    const std::optional<LoginRp> cached = SharedStore::getDashboard();
    ASSERT_TRUE(cached);
    // The token is not written, so the cached reply has none.
    EXPECT_FALSE(cached->token);
    ASSERT_TRUE(cached->data);
    // Each server's holder is built afresh from its written form (compared by
    // family elsewhere); everything else comes back as it was read.
    EXPECT_EQ(withoutHolders(cached->data->toJson()), withoutHolders(data.toJson()));
    LoginRp again;
    again.data = cached->data;
    SharedStore::setDashboard(again);
    // Writing the cached reply again gives the same text, so repeated caching does not drift.
    EXPECT_EQ(SharedStore::getDashboard()->data->toJson(), cached->data->toJson()) << "a cached dashboard is stable";
    EXPECT_EQ(groupIds(*cached->data), groupIds(data));
    EXPECT_EQ(cached->data->services->at(1).countries->at(0).servers->at(0).password, "s3cr:et");

    // Lost on the way, as the records say: the provider-type translations of servers.
    EXPECT_TRUE(vless.ipTypeTranslations);
    // Each server's ipTypeTranslations are read from the live reply but do not come back from the
    // cache.
    EXPECT_FALSE(cached->data->services->at(0).countries->at(0).servers->at(0).ipTypeTranslations);
}

TEST_F(DashboardTest, CacheWrittenInPiecesIsTheOneShotTextAndValue)
{
    LoginRp realistic;
    realistic.data = Data::fromJson(Json::parse(dashboardFixture()));
    realistic.token = "never-written";
    LoginRp shapes = realistic;
    // These extra shapes add a group without a country list, a country without a server list and a
    // country with an empty one. Each must still be written like the one-shot text.
    shapes.data->services->push_back(Protocols{});                    // no country list
    shapes.data->services->front().countries->push_back(CountryServices{}); // no fields, no server list
    CountryServices bare;
    bare.servers.emplace();
    shapes.data->services->front().countries->push_back(bare); // no fields, an empty list
    LoginRp noGroups = realistic;
    noGroups.data->services.reset();
    LoginRp emptyGroups = realistic;
    emptyGroups.data->services->clear();
    const struct {
        const char *name;
        const LoginRp &reply;
    } cases[] = {{"realistic", realistic},
                 {"odd shapes", shapes},
                 {"no groups", noGroups},
                 {"empty groups", emptyGroups},
                 {"no data", LoginRp{}}};
    for (const auto &c : cases) {
        const std::string whole = c.reply.toJson().dump();
        // writeSome returns true once the text is complete. With budgets of 1, 2 and 1000 per
        // call, the pieces must join into exactly the one-shot dump.
        for (const std::size_t perCall : {std::size_t{1}, std::size_t{2}, std::size_t{1000}}) {
            DashboardTextWriter writer;
            int calls = 1;
            while (!writer.writeSome(c.reply, perCall))
                ++calls;
            EXPECT_EQ(writer.text(), whole) << c.name << " by " << perCall;
            if (perCall == 1 && std::string(c.name) == "realistic") {
                // A budget of one server per call must spread the realistic dashboard over at
                // least 10 calls.
                EXPECT_GE(calls, 10) << "one server a call";
            }
        }
        // Stored in the form of any other encrypted value, under a nonce of its own.
        SharedStore::DashboardWrite write;
        while (!write.writeSome(c.reply, 1)) {
        }
        // store() writes the built text encrypted under loginRpKey with the sealed prefix.
        ASSERT_TRUE(write.store()) << c.name;
        const QString value = stored(QStringLiteral("loginRpKey"));
        const auto oneShot = SharedStore::encryptValue(QString::fromStdString(whole), SharedStore::KeyPair::settings);
        EXPECT_TRUE(value.startsWith(SharedStore::kSealedPrefix)) << c.name;
        // Each encryption uses its own nonce, so the texts cannot match. The size and the
        // decrypted text are compared with encryptValue of the whole instead.
        EXPECT_EQ(value.size(), oneShot.value_or(QString()).size()) << c.name;
        EXPECT_EQ(SharedStore::decryptValue(value, SharedStore::KeyPair::settings), QString::fromStdString(whole))
            << c.name;
    }
    // After the piecewise writes, setDashboard still stores the full reply and getDashboard reads
    // it back.
    SharedStore::setDashboard(realistic);
    EXPECT_EQ(SharedStore::decryptValue(stored(QStringLiteral("loginRpKey")), SharedStore::KeyPair::settings),
              QString::fromStdString(realistic.toJson().dump()));
    const std::optional<LoginRp> back = SharedStore::getDashboard();
    ASSERT_TRUE(back && back->data);
    EXPECT_EQ(groupIds(*back->data), groupIds(*realistic.data));
    EXPECT_EQ(withoutHolders(back->data->toJson()), withoutHolders(realistic.data->toJson()));
}

TEST_F(DashboardTest, TypeMismatchAnywhereFailsTheDashboard)
{
    // A wrong type anywhere fails the whole Data read, down to a server that is 5. A server that
    // is an object but lacks protocol_type is only skipped.
    for (const Json &bad :
         {Json{{"Services", Json::object()}}, Json{{"User", {{"remains_days", "3"}}}}, Json{{"notifications", {"x"}}},
          Json{{"activePlan", {{"is_traffic_limit_exceeded", 1}}}},
          Json{{"in_queue_plans", {{{"title_translations", "x"}}}}}, Json{{"backgroundPattren", 3}},
          Json{{"appColors", {{"button", 5}}}}, Json{{"Services", {{{"countries", {{{"servers", {5}}}}}}}}}})
        EXPECT_THROW(Data::fromJson(bad), json::JsonTypeError) << bad.dump();
}

TEST_F(DashboardTest, SelectedRecordsAreStoredEncryptedAndReadBack)
{
    const Json serverJson = {{"id", "s1"},
                             {"name", "Paris"},
                             {"protocol_type", "openconnect_protocol"},
                             {"authorization_string", "bob:pw"},
                             {"icon_path", "https://icons.test/fr.svg"},
                             {"code", "FRA"}};
    SharedStore::setSelectedVpnService(VpnService::fromJson(serverJson));
    // The selected server is stored encrypted, so the user from the authorization text "bob:pw"
    // does not show.
    EXPECT_FALSE(stored(QStringLiteral("selectedVpnService")).contains(QStringLiteral("bob")));
    const auto service = SharedStore::getSelectedVpnService();
    ASSERT_TRUE(service);
    // The password is the part of "bob:pw" after the colon, and the code comes back as given.
    EXPECT_EQ(service->password, "pw");
    EXPECT_EQ(service->code, "FRA");

    SharedStore::setSelectedProtocol(
        Protocols::fromJson({{"id", "g"}, {"countries", {country("c", Json::array({kServer}))}}}));
    const auto protocol = SharedStore::getSelectedProtocol();
    ASSERT_TRUE(protocol);
    // The protocol is wrapped in a Data so that groupIds can list it.
    Data holder;
    holder.services = std::vector<Protocols>{*protocol};
    EXPECT_EQ(groupIds(holder), (std::vector<std::string>{"g:c,"}));

    SharedStore::setInternetProviderType(ISP::fromJson({{"icon_code", "mci"}}));
    EXPECT_EQ(SharedStore::getInternetProviderType()->iconCode, "mci");

    // Text that does not decrypt reads as no server rather than throwing.
    prefs->values[QStringLiteral("selectedVpnService")] = QStringLiteral("00ff");
    EXPECT_FALSE(SharedStore::getSelectedVpnService()) << "garbage reads as none";
    prefs->values.erase(QStringLiteral("internetProviderTypeKey"));
    // A removed key, and a dashboard never stored in this test, both read as none.
    EXPECT_FALSE(SharedStore::getInternetProviderType());
    EXPECT_FALSE(SharedStore::getDashboard());
}
