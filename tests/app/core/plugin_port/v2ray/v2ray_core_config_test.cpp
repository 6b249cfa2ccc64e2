#include "core/plugin_port/v2ray/v2_config_injector.h"
#include "core/plugin_port/v2ray/v2ray_core_config.h"
#include "support/outcome.h"

#include <gtest/gtest.h>

using namespace velmorant::v2ray;
using velmorant::V2ConfigInjector;
using velmorant::json::JsonTypeError;

namespace {

InBound socksInbound()
{
    InBound in;
    in.listen = "0.0.0.0";
    in.port = 10808;
    in.protocol = "socks";
    in.settings = {.auth = "noauth", .udp = true, .allowTransparent = true};
    in.sniffing = Sniffing{.destOverride = std::vector<std::string>{"http", "tls"}, .enabled = true, .routeOnly = false};
    in.tag = "socks";
    return in;
}

// Only tag and protocol are set, and the expected text shows the outbound written with just those
// two keys.
OutBound freedom(const char *tag)
{
    OutBound out;
    out.tag = tag;
    out.protocol = Protocol::freedom;
    return out;
}

V2Routing routingWithBalancer()
{
    // One rule sending every port to the "proxy" tag, plus one balancer selecting "p1". The
    // expected text adds "type":"field" to the rule and an empty strategy object to the balancer.
    Rule rule("proxy");
    rule.port = "0-65535";
    Balancer balancer;
    balancer.tag = "balancer";
    balancer.selector = std::vector<std::string>{"p1"};
    return V2Routing{.domainStrategy = "AsIs", .rules = std::vector{rule}, .balancers = std::vector{balancer}};
}

// Every section set.
V2rayCoreConfig fullConfig()
{
    V2rayCoreConfig c;
    c.policy = Policy{PolicySystem{}};
    c.stats = Stats{};
    c.api = V2rayApi{.tag = "api", .listen = "127.0.0.1:8080", .services = std::vector<std::string>{"StatsService"}};
    c.log = Log{"debug"};
    c.burstObservatory = BurstObservatory{.subjectSelector = std::vector<std::string>{"p1"}};
    c.routing = routingWithBalancer();
    c.dns = Dns{.servers = std::vector{DnsServer{"8.8.8.8"}}, .queryStrategy = "UseIP"};
    c.inbounds = {socksInbound()};
    // Set to an empty vector rather than left unset, so the section is written as [] instead of
    // being left out.
    c.fakedns = std::vector<FakeDns>{};
    c.outbounds = std::vector{freedom("direct")};
    return c;
}

// Collects keys in iteration order. The expected order below is not alphabetical, so this relies
// on Json keeping the order in which the writer inserted them.
std::vector<std::string> keysOf(const Json &object)
{
    std::vector<std::string> keys;
    for (auto it = object.begin(); it != object.end(); ++it)
        keys.push_back(it.key());
    return keys;
}

} // namespace

TEST(XrayCoreConfig, WritesSectionsInTheirFixedOrder)
{
    // Outbounds gain a blackhole "block" entry because a burst observatory is set. Policy levels,
    // never set, still appear as null.
    const Json out = fullConfig().toJson();
    EXPECT_EQ(keysOf(out), (std::vector<std::string>{"outbounds", "fakedns", "inbounds", "dns", "routing",
                                                     "burstObservatory", "log", "api", "policy", "stats"}));
    EXPECT_EQ(out.dump(),
              R"({"outbounds":[{"tag":"direct","protocol":"freedom"},{"protocol":"blackhole","tag":"block"}],"fakedns":[],)"
              R"("inbounds":[{"listen":"127.0.0.1","port":10808,"protocol":"socks","settings":{"auth":"noauth",)"
              R"("udp":true,"allowTransparent":true},"sniffing":{"destOverride":["http","tls"],"enabled":true,)"
              R"("routeOnly":false},"tag":"socks"}],"dns":{"servers":["8.8.8.8"],"queryStrategy":"UseIP"},)"
              R"("routing":{"domainStrategy":"AsIs","rules":[{"type":"field","port":"0-65535","outboundTag":"proxy"}],)"
              R"("balancers":[{"tag":"balancer","selector":["p1"],"strategy":{}}]},)"
              R"("burstObservatory":{"subjectSelector":["p1"]},"log":{"loglevel":"debug"},)"
              R"("api":{"tag":"api","listen":"127.0.0.1:8080","services":["StatsService"]},)"
              R"("policy":{"levels":null,"system":{"statsInboundUplink":true,"statsInboundDownlink":true,)"
              R"("statsOutboundUplink":true,"statsOutboundDownlink":true}},"stats":{}})");
}

TEST(XrayCoreConfig, WithoutObservatoryTheBalancersAreNull)
{
    // Resetting the observatory drops its key and turns balancers into null, though the routing
    // record still holds one balancer.
    V2rayCoreConfig c = fullConfig();
    c.burstObservatory.reset();
    const Json out = c.toJson();
    EXPECT_FALSE(out.contains("burstObservatory"));
    EXPECT_EQ(
        out["routing"].dump(),
        R"({"domainStrategy":"AsIs","rules":[{"type":"field","port":"0-65535","outboundTag":"proxy"}],"balancers":null})");

    // Also when the routing had none, and for a custom routing text.
    c.routing = V2Routing{.domainStrategy = "AsIs"};
    // With no rules the rules key is left out, while balancers is still written as null.
    EXPECT_EQ(c.toJson()["routing"].dump(), R"({"domainStrategy":"AsIs","balancers":null})");
    // A custom routing text replaces the routing record. The expected value is an empty rules
    // object passed through injectV2rayDomainRuleSet with balancers forced to null, so the
    // balancers listed in the custom text do not appear.
    c.customRouting = R"({"rules":[],"balancers":[{"tag":"b"}]})";
    Json custom = V2ConfigInjector::injectV2rayDomainRuleSet(Json::parse(R"({"rules":[]})"));
    custom["balancers"] = nullptr;
    EXPECT_EQ(c.toJson()["routing"], custom);
}

TEST(XrayCoreConfig, MinimalConfigurationsAndTheRunningRouting)
{
    V2rayCoreConfig c;
    // A default record writes only outbounds, as null; every other unset section is left out.
    EXPECT_EQ(c.toJson().dump(), R"({"outbounds":null})");
    // For running the routing entry is always there.
    Json routing = V2ConfigInjector::injectV2rayDomainRuleSet(nullptr);
    routing["balancers"] = nullptr;
    EXPECT_EQ(c.toJson(true), (Json{{"outbounds", nullptr}, {"routing", routing}}));
}

TEST(XrayCoreConfig, CustomOutbounds)
{
    V2rayCoreConfig c = fullConfig();
    const std::string whole = R"({"outbounds":[],"routing":{"rules":[],"balancers":[{"tag":"b"}]},"log":{}})";
    // A custom outbounds text that is a whole object replaces the entire running output verbatim,
    // including the balancers the record path would have nulled.
    c.customOutbounds = whole;
    EXPECT_EQ(c.toJson(true).dump(), whole);

    // An array text replaces only the outbounds list; every other section is still written from
    // the record.
    c.customOutbounds = R"([{"protocol":"blackhole","tag":"block"}])";
    const Json out = c.toJson();
    // With a burst observatory the writer adds the missing direct outbound.
    EXPECT_EQ(out["outbounds"].dump(),
              R"([{"protocol":"blackhole","tag":"block"},{"protocol":"freedom","tag":"direct"}])");
    // Ten keys, the same count as fullConfig alone, so a custom outbounds array drops no section.
    EXPECT_EQ(keysOf(out).size(), 10u);
}

TEST(XrayCoreConfig, MalformedCustomTextsFail)
{
    V2rayCoreConfig c;
    c.customOutbounds = "{not json";
    // Text that is not JSON throws the parser's own parse_error.
    EXPECT_THROW(c.toJson(), nlohmann::json::parse_error);
    c.customOutbounds = "42";
    // Valid JSON that is neither an array nor an object is refused as the wrong type.
    EXPECT_THROW(c.toJson(), JsonTypeError);
    c.customOutbounds.reset();
    c.customRouting = R"(["rules"])";
    // Routing text must be an object; an array is a type error.
    EXPECT_THROW(c.toJson(), JsonTypeError);
    c.customRouting = "";
    // An empty routing text still reaches the parser and fails there, rather than counting as no
    // custom routing.
    EXPECT_THROW(c.toJson(), nlohmann::json::parse_error);
}

TEST(XrayCoreConfig, SmallSections)
{
    // An empty Policy writes both keys as null instead of leaving them out.
    EXPECT_EQ(Policy{}.toJson().dump(), R"({"levels":null,"system":null})");
    // All four system flags are written as true whatever the record holds; statsInboundUplink is
    // false here and still comes out true.
    EXPECT_EQ(
        PolicySystem{.statsInboundUplink = false}.toJson().dump(),
        R"({"statsInboundUplink":true,"statsInboundDownlink":true,"statsOutboundUplink":true,"statsOutboundDownlink":true})");
    EXPECT_EQ(Log{}.toJson().dump(), R"({"loglevel":null})");
    // A plain server is written as its bare address string. The ITEM type switches to an object
    // form, and skipFallback is left out when unset.
    EXPECT_EQ(DnsServer{"1.1.1.1"}.toJson().dump(), R"("1.1.1.1")");
    EXPECT_EQ((DnsServer{"1.1.1.3", true, DnsServerType::ITEM}.toJson().dump()),
              R"({"address":"1.1.1.3","skipFallback":true})");
    EXPECT_EQ((DnsServer{"1.1.1.3", std::nullopt, DnsServerType::ITEM}.toJson().dump()), R"({"address":"1.1.1.3"})");

    InBound dnsIn;
    dnsIn.listen = "192.0.2.7";
    dnsIn.port = 10853;
    dnsIn.protocol = "dokodemo-door";
    dnsIn.settings = {.address = "8.8.8.8", .network = "tcp,udp", .port = 53};
    EXPECT_EQ(dnsIn.toJson().dump(), R"({"listen":"127.0.0.1","port":10853,"protocol":"dokodemo-door",)"
                                     R"("settings":{"address":"8.8.8.8","network":"tcp,udp","port":53},"tag":null})");
}

TEST(XrayCoreConfig, DeepCopyDifferences)
{
    // The source unsets fakedns and sniffing and sets fields the copy is expected to write
    // differently.
    V2rayCoreConfig source = fullConfig();
    source.fakedns.reset();
    source.inbounds.front().sniffing.reset();
    source.inbounds.front().settings.address = "8.8.8.8";
    source.inbounds.front().settings.port = 53;
    source.dns->hosts = Json{{"domain:a.test", "b.test"}};
    source.customRouting = R"({"rules":[]})";
    source.customOutbounds = R"([])";

    const V2rayCoreConfig copy = source.deepCopy();
    const Json out = copy.toJson();
    // Where the source has fakedns unset, the copy writes an empty list.
    EXPECT_EQ(out["fakedns"].dump(), "[]");
    // In the copy, sniffing comes out as an empty object, and the settings address and port set on
    // the source are not written.
    EXPECT_EQ(out["inbounds"].dump(),
              R"([{"listen":"127.0.0.1","port":10808,"protocol":"socks","settings":{"auth":"noauth","udp":true,)"
              R"("allowTransparent":true},"sniffing":{},"tag":"socks"}])");
    // The copy keeps hosts and servers, but its dns text has no queryStrategy although the source
    // sets "UseIP".
    EXPECT_EQ(out["dns"].dump(), R"({"hosts":{"domain:a.test":"b.test"},"servers":["8.8.8.8"]})");
    // Custom texts pass to the copy unchanged.
    EXPECT_EQ(copy.customRouting, source.customRouting);
    EXPECT_EQ(copy.customOutbounds, source.customOutbounds);

    // Everything else is written as the source writes it.
    Json sourceOut = source.toJson();
    // Every section not checked above must write identically from source and copy.
    for (const char *key : {"outbounds", "routing", "burstObservatory", "log", "api", "policy", "stats"})
        EXPECT_EQ(out[key], sourceOut[key]) << key;
}

TEST(XrayCoreConfig, ACopyGrowsWithoutTouchingItsSource)
{
    const V2rayCoreConfig source = fullConfig();
    V2rayCoreConfig copy = source.deepCopy();
    // Each container in the copy grows by one. The source counts staying at 1 show that the
    // vectors, including those nested inside optionals, are separate from the source's.
    copy.inbounds.push_back(socksInbound());
    copy.outbounds->push_back(freedom("dns-out"));
    copy.routing->rules->push_back(Rule("direct"));
    copy.routing->balancers->front().selector->push_back("p2");
    copy.api->services->push_back("HandlerService");

    EXPECT_EQ(source.inbounds.size(), 1u);
    EXPECT_EQ(source.outbounds->size(), 1u);
    EXPECT_EQ(source.routing->rules->size(), 1u);
    EXPECT_EQ(source.routing->balancers->front().selector->size(), 1u);
    EXPECT_EQ(source.api->services->size(), 1u);
}

using velmorant::testing::outcome;

// The running text is written from the records where it can be; whichever way
// a configuration takes, its text is the running tree's.
TEST(XrayCoreConfig, RunTextIsTheRunningTreeWritten)
{
    // Eight variants: with observatory, plain, plain extended with an ITEM dns server, VLESS and
    // VMess vnext, and Shadowsocks, Socks, Http and Trojan servers, then no rules, no routing,
    // custom routing, custom outbounds and an empty record.
    std::vector<V2rayCoreConfig> configs;
    configs.push_back(fullConfig()); // an observatory: outbounds get entries added
    V2rayCoreConfig plain = fullConfig();
    plain.burstObservatory.reset();
    configs.push_back(plain);
    // plain is changed after push_back copied it, so configs[1] still holds its balancer.
    plain.routing->balancers.reset();
    plain.dns->servers->push_back(DnsServer{"1.1.1.3", true, DnsServerType::ITEM});
    plain.outbounds->front().protocol = Protocol::vless;
    plain.outbounds->front().settings = OutBound::Settings{
        .vnext = std::vector{
            VNextSetting::VLESS(
                "198.51.100.1", 443,
                {velmorant::v2ray::User{.id = "u", .encryption = Encryption::none, .flow = Flow::xtls_rprx_vision}}),
            VNextSetting::VMess("198.51.100.2", 80, {velmorant::v2ray::User{.id = "v", .alterId = 0}})}};
    plain.outbounds->push_back(freedom("direct"));
    plain.outbounds->back().settings = OutBound::Settings{
        .servers =
            std::vector{ServerObject::Shadowsocks("198.51.100.3", std::nullopt, 1, "aes-128-gcm", "pw", 8388, true),
                        ServerObject::Socks("198.51.100.4", 1080,
                                            {velmorant::v2ray::User{.username = "a", .password = "b", .level = 0}}),
                        ServerObject::Http("198.51.100.5", 8080, {velmorant::v2ray::User{.username = "c"}}),
                        ServerObject::Trojan("198.51.100.6", "pw", 443)}};
    configs.push_back(plain);
    // Each of these copies of the fully changed plain alters one more thing.
    V2rayCoreConfig noRules = plain;
    noRules.routing->rules.reset();
    configs.push_back(noRules);
    V2rayCoreConfig noRouting = plain;
    noRouting.routing.reset();
    configs.push_back(noRouting);
    V2rayCoreConfig customRouting = plain;
    customRouting.customRouting = R"({"rules":[{"type":"field","outboundTag":"direct"}]})";
    configs.push_back(customRouting);
    V2rayCoreConfig customOutbounds = plain;
    customOutbounds.customOutbounds = R"([{"protocol":"freedom","tag":"direct"}])";
    configs.push_back(customOutbounds);
    configs.push_back(V2rayCoreConfig{});

    // Both sides go through outcome, so variants whose writing throws, such as noRules, are
    // compared in the same loop as those that return text. The message names the index.
    for (std::size_t i = 0; i < configs.size(); ++i)
        EXPECT_EQ(outcome([&] { return configs[i].runText(); }),
                  outcome([&] { return velmorant::json::write(configs[i].toJson(true)); }))
            << "config " << i;

    // Failing sections fail the same way.
    EXPECT_THROW(static_cast<void>(noRules.runText()), std::logic_error);
    // As noRules throws std::logic_error, an array routing text makes runText fail as a type
    // error.
    customRouting.customRouting = "[]";
    EXPECT_THROW(static_cast<void>(customRouting.runText()), JsonTypeError);
}
