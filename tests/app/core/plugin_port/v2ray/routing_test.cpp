/*
 * Checks which keys V2Routing, Rule, Balancer, PingConfig and BurstObservatory write. It also
 * checks that reading a routing object and writing it back gives identical text, and that the
 * reader throws JsonTypeError when a field holds a value of another JSON type.
 * PingConfig::forRunning is checked for filling the running defaults while dropping
 * balancer_strategy_type.
 */
#include "core/plugin_port/v2ray/routing.h"

#include <gtest/gtest.h>

using namespace velmorant::v2ray;
using velmorant::json::JsonTypeError;

TEST(XrayRouting, WritesSetKeysOnly)
{
    // A default routing writes an empty object. A rules vector that is set but empty is still
    // written, as an empty array.
    EXPECT_EQ(V2Routing{}.toJson().dump(), "{}");
    V2Routing routing;
    routing.rules = std::vector<Rule>{};
    EXPECT_EQ(routing.toJson().dump(), R"({"rules":[]})");

    // The constructor argument becomes outboundTag and the rule gains type "field", which is
    // written first.
    Rule made("proxy");
    made.port = "0-65535";
    made.enabled = true;
    EXPECT_EQ(made.toJson().dump(), R"({"type":"field","port":"0-65535","outboundTag":"proxy","enabled":true})");

    Balancer balancer;
    balancer.tag = "balancer";
    // A balancer writes strategy even when nothing in it is set, as an empty object.
    EXPECT_EQ(balancer.toJson().dump(), R"({"tag":"balancer","strategy":{}})");
}

TEST(XrayRouting, ReadsAndWritesBackAServiceRouting)
{
    const std::string text =
        R"({"domainStrategy":"IPIfNonMatch","domainMatcher":"hybrid","rules":[)"
        R"({"domainMatcher":"linear","domain":["geosite:ir",null],"ip":["geoip:private"],"port":"53",)"
        R"("sourcePort":"1000-2000","network":"tcp,udp","source":["10.0.0.1"],"user":["a@test"],)"
        R"("inboundTag":["socks"],"protocol":["bittorrent"],"attrs":"attrs[':method'] == 'GET'",)"
        R"("outboundTag":"direct","balancerTag":"b","enabled":false}],)"
        R"("balancers":[{"tag":"b","selector":["p1","p2"],"strategy":{"type":"leastPing"},"fallbackTag":"direct"}]})";
    // The round trip keeps every key and its order, including the null inside the domain list.
    const V2Routing routing = V2Routing::fromJson(velmorant::json::Json::parse(text));
    EXPECT_EQ(routing.toJson().dump(), text);
    // A rule read without "type" does not gain the constructor's "field".
    EXPECT_FALSE(routing.rules->front().type.has_value());
}

TEST(XrayRouting, ReaderRefusesValuesOfAnotherType)
{
    // Each text puts one field under the wrong JSON type. They are a numeric port, a string
    // domain, a string enabled, a string in place of a rule object, a balancer without strategy or
    // with a null or string strategy, and a numeric domainStrategy.
    const char *bad[] = {
        R"({"rules":[{"port":53}]})",
        R"({"rules":[{"domain":"a.test"}]})",
        R"({"rules":[{"enabled":"true"}]})",
        R"({"rules":["field"]})",
        R"({"balancers":[{"tag":"b"}]})",
        R"({"balancers":[{"tag":"b","strategy":null}]})",
        R"({"balancers":[{"tag":"b","strategy":"leastPing"}]})",
        R"({"domainStrategy":1})",
    };
    for (const char *text : bad)
        EXPECT_THROW(V2Routing::fromJson(velmorant::json::Json::parse(text)), JsonTypeError) << text;
    // The same port given as a string is accepted, so the throws above come from the value type
    // and not from the key.
    EXPECT_EQ(V2Routing::fromJson(velmorant::json::Json::parse(R"({"rules":[{"port":"53"}]})")).rules->at(0).port,
              "53");
}

TEST(XrayRouting, PingConfigForRunningFillsDefaultsAndDropsTheClientKey)
{
    // With no own config, forRunning fills exactly five keys, and the written object holds those
    // and nothing else.
    const PingConfig defaults = PingConfig::forRunning(std::nullopt);
    const velmorant::json::Json written = defaults.toJson();
    ASSERT_EQ(written.size(), 5u);
    EXPECT_TRUE(written["destination"].get<std::string>().ends_with("/generate_204"));
    EXPECT_TRUE(written["connectivity"].get<std::string>().ends_with("/gen_204"));
    EXPECT_EQ(written["interval"], "1h");
    EXPECT_EQ(written["sampling"], 3);
    EXPECT_EQ(written["timeout"], "10s");

    // Own values win over defaults, so sampling stays 5 while the missing interval falls back to
    // 1h. The client-only balancer_strategy_type is dropped from the running copy.
    const PingConfig own =
        PingConfig::fromJson(velmorant::json::Json::parse(R"({"sampling":5,"balancer_strategy_type":"random"})"));
    const PingConfig running = PingConfig::forRunning(own);
    EXPECT_EQ(running.sampling, 5);
    EXPECT_EQ(running.interval, "1h");
    EXPECT_FALSE(running.balancer_strategy_type.has_value());

    const std::string full = R"({"destination":"http://a/generate_204","connectivity":"http://b/gen_204",)"
                             R"("interval":"5m","sampling":2,"timeout":"3s","balancer_strategy_type":"leastLoad"})";
    // fromJson and toJson keep balancer_strategy_type, so only forRunning drops it. A sampling
    // given as a string throws.
    EXPECT_EQ(PingConfig::fromJson(velmorant::json::Json::parse(full)).toJson().dump(), full);
    EXPECT_THROW(PingConfig::fromJson(velmorant::json::Json::parse(R"({"sampling":"3"})")), JsonTypeError);
}

TEST(XrayRouting, BurstObservatoryWritesSelectorAndPingConfig)
{
    BurstObservatory observatory;
    observatory.subjectSelector = std::vector<std::string>{"p1", "p2"};
    // Only sampling is set, and pingConfig writes just that one key.
    observatory.pingConfig = PingConfig{.sampling = 1};
    EXPECT_EQ(observatory.toJson().dump(), R"({"subjectSelector":["p1","p2"],"pingConfig":{"sampling":1}})");
}
