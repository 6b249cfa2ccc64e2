/*
 * Tests that the DNS section model reads and writes sing-box DNS JSON faithfully. Most cases pass
 * text through roundTrip and compare the result with the expected compact JSON. One builds a rule
 * in code and checks its toJson output. Together they pin down the writer's key order, the rule
 * that absent fields stay absent while empty lists survive, the carrying of keys the rule type
 * does not model, and the JsonTypeError thrown for wrongly typed values.
 */
#include "core/plugin_port/sing_box/dns/sing_dns.h"
#include "app/core/plugin_port/sing_box/round_trip.h"

#include <gtest/gtest.h>

using namespace velmorant::singbox;
using velmorant::json::JsonTypeError;
using velmorant::singbox::testing::roundTrip;

TEST(SingDns, EngineConfigurationRoundTripsUnchanged)
{
    // The section fills servers with resolver, strategy and detour keys, list-valued rule
    // matchers, an inverted rule and the nested fakeip object, so a dropped or reordered key
    // anywhere fails the comparison.
    const std::string section = R"({
        "servers": [
            {"tag": "dns-remote", "address": "tcp://1.1.1.1", "address_resolver": "dns-direct", "strategy": "ipv4_only", "detour": "proxy"},
            {"tag": "dns-direct", "address": "local", "detour": "direct"},
            {"tag": "dns-block", "address": "rcode://success"},
            {"tag": "dns-fake", "address": "fakeip"}
        ],
        "rules": [
            {"outbound": "any", "server": "dns-direct"},
            {"domain": ["a.example"], "domain_suffix": [".ir"], "server": "dns-direct", "disable_cache": true},
            {"query_type": ["A", "AAAA"], "invert": true, "outbound": ["proxy", "direct"], "server": "dns-fake", "rewrite_ttl": 1},
            {"inbound": ["tun-in"], "ip_version": 4, "network": "udp", "auth_user": ["u"], "protocol": ["dns"], "domain_keyword": ["k"],
             "domain_regex": ["^x$"], "geosite": ["ir"], "source_geoip": ["private"], "source_ip_cidr": ["10.0.0.0/8"],
             "source_port": [53], "source_port_range": ["1000:2000"], "port": [53, 853], "port_range": [":100"],
             "process_name": ["sing-box"], "process_path": ["/bin/x"], "package_name": ["p"], "user": ["root"],
             "user_id": [0], "clash_mode": "direct", "server": "dns-remote"}
        ],
        "final": "dns-remote",
        "strategy": "prefer_ipv4",
        "disable_cache": false,
        "disable_expire": false,
        "independent_cache": true,
        "reverse_mapping": true,
        "fakeip": {"enabled": true, "inet4_range": "198.18.0.0/15", "inet6_range": "fc00::/18"}
    })";
    // The expected value is the section reparsed and dumped, which only strips whitespace because
    // Json keeps insertion order. So the section itself must already be written in the writer's
    // key order.
    EXPECT_EQ(roundTrip<SingDns>(section), Json::parse(section).dump());
}

TEST(SingDns, KeyOrderEmptyAndAbsentLists)
{
    // Unset optionals are omitted rather than written as null, so an empty object reads and writes
    // as an empty object.
    EXPECT_EQ(roundTrip<SingDns>("{}"), "{}");
    // Out-of-order input comes back in writer order: servers, final, then fakeip at the top level;
    // tag before detour inside a server; enabled before inet6_range inside fakeip.
    EXPECT_EQ(
        roundTrip<SingDns>(
            R"({"fakeip":{"inet6_range":"fc00::/18","enabled":true},"final":"f","servers":[{"detour":"direct","tag":"t"}]})"),
        R"({"servers":[{"tag":"t","detour":"direct"}],"final":"f","fakeip":{"enabled":true,"inet6_range":"fc00::/18"}})");
    // An empty list is a present value, so it is written as [] instead of being dropped like an
    // absent one.
    EXPECT_EQ(roundTrip<SingDns>(R"({"servers":[],"rules":[]})"), R"({"servers":[],"rules":[]})");

    // A default rule writes nothing. Setting rewriteTtl before server still writes server first,
    // because the output order is fixed by the writer, not by assignment order.
    SingDnsRules rule;
    rule.rewriteTtl = 20;
    rule.server = "dns-direct";
    EXPECT_EQ(rule.toJson().dump(), R"({"server":"dns-direct","rewrite_ttl":20})");
    // outbound takes an InetAddress built from a string and is written back as that plain string,
    // placed ahead of server.
    rule.outbound = InetAddress("any");
    EXPECT_EQ(rule.toJson().dump(), R"({"outbound":"any","server":"dns-direct","rewrite_ttl":20})");
}

// Modelled keys are written first in writer order, then the unmodelled ones in their input order.
// An unmodelled key whose value is null, such as ip_is_private, is not kept.
TEST(SingDnsRules, KeysItDoesNotModelSurviveARoundTrip)
{
    // Losing "rule_set" or "ip_cidr" here would make the rule match every query.
    EXPECT_EQ(
        roundTrip<SingDnsRules>(
            R"({"rule_set":["geosite-ir"],"server":"dns-direct","ip_cidr":["10.0.0.0/8"],"domain":["a.example"],"ip_is_private":null})"),
        R"({"domain":["a.example"],"server":"dns-direct","rule_set":["geosite-ir"],"ip_cidr":["10.0.0.0/8"]})");
    // A logical rule's type, mode and nested rules are unmodelled here, so they follow the
    // modelled server key even though the input lists them first.
    const std::string logical =
        R"({"type":"logical","mode":"and","rules":[{"domain_suffix":[".ir"]},{"query_type":["A"]}],"server":"dns-direct"})";
    EXPECT_EQ(
        roundTrip<SingDnsRules>(logical),
        R"({"server":"dns-direct","type":"logical","mode":"and","rules":[{"domain_suffix":[".ir"]},{"query_type":["A"]}]})");
}

// Each text puts a value of the wrong JSON kind in a field: an object or a string where servers
// needs objects in a list, a string port, a list for the single network value, a boolean for
// fakeip, a number for final, and a fraction for the integer rewrite_ttl.
TEST(SingDns, WrongTypesFailTheRead)
{
    for (const char *text : {R"({"servers":{}})", R"({"servers":["dns"]})", R"({"rules":[{"port":["53"]}]})",
                             R"({"rules":[{"network":["udp"]}]})", R"({"fakeip":true})", R"({"final":1})",
                             R"({"rules":[{"rewrite_ttl":1.5}]})"}) {
        // The failing text is streamed into the assertion message so a failure names its case.
        EXPECT_THROW(SingDns::fromJson(Json::parse(text)), JsonTypeError) << text;
    }
}
