/*
 * Checks how service configs read and write their global routing records. GlobalSingRouting
 * rewrites the path of a local rule set so it points into the engine folder named by the
 * integrationPathKey setting, but only when isSafeRuleSetTag accepts the tag as a plain file name.
 * The V2ray and SingBox configs read a list of routings, turn numeric ids into text, and throw
 * json::JsonTypeError on wrong types.
 */
#include "data/models/rp/login_rp/global_service_config.h"

#include "support/settings_store_fixture.h"

#include <gtest/gtest.h>

using namespace velmorant;
using json::Json;

class GlobalSingRoutingTest : public velmorant::testing::SettingsStoreTest {
protected:
    void SetUp() override
    {
        SettingsStoreTest::SetUp();
        // The engine folder is set before open() so that the routing reader finds "/engines" when
        // it builds rule set paths.
        prefs->values[QStringLiteral("integrationPathKey")] = QStringLiteral("/engines");
        open();
    }
};

TEST_F(GlobalSingRoutingTest, LocalRuleSetsPointIntoTheEngineFolder)
{
    const Json entry = Json::parse(R"({"id":"r1","route":{"rule_set":[
        {"tag":"geo","type":"local","format":"binary","path":"anything"},
        {"tag":"remote-set","type":"remote","url":"https://example.com/x.srs","path":"kept"},
        {"tag":"../x","type":"local","path":"p1"},
        {"tag":"a/b","type":"local","path":"p2"},
        {"tag":"..","type":"local","path":"p3"}],"final":"proxy","unknown":1}})");
    // Only "geo" is a plain name, so its path "anything" becomes "/engines/geo.srs". The remote
    // set and the tags with dots or slashes keep their paths. The rewritten route is written anew,
    // and "unknown" is not in it.
    const GlobalSingRouting routing = GlobalSingRouting::fromJson(entry);
    EXPECT_EQ(routing.id, "r1");
    EXPECT_EQ(Json::parse(*routing.route),
              Json::parse(R"({"rule_set":[{"tag":"geo","type":"local","format":"binary","path":"/engines/geo.srs"},
                  {"tag":"remote-set","type":"remote","url":"https://example.com/x.srs","path":"kept"},
                  {"tag":"../x","type":"local","path":"p1"},{"tag":"a/b","type":"local","path":"p2"},
                  {"tag":"..","type":"local","path":"p3"}],"final":"proxy"})"));

    // A local rule set without a tag leaves the route as the service gave it.
    const Json untagged = Json::parse(R"({"id":2,"route":{"rule_set":[{"type":"local"}],"x":1}})");
    const GlobalSingRouting kept = GlobalSingRouting::fromJson(untagged);
    // A numeric id of 2 is read as the text "2", and the untouched route comes back as the exact
    // text the service sent, its "x" key included.
    EXPECT_EQ(kept.id, "2");
    EXPECT_EQ(*kept.route, untagged["route"].dump());
}

TEST(GlobalServiceConfig, ReadersAndWriters)
{
    const GlobalV2rayServiceConfig xray = GlobalV2rayServiceConfig::fromJson(
        Json::parse(R"({"id":"g","global_routing":[{"id":7,"routing":{"domainStrategy":"AsIs"}},{"routing":null}]})"));
    // The second routing has no id and a null routing, so it is written back as only {"id":null}.
    ASSERT_TRUE(xray.globalRouting.has_value());
    EXPECT_EQ(xray.globalRouting->at(0).id, "7");
    EXPECT_EQ(xray.toJson(),
              Json::parse(R"({"id":"g","global_routing":[{"id":"7","routing":{"domainStrategy":"AsIs"}},{"id":null}]})"));

    // An empty object still writes "id" as null, and a global_routing list it never had is not
    // written.
    EXPECT_EQ(GlobalSingBoxServiceConfig::fromJson(Json::object()).toJson(), Json::parse(R"({"id":null})"));
    EXPECT_THROW(GlobalSingBoxServiceConfig::fromJson(Json::parse(R"({"global_routing":[1]})")), json::JsonTypeError);
    EXPECT_THROW(GlobalV2rayServiceConfig::fromJson(Json::parse(R"({"global_routing":{}})")), json::JsonTypeError);
    EXPECT_THROW(GlobalV2rayServiceConfig::fromJson(Json::parse(R"({"id":1})")), json::JsonTypeError);
}

TEST(GlobalServiceConfig, RuleSetTagsThatArePlainFileNames)
{
    for (const char *tag : {"geo", "geoip-ir", "a.b_c-1"})
        EXPECT_TRUE(isSafeRuleSetTag(tag)) << tag;
    // The empty name, dot names, either slash, a space and a line break are all refused.
    for (const char *tag : {"", ".", "..", "../x", "a/b", "a\\b", "x y", "a\nb"})
        EXPECT_FALSE(isSafeRuleSetTag(tag)) << tag;
}
