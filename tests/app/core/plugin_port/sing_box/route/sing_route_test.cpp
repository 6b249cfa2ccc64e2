#include "core/plugin_port/sing_box/route/sing_route.h"
#include "app/core/plugin_port/sing_box/round_trip.h"

#include <gtest/gtest.h>

using namespace velmorant::singbox;
using velmorant::json::JsonTypeError;
using velmorant::singbox::testing::roundTrip;

TEST(SingRoute, EngineConfigurationRoundTripsUnchanged)
{
    const std::string section = R"({
        "rules": [
            {"protocol": "dns", "port": [53], "outbound": "dns-out"},
            {"inbound": ["dns-in"], "action": "hijack-dns"},
            {"network": ["tcp", "udp"], "protocol": ["quic", "stun"], "action": "reject"},
            {"ip_is_private": true, "invert": false, "outbound": "direct"},
            {"process_name": ["sing-box", "xray"], "outbound": "direct"},
            {"rule_set": ["geoip-ir", "geosite-ir"], "outbound": "direct"},
            {"ip_version": 6, "auth_user": ["a"], "domain": ["a.example"], "domain_suffix": [".example"], "domain_keyword": ["ads"], "domain_regex": ["^x"],
             "geosite": ["ir"], "source_geoip": ["private"], "geoip": ["ir"], "source_ip_cidr": ["10.0.0.0/8"],
             "ip_cidr": ["1.1.1.1/32"], "source_port": [1], "source_port_range": ["1:2"], "port_range": ["1000:"],
             "process_path": ["/usr/bin/x"], "package_name": ["p"], "user": ["u"], "user_id": [501], "clash_mode": "rule",
             "outbound": "proxy"},
            {"inbound": ["c-0-mapping-3"], "action": "route-options", "strategy": "ipv4_only", "timeout": "5s",
             "override_address": "203.0.113.5", "override_port": 443}
        ],
        "rule_set": [
            {"tag": "geoip-ir", "type": "local", "format": "binary", "path": "geoip-ir.srs"},
            {"tag": "geosite-ir", "type": "remote", "format": "binary", "url": "https://example.com/geosite-ir.srs", "download_detour": "direct"}
        ],
        "final": "proxy",
        "auto_detect_interface": true,
        "override_android_vpn": false,
        "default_interface": "en0",
        "default_mark": 233,
        "default_network_strategy": {"fallback_delay": "300ms", "detour": "direct"}
    })";
    // Dial-field objects come out in their own key order.
    Json expected = Json::parse(section);
    expected["default_network_strategy"] = Json::parse(R"({"detour":"direct","fallback_delay":"300ms"})");
    EXPECT_EQ(roundTrip<SingRoute>(section), expected.dump());
}

TEST(SingRouteRules, KeyOrdersAndTextOrListForms)
{
    const struct {
        const char *in;
        const char *out;
    } cases[] = {
        {R"({"port":[53],"protocol":"dns"})", R"({"protocol":"dns","port":[53]})"},
        {R"({"protocol":["tls","quic"]})", R"({"protocol":["tls","quic"]})"},
        {R"({"network":"udp"})", R"({"network":"udp"})"},
        {R"({"network":["udp"]})", R"({"network":["udp"]})"},
        {R"({"invert":true,"ip_is_private":true})", R"({"ip_is_private":true,"invert":true})"},
        {R"({"outbound":"direct","process_name":["x"]})", R"({"process_name":["x"],"outbound":"direct"})"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(roundTrip<SingRouteRules>(c.in), c.out);

    SingRouteRules built;
    built.protocol = InetAddress("dns");
    built.outbound = "dns-out";
    EXPECT_EQ(built.toJson().dump(), R"({"protocol":"dns","outbound":"dns-out"})");

    EXPECT_EQ(roundTrip<SingRuleSet>(R"({"path":"x.srs","type":"local","tag":"t"})"),
              R"({"tag":"t","type":"local","path":"x.srs"})");
    EXPECT_EQ(roundTrip<SingRoute>(R"({"auto_detect_interface":true,"final":"proxy"})"),
              R"({"final":"proxy","auto_detect_interface":true})");
}

TEST(SingRouteRules, KeysItDoesNotModelSurviveARoundTrip)
{
    // Dropping the keys this model does not know would leave a bare
    // {"outbound":"direct"}: everything sent outside the tunnel.
    const std::string newer =
        R"({"ip_accept_any":true,"rule_set_ip_cidr_match_source":true,"outbound":"direct","wifi_ssid":["home"]})";
    EXPECT_EQ(roundTrip<SingRouteRules>(newer),
              R"({"outbound":"direct","ip_accept_any":true,"rule_set_ip_cidr_match_source":true,"wifi_ssid":["home"]})");
    const std::string logical =
        R"({"type":"logical","mode":"or","rules":[{"port":[443]},{"rule_set":["geoip-ir"]}],"invert":false,"outbound":"direct"})";
    EXPECT_EQ(
        roundTrip<SingRoute>(std::string(R"({"rules":[)") + logical + "]}"),
        R"({"rules":[{"invert":false,"outbound":"direct","type":"logical","mode":"or","rules":[{"port":[443]},{"rule_set":["geoip-ir"]}]}]})");
}

TEST(SingRoute, WrongTypesFailTheRead)
{
    for (const char *text : {R"({"rules":{}})", R"({"rules":["x"]})", R"({"rule_set":[1]})", R"({"default_mark":"1"})",
                             R"({"default_domain_resolver":"local"})", R"({"rules":[{"port":[443.0]}]})",
                             R"({"rules":[{"protocol":["a",1]}]})", R"({"rules":[{"ip_is_private":"true"}]})",
                             // Neither a text nor a list: a record that reads must also write.
                             R"({"rules":[{"network":1}]})", R"({"rules":[{"protocol":{}}]})"}) {
        EXPECT_THROW(SingRoute::fromJson(Json::parse(text)), JsonTypeError) << text;
    }
}
