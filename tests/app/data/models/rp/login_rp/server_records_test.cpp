/*
 * Tests the server, country, group and provider records. It covers how VpnService::fromJson reads
 * and checks each key, how countries and groups read their lists, and how toJson writes the keys
 * back in a fixed order. A country skips any server that fails to read, and its code, icon path
 * and translations take the place of the server's own. Groups and countries report their icon
 * paths through serverListNotifier as they are read. The fixture clears the global
 * hasEmptyUsername flag before and after each test, so one test's setting cannot reach another.
 */
#include "data/models/rp/login_rp/server_records.h"

#include "data/datastores/local/singletons.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <string>
#include <utility>
#include <vector>

using namespace velmorant;
using json::Json;

namespace {

// An OpenConnect server with a "user:pass" authorization. The keys in extra are copied in last and
// overwrite these.
Json server(Json extra = Json::object())
{
    Json s = {{"id", "s1"},
              {"name", "Frankfurt 1"},
              {"protocol_type", "openconnect_protocol"},
              {"authorization_string", "user:pass"},
              {"address", "vpn.example.test"}};
    for (auto it = extra.begin(); it != extra.end(); ++it)
        s[it.key()] = it.value();
    return s;
}

class ServerRecordsTest : public ::testing::Test {
protected:
    void SetUp() override { hasEmptyUsername() = false; }
    void TearDown() override { hasEmptyUsername() = false; }
};

} // namespace

TEST_F(ServerRecordsTest, ReadyToApplyAndTrafficFlagsTakeBooleansOrOneAsTrue)
{
    // Only 1 and true read as true; 0, 2 and false read as false.
    const std::pair<Json, bool> cases[] = {{1, true}, {0, false}, {2, false}, {true, true}, {false, false}};
    for (const auto &[value, expected] : cases) {
        const VpnService s =
            VpnService::fromJson(server({{"is_ready_to_apply", value}, {"need_to_send_traffic_usage", value}}));
        EXPECT_EQ(s.isReadyToApply, expected) << value.dump();
        EXPECT_EQ(s.needToSendTrafficUsage, expected) << value.dump();
        // Whatever was read, the flag is written as a boolean.
        EXPECT_EQ(s.toJson()["is_ready_to_apply"], Json(expected)) << "written back as a boolean";
    }
    // A string is refused even when it reads "1", and a missing key gives no value at all.
    EXPECT_THROW(VpnService::fromJson(server({{"is_ready_to_apply", "1"}})), json::JsonTypeError);
    EXPECT_EQ(VpnService::fromJson(server()).isReadyToApply, std::nullopt);
}

TEST_F(ServerRecordsTest, WrongTypesFailTheServerAndTheCountrySkipsIt)
{
    // Each key is given the wrong type: a float index, a string ping, a number for the boolean
    // memory_limit, a number protocol, an array for the isps object, a string for the tags list
    // and for the translations.
    for (const Json &bad :
         {Json{{"index", 3.0}}, Json{{"ping", "12"}}, Json{{"memory_limit", 1}}, Json{{"protocol_type", 2}},
          Json{{"isps", Json::array()}}, Json{{"tags", "a"}}, Json{{"country_name_translations", "de"}}})
        EXPECT_THROW(VpnService::fromJson(server(bad)), json::JsonTypeError) << bad.dump();

    // Of the six servers, a has a float index, c a null authorization, d a null protocol and e no
    // authorization at all. Only b and f are read, in their order.
    const Json country = {
        {"id", "c"},
        {"code", "DEU"},
        {"servers",
         {server({{"id", "a"}, {"index", 3.0}}), server({{"id", "b"}}),
          server({{"id", "c"}, {"authorization_string", nullptr}}), server({{"id", "d"}, {"protocol_type", nullptr}}),
          [] {
              Json s = server({{"id", "e"}});
              s.erase("authorization_string");
              return s;
          }(),
          server({{"id", "f"}, {"index", 3}})}}};
    const CountryServices c = CountryServices::fromJson(country);
    ASSERT_TRUE(c.servers);
    ASSERT_EQ(c.servers->size(), 2u);
    EXPECT_EQ(c.servers->at(0).id, "b");
    EXPECT_EQ(c.servers->at(1).id, "f");
    // The integer index 3 is read, while 3.0 was refused.
    EXPECT_EQ(c.servers->at(1).index, 3);
}

TEST_F(ServerRecordsTest, CountryAndGroupListsMustBeListsOfObjects)
{
    // An object, or a list holding a number or a string, is refused where a list of objects is
    // expected.
    EXPECT_THROW(CountryServices::fromJson({{"servers", Json::object()}}), json::JsonTypeError);
    EXPECT_THROW(CountryServices::fromJson({{"servers", {1}}}), json::JsonTypeError);
    EXPECT_THROW(Protocols::fromJson({{"countries", "x"}}), json::JsonTypeError);
    EXPECT_THROW(Protocols::fromJson({{"countries", {"x"}}}), json::JsonTypeError);
    // A null or absent list gives no list, while an empty array gives an empty one.
    EXPECT_FALSE(CountryServices::fromJson({{"servers", nullptr}}).servers) << "null is no list";
    EXPECT_FALSE(Protocols::fromJson(Json::object()).countries);
    const CountryServices empty = CountryServices::fromJson({{"servers", Json::array()}});
    ASSERT_TRUE(empty.servers);
    EXPECT_TRUE(empty.servers->empty());
}

// The icons are fetched while the list is read; a server's own icon path is
// its country's, so only groups and countries hand theirs over.
TEST_F(ServerRecordsTest, GroupAndCountryIconPathsAreHandedOnAsTheyAreRead)
{
    // Collects each icon path the notifier reports, in the order they arrive.
    QStringList handed;
    QObject follower;
    QObject::connect(serverListNotifier(), &ServerListNotifier::iconPathRead, &follower,
                     [&handed](const QString &iconPath) { handed << iconPath; });
    // The server's own "s.svg" is never reported. The country "none" has no icon path, so it adds
    // nothing. The country "fr" has no servers key and is still read.
    const Json group = {
        {"id", "g"},
        {"icon_path", "https://icons.test/group.svg"},
        {"countries",
         {{{"id", "de"}, {"icon_path", "https://icons.test/de.svg"}, {"servers", {server({{"icon_path", "s.svg"}})}}},
          {{"id", "none"}, {"servers", Json::array()}},
          {{"id", "fr"}, {"icon_path", "https://icons.test/fr.svg"}}}}};
    const Protocols read = Protocols::fromJson(group);
    // The group's path comes first, then each country's in list order.
    EXPECT_EQ(handed,
              QStringList({QStringLiteral("https://icons.test/group.svg"), QStringLiteral("https://icons.test/de.svg"),
                           QStringLiteral("https://icons.test/fr.svg")}));
    ASSERT_TRUE(read.countries);
    EXPECT_EQ(read.countries->size(), 3u);
}

TEST_F(ServerRecordsTest, OpenConnectCredentialsSplitAtTheFirstColon)
{
    // The split happens at the first colon, so the password keeps any later colons. Without a
    // colon, or with an object in place of a string, neither part is set.
    const struct {
        Json authorization;
        std::optional<std::string> user, password;
    } cases[] = {
        {"a:b", "a", "b"},
        {"a:b:c", "a", "b:c"}, // the password keeps its own colons
        {"a:", "a", ""},
        {"nocolon", std::nullopt, std::nullopt},
        {Json{{"user", "a"}}, std::nullopt, std::nullopt},
    };
    for (const auto &c : cases) {
        const VpnService s = VpnService::fromJson(server({{"authorization_string", c.authorization}}));
        EXPECT_EQ(s.username, c.user) << c.authorization.dump();
        EXPECT_EQ(s.password, c.password) << c.authorization.dump();
        // The two parts are derived values and are never written back as keys of their own.
        EXPECT_FALSE(s.toJson().contains("username"));
        EXPECT_FALSE(s.toJson().contains("password"));
    }
    // The same "user:pass" string on an Xray server gives no user, because only OpenConnect
    // servers are split.
    EXPECT_FALSE(VpnService::fromJson(server({{"protocol_type", "v2ray_protocol"}})).username)
        << "only OpenConnect servers carry a user";
}

TEST_F(ServerRecordsTest, UnknownProtocolStaysAndIsWrittenAsUnknown)
{
    ::testing::internal::CaptureStdout();
    const VpnService s = VpnService::fromJson(server({{"protocol_type", "quantum_protocol"}}));
    const std::string printed = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(s.protocolType, ProtocolType::unknown);
    EXPECT_NE(printed.find("Protocol unknown quantum_protocol"), std::string::npos) << printed;
    EXPECT_EQ(s.toJson()["protocol_type"], "unknown");
    // A record without protocol_type writes null there, not "unknown".
    EXPECT_EQ(VpnService::fromJson(Json{{"id", "x"}}).toJson()["protocol_type"], nullptr);
}

TEST_F(ServerRecordsTest, NamesAreCutAtTheColonOnlyAfterAnEmptyUserName)
{
    // While the flag is clear, the whole name is kept.
    EXPECT_EQ(VpnService::fromJson(server({{"name", "Berlin:fast:new"}})).name, "Berlin:fast:new");
    hasEmptyUsername() = true;
    // With the flag set, the name ends before its first colon; a name without a colon stays whole.
    EXPECT_EQ(VpnService::fromJson(server({{"name", "Berlin:fast:new"}})).name, "Berlin");
    EXPECT_EQ(VpnService::fromJson(server({{"name", "Berlin"}})).name, "Berlin");
}

TEST_F(ServerRecordsTest, TheCountryValuesTakePrecedenceOverTheServers)
{
    const Json translations = {{"de", "Deutschland"}, {"en", "Germany"}};
    const Json country = {{"id", "c1"},
                          {"code", "DEU"},
                          {"icon_path", "https://icons.test/de.svg?v=2"},
                          {"country_name_translations", translations},
                          {"servers",
                           {server({{"code", "FRA"},
                                    {"icon_path", "https://icons.test/fr.svg"},
                                    {"country_name_translations", {{"en", "France"}}}})}}};
    // The country's code, icon path and translations replace the values given on the server.
    const CountryServices read = CountryServices::fromJson(country);
    const VpnService &s = read.servers->at(0);
    EXPECT_EQ(s.code, "DEU");
    EXPECT_EQ(s.iconPath, "https://icons.test/de.svg?v=2");
    EXPECT_EQ(s.countryNameTranslations, translations);

    // Only the values given take the place of the server's own.
    const VpnService partial =
        VpnService::fromJson(server({{"code", "FRA"}, {"icon_path", "own.svg"}}), std::nullopt, std::string("DEU"));
    EXPECT_EQ(partial.code, "DEU");
    EXPECT_EQ(partial.iconPath, "own.svg");
}

TEST_F(ServerRecordsTest, ServerWrittenAndReadBackLosesOnlyTheIpTypeTranslations)
{
    // A record that sets every key, with both 1 and true used for flags.
    const Json full = {{"id", "s9"},
                       {"name", "Tokyo"},
                       {"type", "premium"},
                       {"ip_type", "static"},
                       {"is_recommended", 1},
                       {"index", 4},
                       {"ping", 120},
                       {"address", "jp.example.test"},
                       {"authorization_string", "u:p:q"},
                       {"status_color", "#00ff00"},
                       {"protocol_type", "openconnect_protocol"},
                       {"icon_path", "https://icons.test/jp.svg"},
                       {"code", "JPN"},
                       {"memory_limit", true},
                       {"is_ready_to_apply", 1},
                       {"need_to_send_traffic_usage", false},
                       {"country_name_translations", {{"en", "Japan"}, {"fa", "ژاپن"}}},
                       {"isps", {{"mci", true}, {"irancell", false}}},
                       {"test_isps", {{"mci", true}}},
                       {"ip_type_translations", {{"en", "Static"}}},
                       {"status_color_translations", {{"en", "Good"}}},
                       {"tags", {"new", "fast"}}};
    const VpnService s = VpnService::fromJson(full);
    const Json written = s.toJson();
    // The order toJson must write the keys in. ip_type_translations is absent because it is not
    // written.
    const std::vector<std::string> order = {"id",
                                            "name",
                                            "type",
                                            "ip_type",
                                            "status_color",
                                            "is_recommended",
                                            "index",
                                            "ping",
                                            "address",
                                            "icon_path",
                                            "code",
                                            "protocol_type",
                                            "config",
                                            "authorization_string",
                                            "country_name_translations",
                                            "status_color_translations",
                                            "memory_limit",
                                            "is_ready_to_apply",
                                            "need_to_send_traffic_usage",
                                            "isps",
                                            "test_isps",
                                            "tags"};
    std::vector<std::string> keys;
    for (auto it = written.begin(); it != written.end(); ++it)
        keys.push_back(it.key());
    EXPECT_EQ(keys, order);

    // The written values are compared with the input, apart from the dropped translations and
    // is_ready_to_apply, which goes from 1 to true.
    Json expected = full;
    expected.erase("ip_type_translations");
    expected["is_ready_to_apply"] = true;
    for (const auto &key : order) {
        // config is built by the reader rather than given, so it has no value in the input to
        // compare.
        if (key != "config") {
            EXPECT_EQ(written[key], expected[key]) << key;
        }
    }

    // The copy's holder is built afresh from the written one; the rest is equal.
    const auto withoutConfig = [](Json j) {
        j.erase("config");
        return j;
    };
    // A record read back from the written form and a deepCopy must both give the same record
    // again. The user and password are split anew from "u:p:q" as "u" and "p:q".
    for (const VpnService &copy : {VpnService::fromJson(written), s.deepCopy()}) {
        EXPECT_EQ(withoutConfig(copy.toJson()), withoutConfig(written));
        EXPECT_FALSE(copy.ipTypeTranslations);
        EXPECT_EQ(copy.username, "u");
        EXPECT_EQ(copy.password, "p:q");
    }
}

TEST_F(ServerRecordsTest, GroupsAndCountriesWriteTheirKeysInOrder)
{
    // A null icon_path on the group and the keys missing from the country are written out as
    // explicit nulls.
    const Json group = {{"id", "g"},
                        {"name", "Xray"},
                        {"index", 1},
                        {"icon", "x"},
                        {"icon_path", nullptr},
                        {"countries", {{{"id", "c"}, {"code", "DEU"}, {"name", "Germany"}, {"servers", {server()}}}}}};
    const Json written = Protocols::fromJson(group).toJson();
    EXPECT_EQ(written.dump(), Json::parse(R"({"id":"g","name":"Xray","index":1,"icon":"x","icon_path":null,
        "countries":[{"id":"c","code":"DEU","name":"Germany","icon":null,"icon_path":null,
        "country_name_translations":null,"servers":[)"
                                          + VpnService::fromJson(server(), std::nullopt, "DEU").toJson().dump() + "]}]}")
                                  .dump());
    // An absent list is left out of the written record, not written as null.
    EXPECT_FALSE(Protocols::fromJson({{"id", "g"}}).toJson().contains("countries"));
    EXPECT_FALSE(CountryServices::fromJson({{"id", "c"}}).toJson().contains("servers"));
}

TEST_F(ServerRecordsTest, ProviderWritesItsIconCodeAlwaysAndLanguagesWhenPresent)
{
    // icon_code is written even when absent, as null, while langs is written only when present and
    // must be an object.
    EXPECT_EQ(ISP::fromJson(Json::object()).toJson().dump(), R"({"icon_code":null})");
    const Json full = {{"icon_code", "mci"}, {"langs", {{"fa", "همراه اول"}, {"en", "MCI"}}}};
    EXPECT_EQ(ISP::fromJson(full).toJson(), full);
    EXPECT_THROW(ISP::fromJson({{"langs", {"a"}}}), json::JsonTypeError);
}

// A free function: the link's prefix chooses the parser, and no result is given for an unknown
// prefix or a refused link.
TEST(AuthorizationLink, PrefixesAreTriedInOrder)
{
    const std::string uuid = "27848739-7e62-4138-9fd3-098a63964b6b";
    const auto vless = parseAuthorizationLink("vless://" + uuid + "@192.0.2.1:443?security=tls&sni=a.test#r");
    ASSERT_TRUE(vless);
    EXPECT_EQ(vless->protocolType, v2ray::Protocol::vless);
    EXPECT_EQ(parseAuthorizationLink("trojan://pw@192.0.2.1:443?sni=t.test")->protocolType, v2ray::Protocol::trojan);
    // "http" comes before "socks" and matches "https" too: the SOCKS and HTTP parser reads it.
    const auto https = parseAuthorizationLink("https://192.0.2.1:8443?username=u&password=p");
    ASSERT_TRUE(https);
    EXPECT_EQ(https->add, "192.0.2.1");
    EXPECT_EQ(parseAuthorizationLink("ss://YWVzLTI1Ni1nY206cGE6c3M=@192.0.2.3:8388"), std::nullopt)
        << "\"ss\" is no known prefix";
    EXPECT_EQ(parseAuthorizationLink("VLESS://" + uuid + "@192.0.2.1:443"), std::nullopt) << "case-sensitive";
    EXPECT_EQ(parseAuthorizationLink("vless://broken"), std::nullopt) << "a refused link gives none";
}
