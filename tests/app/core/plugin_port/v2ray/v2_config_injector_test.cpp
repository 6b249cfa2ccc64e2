/*
 * Checks V2ConfigInjector, which completes a stored server configuration for running. It adds a
 * statistics api, debug logging, DNS and a DNS inbound, and puts stored direct and block domain
 * rules ahead of the server's routing. It picks global routing by ruleId and does the like for
 * sing-box text, inbounds and outbound hosts. Each test runs on a settings store opened by the
 * Injector fixture, and most results go through EXPECT_ENGINE_ACCEPTS or danglingSingTags to check
 * that the engine would take them. Several tests check that the stored Config is left as it was
 * after completion.
 */
#include "core/plugin_port/v2ray/v2_config_injector.h"
#include "core/plugin_port/sing_box/sing_config_style.h"
#include "core/plugin_port/v2ray/link_parser.h"
#include "data/datastores/local/singletons.h"
#include "core/config/model/domain_rule.h"
#include "data/models/rp/login_rp/server_records.h"
#include "logic/main_controller.h"

#include "app/core/plugin_port/sing_box/sing_tag_check.h"
#include "app/core/plugin_port/v2ray/v2ray_engine_check.h"
#include "support/controller_state.h"
#include "support/presented.h"
#include "support/settings_store_fixture.h"
#include "support/stdout_capture.h"

#include <QHostAddress>

using namespace velmorant;
using json::Json;
using velmorant::testing::presented;

namespace {

// A vless tls link over tcp is parsed and wrapped to give the v2ray side of a Config. The sing-box
// side stays unset.
Config linkServer()
{
    Config config;
    config.v2rayCoreConfig = *wrapLinkModelToV2rayCore(
        parseVlessUrlToModel("vless://0b7f6a2c-1111-2222-3333-444455556666@vl.test:443?security=tls&type=tcp#r"));
    return config;
}

// Puts whole sing-box text into customOutbounds of an emplaced sing-box config, leaving the v2ray
// side unset.
Config wholeSingServer(const char *text)
{
    Config config;
    config.singboxCoreConfig.emplace();
    config.singboxCoreConfig->customOutbounds = text;
    return config;
}

// Counts items whose tag equals the given one. An item without a tag compares as null and never
// matches.
int countTagged(const Json &list, const std::string &tag)
{
    int n = 0;
    for (const Json &item : list)
        n += item.value("tag", Json()) == tag ? 1 : 0;
    return n;
}

class Injector : public velmorant::testing::SettingsStoreTest {
protected:
    void SetUp() override
    {
        SettingsStoreTest::SetUp();
        open();
    }
    // Turns direct-domain routing on, then stores the domain as a rule whose third field is true.
    // The lists read back put that domain under block.
    void blockDomain(const QString &domain)
    {
        velmorant::testing::runTask(SharedStore::setDirectDomain(true));
        LocalStorageProvider::directedDomainBox->put(domain, DomainRule{domain, false, true}.toStringJson());
    }
};

} // namespace

TEST_F(Injector, LinkServerIsCompletedForRunningTheSameEveryStart)
{
    Config config = linkServer();
    // The second flag asks for traffic statistics: after the call sendTrafficUsage() is true and
    // the api section is written.
    const ServerFlags flags{false, true};
    const Json first = V2ConfigInjector::applyStyles(config, flags).toJson(true);
    const Json second = V2ConfigInjector::applyStyles(config, flags).toJson(true);
    // Two runs on the same Config must give the same text, so nothing added by the first run is
    // carried into the second.
    EXPECT_EQ(first.dump(), second.dump());
    EXPECT_TRUE(sendTrafficUsage());

    // The additions are compared whole: an api listening on loopback with only StatsService, debug
    // logging, and a single DNS server.
    EXPECT_EQ(first["api"].dump(), R"({"tag":"api","listen":"127.0.0.1:8080","services":["StatsService"]})");
    EXPECT_EQ(first["log"].dump(), R"({"loglevel":"debug"})");
    EXPECT_EQ(first["dns"]["servers"].dump(), R"(["8.8.8.8"])");
    // Exactly one dns-out outbound and one dns-in inbound, so completion does not double what the
    // link config may already hold.
    EXPECT_EQ(countTagged(first["outbounds"], "dns-out"), 1);
    EXPECT_EQ(countTagged(first["inbounds"], "dns-in"), 1);
    // The DNS inbound is appended last, as a dokodemo-door on port 10853 forwarding to the DNS
    // server.
    const Json &dnsIn = first["inbounds"].back();
    EXPECT_EQ(dnsIn["protocol"], "dokodemo-door");
    EXPECT_EQ(dnsIn["port"], 10853);
    EXPECT_EQ(dnsIn["settings"]["address"], "8.8.8.8");

    // Built-in direct rule, the server's own rule, then port 53 to the proxy.
    const Json &rules = first["routing"]["rules"];
    ASSERT_EQ(rules.size(), 3u);
    EXPECT_EQ(rules[0]["outboundTag"], "direct");
    EXPECT_EQ(rules[1]["outboundTag"], "proxy");
    // The port-53 rule covers only the socks and http inbounds.
    EXPECT_EQ(rules[2].dump(), R"({"type":"field","port":"53","inboundTag":["socks","http"],"outboundTag":"proxy"})");
    EXPECT_ENGINE_ACCEPTS(first);

    // The stored configuration kept none of the additions.
    EXPECT_FALSE(config.v2rayCoreConfig->customRouting.has_value());
    // The stored config still holds its two inbounds, while the written one also carries dns-in.
    EXPECT_EQ(config.v2rayCoreConfig->inbounds.size(), 2u);
}

TEST_F(Injector, BurstObservatorySendsProxyRulesToTheBalancer)
{
    // A copy of the link server's v2ray config gets a leastPing balancer over the proxy tag and a
    // burst observatory watching the same tag.
    v2ray::V2rayCoreConfig c = *linkServer().v2rayCoreConfig;
    v2ray::Balancer balancer;
    balancer.tag = "balancer";
    balancer.selector = std::vector<std::string>{"proxy"};
    balancer.strategy.type = "leastPing";
    c.routing->balancers = std::vector{balancer};
    c.burstObservatory = v2ray::BurstObservatory{.subjectSelector = std::vector<std::string>{"proxy"},
                                                 .pingConfig = v2ray::PingConfig::forRunning(std::nullopt)};
    // With a balancer present, the port-53 rule names balancerTag instead of outboundTag.
    const std::string port53 = R"({"type":"field","port":"53","inboundTag":["socks","http"],"balancerTag":"balancer"})";

    Json out = V2ConfigInjector::injectRequirement(c).toJson(true);
    EXPECT_EQ(out["routing"]["rules"].back().dump(), port53);
    EXPECT_EQ(out["routing"]["balancers"][0]["tag"], "balancer");
    EXPECT_ENGINE_ACCEPTS(out);

    // The custom routing text supplies the server's rules. Its proxy rule becomes a balancer rule,
    // its direct rule keeps outboundTag, one rule stays ahead of them and port 53 comes last.
    c.customRouting = R"({"rules":[{"type":"field","network":"tcp,udp","outboundTag":"proxy"},)"
                      R"({"type":"field","ip":["10.0.0.0/8"],"outboundTag":"direct"}]})";
    out = V2ConfigInjector::injectRequirement(c).toJson(true);
    const Json &rules = out["routing"]["rules"];
    ASSERT_EQ(rules.size(), 4u);
    EXPECT_EQ(rules[1].dump(), R"({"type":"field","network":"tcp,udp","balancerTag":"balancer"})");
    EXPECT_EQ(rules[2]["outboundTag"], "direct");
    EXPECT_EQ(rules[3].dump(), port53);
    EXPECT_ENGINE_ACCEPTS(out);

    // An observatory without balancers cannot be completed; the start goes on with the server's own.
    c.routing->balancers.reset();
    c.customRouting.reset();
    EXPECT_THROW(V2ConfigInjector::injectRequirement(c), std::logic_error);
}

TEST_F(Injector, DnsInboundFollowsChildProtectionAndTheServerItsFlags)
{
    // The child-protection flag is a global reference, so it is set back right after the call to
    // keep later tests unaffected.
    isChildProtectionEnabled() = true;
    const Json out = V2ConfigInjector::injectRequirement(*linkServer().v2rayCoreConfig).toJson(true);
    isChildProtectionEnabled() = false;
    // Only the DNS inbound's target changes: the dns section still lists 8.8.8.8.
    EXPECT_EQ(out["inbounds"].back()["settings"]["address"], "1.1.1.3");
    EXPECT_EQ(out["dns"]["servers"].dump(), R"(["8.8.8.8"])");

    VpnService server;
    server.config = linkServer();
    server.needToSendTrafficUsage = true;
    // The VpnService overload takes its flags from the server, so needToSendTrafficUsage alone
    // makes the api appear.
    EXPECT_TRUE(V2ConfigInjector::applyStyles(server).api.has_value());
    // After this call, the server's own stored config also has api set.
    EXPECT_TRUE(server.config.v2rayCoreConfig->api.has_value());
}

TEST_F(Injector, WithoutTrafficReportsNoStatisticsInterface)
{
    // sendTrafficUsage is set first to show that empty flags clear it. No api, stats or policy
    // section is then written.
    sendTrafficUsage() = true;
    Config config = linkServer();
    const Json out = V2ConfigInjector::applyStyles(config, {}).toJson(true);
    EXPECT_FALSE(sendTrafficUsage());
    EXPECT_FALSE(out.contains("api") || out.contains("stats") || out.contains("policy"));
}

TEST_F(Injector, DomainRuleTakesFourForms)
{
    const std::pair<QString, std::vector<std::string>> cases[] = {
        {"https://www.a.test", {"a.test", "https://www.a.test", "www.a.test", "https://a.test"}},
        {"www.a.test", {"a.test", "https://www.a.test", "www.a.test", "https://a.test"}},
        {"ftp://b.test", {"b.test", "ftp://www.b.test", "www.b.test", "ftp://b.test"}},
    };
    for (const auto &[domain, forms] : cases) {
        // The box is cleared each round so only the one domain is listed.
        LocalStorageProvider::directedDomainBox->clear();
        blockDomain(domain);
        EXPECT_EQ(V2ConfigInjector::domainRuleLists().block, forms) << domain.toStdString();
    }
}

TEST_F(Injector, RoutingGetsDirectThenBlockRulesInFront)
{
    const Json own = Json::parse(R"({"type":"field","port":"0-65535","outboundTag":"proxy"})");
    // With no stored rules, only the built-in direct rule is put ahead of the server's own rule.
    Json routing = V2ConfigInjector::injectV2rayDomainRuleSet(Json{{"rules", Json::array({own})}});
    ASSERT_EQ(routing["rules"].size(), 2u);
    EXPECT_EQ(routing["rules"][0]["outboundTag"], "direct");
    EXPECT_EQ(routing["rules"][1], own);

    blockDomain("blocked.test");
    // A blocked domain adds a block rule between the direct rule and the server's rule, and its
    // domain list starts with the host form.
    routing = V2ConfigInjector::injectV2rayDomainRuleSet(Json{{"rules", Json::array({own})}});
    ASSERT_EQ(routing["rules"].size(), 3u);
    EXPECT_EQ(routing["rules"][1]["outboundTag"], "block");
    EXPECT_EQ(routing["rules"][1]["domain"][0], "blocked.test");
    // A routing object without rules throws logic_error.
    EXPECT_THROW(V2ConfigInjector::injectV2rayDomainRuleSet(Json::object()), std::logic_error);

    // A freedom outbound by another tag counts as the direct outbound.
    const Json outbounds =
        V2ConfigInjector::injectV2rayBlockOutboundRule(Json::parse(R"([{"protocol":"freedom","tag":"fragment"}])"));
    // The existing freedom outbound is kept, and the blackhole outbound tagged block is appended
    // after it.
    EXPECT_EQ(outbounds.dump(), R"([{"protocol":"freedom","tag":"fragment"},{"protocol":"blackhole","tag":"block"}])");
}

TEST_F(Injector, DamagedStoredRulesAreSkippedByKeyAndTheOthersKept)
{
    blockDomain("blocked.test");
    // As another version or a broken disk may leave them.
    LocalStorageProvider::directedDomainBox->put("bad.test", R"({"domain":1,"direct":true,"block":false})");
    LocalStorageProvider::directedDomainBox->put("worse.test", "secret-looking {text");
    blockDomain("later.test");

    // stdout is captured to check what is printed for skipped entries.
    velmorant::testing::StdoutCapture output;
    const DomainRuleLists lists = V2ConfigInjector::domainRuleLists();
    const QString printed = QString::fromUtf8(output.finish());
    // Both good rules give their four forms, and neither damaged key adds any entry.
    EXPECT_EQ(lists.block, (std::vector<std::string>{"blocked.test", "https://www.blocked.test", "www.blocked.test",
                                                     "https://blocked.test", "later.test", "https://www.later.test",
                                                     "www.later.test", "https://later.test"}));
    // Skipped keys are printed in quotes, but their stored text is not printed.
    EXPECT_TRUE(printed.contains(QStringLiteral("\"bad.test\"")) && printed.contains(QStringLiteral("\"worse.test\"")))
        << printed.toStdString();
    EXPECT_FALSE(printed.contains(QStringLiteral("secret-looking"))) << "the stored text itself is never printed";
    // The start text is written with the same lists: the connection still starts.
    Json routing = V2ConfigInjector::injectV2rayDomainRuleSet(Json{{"rules", Json::array()}});
    // Index 1 is the block rule, right after the built-in direct rule.
    EXPECT_EQ(routing["rules"][1]["domain"][0], "blocked.test");
}

TEST_F(Injector, GlobalRoutingChosenByRuleId)
{
    Config config = linkServer();
    // ruleId r2 picks the second global routing. Its domainStrategy and rules are used, with the
    // built-in direct rule ahead of its ip rule.
    config.ruleId = "r2";
    GlobalV2rayServiceConfig globals;
    globals.globalRouting = std::vector<GlobalV2rayRouting>{
        {"r1", R"({"rules":[]})"},
        {"r2",
         R"({"domainStrategy":"IPIfNonMatch","rules":[{"type":"field","ip":["10.0.0.0/8"],"outboundTag":"direct"}]})"}};
    const Json out = V2ConfigInjector::applyStyles(config, {}, globals).toJson(true);
    EXPECT_EQ(out["routing"]["domainStrategy"], "IPIfNonMatch");
    EXPECT_EQ(out["routing"]["rules"][1]["ip"][0], "10.0.0.0/8");
    EXPECT_ENGINE_ACCEPTS(out);

    config = linkServer();
    // An id matching no global routing leaves customRouting unset.
    config.ruleId = "none";
    EXPECT_FALSE(V2ConfigInjector::applyV2rayRemoteConfig(config, globals).customRouting.has_value());
    // Without a dashboard the server keeps its own routing.
    EXPECT_FALSE(V2ConfigInjector::applyV2rayRemoteConfig(config, std::nullopt).customRouting.has_value());
}

TEST_F(Injector, WholeXrayConfigurationGetsOnlyWhatItLacks)
{
    // A whole configuration with its own dokodemo-door inbound and a freedom outbound, but no dns
    // section.
    const Json whole = Json::parse(R"({"inbounds":[{"tag":"d","port":1053,"protocol":"dokodemo-door",
        "settings":{"address":"8.8.8.8","port":53,"network":"udp"}}],
        "outbounds":[{"protocol":"freedom","tag":"direct"}]})");
    Config config;
    config.v2rayCoreConfig = *wrapCustomFieldToV2rayCore(whole);
    Json out = V2ConfigInjector::applyStyles(config, {true, true}).toJson(true);
    // The inbound list is kept as given with no dns-in added, while dns, the api and the direct
    // rule are added.
    EXPECT_EQ(out["inbounds"].size(), 1u);
    EXPECT_TRUE(out.contains("dns"));
    EXPECT_EQ(out["api"]["services"].dump(), R"(["StatsService"])");
    EXPECT_EQ(out["routing"]["rules"][0]["outboundTag"], "direct");
    EXPECT_ENGINE_ACCEPTS(out);

    Json withDns = whole;
    withDns["dns"] = Json{{"servers", Json::array({"1.1.1.1"})}};
    withDns.erase("inbounds");
    config.v2rayCoreConfig = *wrapCustomFieldToV2rayCore(withDns);
    out = V2ConfigInjector::applyStyles(config, {true, false}).toJson(true);
    // Text that brings its own dns and no inbounds keeps that dns as written and gets no dns-in.
    EXPECT_EQ(out["dns"], withDns["dns"]);
    EXPECT_EQ(countTagged(out["inbounds"], "dns-in"), 0);
    EXPECT_ENGINE_ACCEPTS(out);

    // The statistics go where the text's shape says: an outbound list marked
    // ready keeps its text and gets them in the configuration's own sections;
    // the whole-configuration completion then fails and the server's own is used.
    config.v2rayCoreConfig = *wrapLinkModelToV2rayCore(
        parseVlessUrlToModel("vless://0b7f6a2c-1111-2222-3333-444455556666@vl.test:443?security=tls&type=tcp#r"));
    config.v2rayCoreConfig->customOutbounds = R"([{"protocol":"freedom","tag":"direct"}])";
    out = V2ConfigInjector::applyStyles(config, {true, true}).toJson(true);
    EXPECT_EQ(out["api"]["services"].dump(), R"(["StatsService"])");
    // The outbounds text is written back unchanged, while the api is added beside it.
    EXPECT_EQ(out["outbounds"].dump(), R"([{"protocol":"freedom","tag":"direct"}])");
    // Text that is not JSON fails the statistics step, which reaches the caller.
    config.v2rayCoreConfig->customOutbounds = "{not json";
    EXPECT_ANY_THROW(V2ConfigInjector::applyStyles(config, {true, true}));
}

TEST_F(Injector, WholeSingBoxConfigurationCompletedOnceAndConsistent)
{
    // The stored block rule makes the completed route hold a reject rule and the dns rules a
    // dns-block server.
    blockDomain("blocked.test");
    Config config =
        wholeSingServer(R"({"outbounds":[{"type":"vless","tag":"proxy","server":"vl.test","server_port":443,"uuid":"u"},
        {"type":"dns","tag":"dns-out"}],"inbounds":[{"type":"mixed","tag":"mixed-in","listen":"127.0.0.1","listen_port":2080}]})");
    const std::string stored = *config.singboxCoreConfig->customOutbounds;
    const ServerFlags ready{true, false};
    // Completing twice gives the same text and leaves the stored text unchanged.
    const auto first = V2ConfigInjector::applySingBoxRemoteConfig(config, ready);
    const auto second = V2ConfigInjector::applySingBoxRemoteConfig(config, ready);
    EXPECT_EQ(first.customOutbounds, second.customOutbounds);
    EXPECT_EQ(*config.singboxCoreConfig->customOutbounds, stored);

    const Json out = Json::parse(*first.customOutbounds);
    // The direct route rule comes first and the reject rule second, seven rules in all.
    EXPECT_EQ(out["route"]["rules"][0]["outbound"], "direct");
    EXPECT_EQ(out["route"]["rules"][1]["action"], "reject");
    EXPECT_EQ(out["route"]["rules"].size(), 7u);
    EXPECT_EQ(out["dns"]["rules"][0]["server"], "dns-direct");
    EXPECT_EQ(out["dns"]["rules"][1]["server"], "dns-block");
    // There is a single direct outbound, and no tag named anywhere is missing.
    EXPECT_EQ(countTagged(out["outbounds"], "direct"), 1);
    EXPECT_EQ(velmorant::testing::danglingSingTags(out), std::vector<std::string>{});
}

TEST_F(Injector, SingBoxServerWithAndWithoutTheAccountsRouting)
{
    // Rebuilds the sing-box config from the returned outbounds text. When customRoute is set, it
    // replaces the built route, so the check sees the account's routing.
    const auto layout = [](const singbox::SingBoxCoreConfig &config) {
        singbox::SingBoxCoreConfig written =
            singbox::SingConfigStyle::buildSingBoxConfig(false, Json::parse(*config.customOutbounds));
        written.customRoute = config.customRoute;
        if (written.customRoute)
            written.route.reset();
        return written.toJson();
    };
    Config config = wholeSingServer(R"([{"type":"vless","tag":"proxy","server":"vl.test","server_port":443,"uuid":"u"},
        {"type":"direct","tag":"direct"},{"type":"dns","tag":"dns-out"}])");
    // Without a rule id, six route rules are written, the direct rule first.
    const Json plain = layout(V2ConfigInjector::applySingBoxRemoteConfig(config, {}));
    EXPECT_EQ(plain["route"]["rules"][0]["outbound"], "direct");
    EXPECT_EQ(plain["route"]["rules"].size(), 6u);
    EXPECT_EQ(velmorant::testing::danglingSingTags(plain), std::vector<std::string>{});

    // ruleId s1 selects the global sing-box routing. The route then holds the direct-domain rule
    // followed by that routing's rules, with its final kept.
    config.ruleId = "s1";
    GlobalSingBoxServiceConfig globals;
    globals.globalRouting = std::vector<GlobalSingRouting>{
        {"s1", R"({"rules":[{"ip_is_private":true,"outbound":"direct"}],"final":"proxy"})"}};
    const Json routed = layout(V2ConfigInjector::applySingBoxRemoteConfig(config, {}, globals));
    // directRule is built from the same direct list the injector reads, so the comparison holds
    // whatever that list contains.
    const Json directRule{{"domain", V2ConfigInjector::domainRuleLists().direct}, {"outbound", "direct"}};
    EXPECT_EQ(routed["route"],
              (Json{{"rules", Json::array({directRule, Json{{"ip_is_private", true}, {"outbound", "direct"}}})},
                    {"final", "proxy"}}));
    EXPECT_EQ(velmorant::testing::danglingSingTags(routed), std::vector<std::string>{});
    // The tag check itself sees a rule naming a missing outbound.
    Json broken = routed;
    broken["route"]["rules"][1]["outbound"] = "nowhere";
    EXPECT_EQ(velmorant::testing::danglingSingTags(broken).size(), 1u);
}

TEST_F(Injector, AdapterModeInboundReplacesTheOtherKind)
{
    singbox::SingBoxCoreConfig config;
    config.customOutbounds = R"({"inbounds":[{"type":"mixed","tag":"mixed-in"}]})";
    // A mixed inbound in TUNNEL mode is replaced by a single tun inbound. With the third argument
    // true, the tun inbound has sniff_override_destination false.
    V2ConfigInjector::injectSingboxInbound(config, InterfaceAdapterMode::TUNNEL, true);
    Json out = Json::parse(*config.customOutbounds);
    ASSERT_EQ(out["inbounds"].size(), 1u);
    EXPECT_EQ(out["inbounds"][0]["type"], "tun");
    EXPECT_EQ(out["inbounds"][0]["sniff_override_destination"], false);

    const std::string tunned = *config.customOutbounds;
    // Running again on the tun result with false changes nothing, so an existing tun inbound is
    // kept as it is.
    V2ConfigInjector::injectSingboxInbound(config, InterfaceAdapterMode::TUNNEL, false);
    EXPECT_EQ(*config.customOutbounds, tunned);

    // An interface name holding "tun" does not make a mixed inbound a tunnel.
    config.customOutbounds = R"({"inbounds":[{"type":"mixed","tag":"tun-like","listen_port":2080}]})";
    // In PROXY mode, a mixed inbound already on port 2080 is left untouched.
    V2ConfigInjector::injectSingboxInbound(config, InterfaceAdapterMode::PROXY, false);
    EXPECT_EQ(*config.customOutbounds, R"({"inbounds":[{"type":"mixed","tag":"tun-like","listen_port":2080}]})");
    // A mixed inbound elsewhere takes nothing the system proxy sends: the client's own stands in its place.
    config.customOutbounds = R"({"inbounds":[{"type":"mixed","tag":"own","listen_port":7777}]})";
    V2ConfigInjector::injectSingboxInbound(config, InterfaceAdapterMode::PROXY, false);
    // The inbound on port 7777 is replaced by one on 2080.
    EXPECT_EQ(Json::parse(*config.customOutbounds)["inbounds"][0]["listen_port"], 2080);
    config.customOutbounds = "{}";
    // Text with no inbounds gets the client's mixed-in inbound.
    V2ConfigInjector::injectSingboxInbound(config, InterfaceAdapterMode::PROXY, false);
    EXPECT_EQ(Json::parse(*config.customOutbounds)["inbounds"][0]["tag"], "mixed-in");
}

TEST_F(Injector, OutboundHostsReplacedByTheirFirstAddress)
{
    QStringList asked;
    // A fake lookup records each host it is asked for. two.test resolves to two addresses, and any
    // other host fails.
    const HostLookup lookup = [&asked](QString host) -> QCoro::Task<QHostInfo> {
        asked << host;
        QHostInfo info;
        if (host == "two.test")
            info.setAddresses({QHostAddress("192.0.2.10"), QHostAddress("192.0.2.11")});
        else
            info.setError(QHostInfo::HostNotFound);
        co_return info;
    };
    singbox::SingBoxCoreConfig config;
    config.customOutbounds = R"({"outbounds":[{"tag":"a","server":"192.0.2.7"},{"tag":"b"},
        {"tag":"c","server":"two.test"},{"tag":"d","server":"missing.test"}]})";
    // Only c and d are looked up, since a already holds an address and b has no server. c takes
    // the first of its two addresses, and d, whose lookup failed, keeps its host name.
    const auto done = velmorant::testing::runTask(V2ConfigInjector::injectSingboxOutboundIP(config, true, lookup));
    EXPECT_EQ(Json::parse(*done.customOutbounds)["outbounds"].dump(),
              R"([{"tag":"a","server":"192.0.2.7"},{"tag":"b"},{"tag":"c","server":"192.0.2.10"},)"
              R"({"tag":"d","server":"missing.test"}])");
    EXPECT_EQ(asked, (QStringList{"two.test", "missing.test"}));

    // With no outbounds text, the result has none either.
    config.customOutbounds.reset();
    EXPECT_FALSE(velmorant::testing::runTask(V2ConfigInjector::injectSingboxOutboundIP(config, false, lookup))
                     .customOutbounds.has_value());
}

TEST_F(Injector, GlobalRoutingComesFromTheCurrentDashboard)
{
    // No MainController is registered yet, so no dashboard config is found.
    EXPECT_FALSE(dashboardV2rayServiceConfig().has_value()) << "no controller, no dashboard";
    DependencyContainer::lazyPut<MainController>(
        [this] { return presented<MainController>(AppRepository(std::make_shared<AppService>(), session), records); });
    auto &controller = DependencyContainer::find<MainController>();
    EXPECT_FALSE(dashboardV2rayServiceConfig().has_value()) << "no dashboard applied yet";

    GlobalV2rayServiceConfig globals;
    globals.globalRouting = std::vector<GlobalV2rayRouting>{
        {"r2",
         R"({"domainStrategy":"IPIfNonMatch","rules":[{"type":"field","ip":["10.0.0.0/8"],"outboundTag":"direct"}]})"}};
    Data data;
    data.globalV2rayServiceConfig = globals;
    LoginRp reply;
    reply.data = data;
    // The dashboard is applied through the test helper and brings the r2 global routing.
    velmorant::testing::ControllerState::setDashboard(controller, std::move(reply));

    Config config = linkServer();
    config.ruleId = "r2";
    // dashboardV2rayServiceConfig now returns that routing, and r2 is picked from it. The sing-box
    // config stays unset because the reply held none.
    const Json out = V2ConfigInjector::applyStyles(config, {}, dashboardV2rayServiceConfig()).toJson(true);
    EXPECT_EQ(out["routing"]["domainStrategy"], "IPIfNonMatch");
    EXPECT_FALSE(dashboardSingBoxServiceConfig().has_value());
    // Resetting the container keeps this controller out of later tests.
    DependencyContainer::reset();
}
