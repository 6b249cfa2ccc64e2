/*
 * Tests the inbound side of the sing-box model. SingInbound::fromJson picks a concrete inbound
 * class by the exact type string, and toJson writes it back. rewriteInbound chains the two so each
 * case reads as input text and expected output. The cases fix the key order per type and show how
 * ListenFields keys merge after a type's own keys. They also cover which keys are written even as
 * null, what an unknown type yields, and which malformed inputs throw JsonTypeError or
 * SingFormatError.
 */
#include "core/plugin_port/sing_box/inbound/direct_inbound.h"
#include "core/plugin_port/sing_box/inbound/hysteria_inbound.h"
#include "core/plugin_port/sing_box/inbound/mixed_inbound.h"
#include "core/plugin_port/sing_box/inbound/shadowtls_inbound.h"
#include "core/plugin_port/sing_box/inbound/sing_inbound.h"
#include "core/plugin_port/sing_box/inbound/trojan_inbound.h"
#include "core/plugin_port/sing_box/inbound/tun_inbound.h"
#include "core/plugin_port/sing_box/shared/shared_inbound/tls_inbound.h"
#include "app/core/plugin_port/sing_box/round_trip.h"

#include <gtest/gtest.h>

using namespace velmorant::singbox;
using velmorant::json::JsonTypeError;
using velmorant::singbox::testing::errorOf;

namespace {

// Chains parse, factory and dump so a case compares plain strings. The factory result is
// dereferenced without a check, so every input given here must make fromJson return an object or
// throw.
std::string rewriteInbound(const std::string &text)
{
    return SingInbound::fromJson(Json::parse(text))->toJson().dump();
}

} // namespace

TEST(TunInbound, ConstructorDefaultsAndKeyOrder)
{
    // Sniff settings enter through ListenFields. The constructor itself takes the addresses, the
    // interface name and these listen fields.
    ListenFields listen;
    listen.sniff = true;
    listen.sniffOverrideDestination = false;
    // The constructor fills type tun, tag tun-in, mtu 9000, auto and strict route,
    // endpoint-independent NAT and the gvisor stack, yet leaves inboundType empty.
    const TunInbound tun({"198.18.0.1/16", "fd00::1/126"}, "utun42", listen);
    EXPECT_FALSE(tun.inboundType.has_value());
    // The listen fields' sniff lands in the slot the tun uses for its own sniff key.
    // sniff_override_destination, which only the listen fields carry, is appended after all tun
    // keys.
    EXPECT_EQ(Json(tun).dump(),
              R"({"type":"tun","tag":"tun-in","interface_name":"utun42","mtu":9000,"auto_route":true,"strict_route":true,)"
              R"("address":["198.18.0.1/16","fd00::1/126"],"endpoint_independent_nat":true,"sniff":true,"stack":"gvisor",)"
              R"("sniff_override_destination":false})");
}

TEST(SingInbound, ListenFieldsMergeAfterOwnKeysAKeyAlreadyWrittenKeepsItsPlace)
{
    // "sniff" belongs to both the tun inbound and its listen fields: written once, where the tun puts it.
    EXPECT_EQ(rewriteInbound(
                  R"({"listen_port":1,"sniff":true,"stack":"system","type":"tun","endpoint_independent_nat":false})"),
              R"({"type":"tun","endpoint_independent_nat":false,"sniff":true,"stack":"system","listen_port":1})");
    // A tun read with only a type writes only the type; the constructor defaults are not added
    // when reading.
    EXPECT_EQ(rewriteInbound(R"({"type":"tun"})"), R"({"type":"tun"})");

    // tun.sniff is set to false here, but the output shows true from the listen fields, still in
    // the tun's slot before stack. detour, which the tun lacks, is appended at the end.
    TunInbound tun;
    tun.sniff = false;
    tun.stack = "mixed";
    ListenFields listen;
    listen.detour = "d";
    listen.sniff = true;
    tun.listenFields = listen;
    EXPECT_EQ(tun.toJson().dump(), R"({"sniff":true,"stack":"mixed","detour":"d"})");

    // A direct inbound with its own override keys and many listen fields, already in writer order,
    // must come back byte for byte.
    const std::string direct =
        R"({"type":"direct","tag":"c-0-mapping-3","network":"tcp","override_address":"203.0.113.9","override_port":2013,)"
        R"("listen":"127.0.0.1","listen_port":10803,"tcp_fast_open":true,"udp_fragment":false,"sniff":true,)"
        R"("sniff_override_destination":true,"sniff_timeout":"300ms","domain_strategy":"ipv4_only","udp_timeout":300,)"
        R"("proxy_protocol":false,"proxy_protocol_accept_no_header":false,"detour":"proxy"})";
    EXPECT_EQ(rewriteInbound(direct), direct);
}

TEST(MixedInbound, TypeAndTagAreAlwaysWritten)
{
    MixedInbound mixed;
    // type and tag are written even when unset, as null, unlike the optional keys, which are left
    // out.
    EXPECT_EQ(mixed.toJson().dump(), R"({"type":null,"tag":null})");
    mixed.type = "mixed";
    mixed.tag = "mixed-in";
    mixed.setSystemProxy = false;
    // An empty users list is written as []. users comes before set_system_proxy even though they
    // are set in the other order, and the listen fields follow both.
    mixed.users = std::vector<MixedInbound::Users>{};
    ListenFields listen;
    listen.listen = "127.0.0.1";
    listen.listenPort = 2080;
    mixed.listenFields = listen;
    EXPECT_EQ(
        mixed.toJson().dump(),
        R"({"type":"mixed","tag":"mixed-in","users":[],"set_system_proxy":false,"listen":"127.0.0.1","listen_port":2080})");
    // Read back, an untagged mixed inbound gains tag:null, and each user is rewritten username
    // first, then password.
    EXPECT_EQ(rewriteInbound(R"({"type":"mixed","users":[{"password":"p","username":"u"}]})"),
              R"({"type":"mixed","tag":null,"users":[{"username":"u","password":"p"}]})");
}

TEST(SingInbound, FactoryChoosesByExactWireName)
{
    // Each wire name maps to one enum value. A wrong name or a different case, such as naive or
    // Tun, maps to no value at all.
    const struct {
        const char *type;
        std::optional<SingInboundType> kind;
    } cases[] = {
        {"direct", SingInboundType::direct},
        {"http", SingInboundType::http},
        {"hysteria", SingInboundType::hysteria},
        {"mixed", SingInboundType::mixed},
        {"native", SingInboundType::native},
        {"redirect", SingInboundType::redirect},
        {"shadowsocks", SingInboundType::shadowsocks},
        {"shadowtls", SingInboundType::shadowtls},
        {"socks", SingInboundType::socks},
        {"tls", SingInboundType::tls},
        {"tproxy", SingInboundType::tproxy},
        {"tun", SingInboundType::tun},
        {"trojan", SingInboundType::trojan},
        {"vless", SingInboundType::vless},
        {"vmess", SingInboundType::vmess},
        {"multiplex", SingInboundType::multiplex},
        {"naive", std::nullopt},
        {"Tun", std::nullopt},
    };
    // For known kinds wireName must give back the exact string looked up. For unknown ones
    // fromJson still returns an object, but it serialises to JSON null.
    for (const auto &c : cases) {
        const auto inbound = SingInbound::fromJson(Json{{"type", c.type}});
        EXPECT_EQ(inbound->inboundType, c.kind) << c.type;
        if (c.kind)
            EXPECT_EQ(wireName(*c.kind), c.type);
        else
            EXPECT_TRUE(inbound->toJson().is_null()) << c.type;
    }
    // A non-string type is treated like an unknown name, not as an error.
    EXPECT_TRUE(SingInbound::fromJson(Json{{"type", 3}})->toJson().is_null());
    // toString gives the qualified enum form, which differs from the wire name returned by
    // wireName.
    EXPECT_EQ(toString(SingInboundType::native), "SingInboundType.native");
}

TEST(SingInbound, MissingTypeFailsWithTheEntryWrongTypesFailTheRead)
{
    // A missing or null type throws, and the message has the entry's compact JSON appended
    // directly after the text with no separator.
    EXPECT_EQ(errorOf([] { SingInbound::fromJson(Json::parse(R"({"tag": "tun-in"})")); }),
              R"(Singbox inbound type is null or not valid{"tag":"tun-in"})");
    EXPECT_EQ(errorOf([] { SingInbound::fromJson(Json::parse(R"({"type":null})")); }),
              R"(Singbox inbound type is null or not valid{"type":null})");
    // Wrongly typed fields throw JsonTypeError from inside the concrete type. This includes nested
    // ones, such as an ACME external_account given as a number where an object is read.
    for (const char *text :
         {R"({"type":"tun","listen_port":"1"})", R"({"type":"tun","address":"198.18.0.1/16"})",
          R"({"type":"mixed","users":["u"]})", R"({"type":"tun","platform":[]})", R"({"type":"trojan","fallback":"x"})",
          R"({"type":"vless","tls":{"acme":{"external_account":1}}})"}) {
        EXPECT_THROW(SingInbound::fromJson(Json::parse(text)), JsonTypeError) << text;
    }
    // An empty transport object fails with SingFormatError, a different error class from the type
    // mismatches above.
    EXPECT_THROW(SingInbound::fromJson(Json::parse(R"({"type":"vless","transport":{}})")), SingFormatError);
}

TEST(TlsInbound, NestedAndAsAnInboundWithoutType)
{
    // A tls entry at the top level yields the TLS object itself. type is dropped, and the listen
    // fields are written after the TLS keys.
    EXPECT_EQ(rewriteInbound(R"({"listen_port":443,"type":"tls","server_name":"a.example","listen":"::"})"),
              R"({"server_name":"a.example","listen":"::","listen_port":443})");
    // Covers ACME with an external account and Reality with a handshake target.
    // TlsInbound::fromJson is called directly, not through the factory, and must reproduce the
    // text exactly.
    const std::string tls =
        R"({"enabled":true,"server_name":"a.example","alpn":["h2"],"min_version":"1.2","max_version":"1.3",)"
        R"("cipher_suites":["TLS_AES_128_GCM_SHA256"],"certificate":"c","certificate_path":"/c","key":"k","key_path":"/k",)"
        R"("acme":{"domain":["a.example"],"data_directory":"/d","default_server_name":"a.example","email":"e@a.example",)"
        R"("provider":"letsencrypt","disable_http_challenge":true,"disable_tls_alpn_challenge":false,"alternative_http_port":8080,)"
        R"("alternative_tls_port":8443,"external_account":{"key_id":"id","mac_key":"mk"}},)"
        R"("reality":{"enabled":true,"handshake":{"server":"b.example","server_port":443},"private_key":"pk","short_id":["ab"],)"
        R"("max_time_difference":"1m"},"detour":"x"})";
    EXPECT_EQ(TlsInbound::fromJson(Json::parse(tls)).toJson().dump(), tls);
    // A multiplex entry likewise loses type, tag and listen. brutal is always written with
    // enabled, up_mbps and down_mbps, null where absent.
    EXPECT_EQ(rewriteInbound(R"({"type":"multiplex","enabled":true,"tag":"m","brutal":{"up_mbps":10},"listen":"x"})"),
              R"({"enabled":true,"brutal":{"enabled":null,"up_mbps":10,"down_mbps":null}})");
}

TEST(ProtocolInbounds, TrojanWithUsersFallbackTlsTransportAndMultiplex)
{
    // A trojan inbound with a fallback, a per-ALPN fallback, TLS, a grpc transport and multiplex,
    // followed by the listen fields, all in writer order.
    const std::string trojan =
        R"({"type":"trojan","tag":"trojan-in","users":[{"username":"u","password":"p"},{"password":"q"}],)"
        R"("fallback":{"server":"127.0.0.1","server_port":8080},"fallback_for_alpn":{"http/1.1":{"server":"127.0.0.1","server_port":8081}},)"
        R"("tls":{"enabled":true,"server_name":"a.example"},"transport":{"type":"grpc","service_name":"svc"},)"
        R"("multiplex":{"enabled":true,"padding":true},"listen":"::","listen_port":443})";
    EXPECT_EQ(rewriteInbound(trojan), trojan);
    // Only the "http/1.1" fallback is modelled.
    EXPECT_EQ(
        rewriteInbound(R"({"type":"trojan","fallback_for_alpn":{"h2":{"server":"x"},"http/1.1":{"server_port":1}}})"),
        R"({"type":"trojan","fallback_for_alpn":{"http/1.1":{"server_port":1}}})");
    // With only an unmodelled ALPN key, the map is still written, as an empty object.
    EXPECT_EQ(rewriteInbound(R"({"type":"trojan","fallback_for_alpn":{"h2":{"server":"x"}}})"),
              R"({"type":"trojan","fallback_for_alpn":{}})");
}

TEST(ProtocolInbounds, KeyOrdersUserSpellingsAndAlwaysWrittenKeys)
{
    // Each pair is input and expected output. Hysteria writes up_mbps before users, and its users
    // always carry auth and auth_str. Redirect drops network, while tproxy and native keep it.
    // Vmess users come back as name, uuid, alterId. Shadowtls writes strict_mode after version
    // even when absent.
    const struct {
        const char *in;
        const char *out;
    } cases[] = {
        {R"({"type":"hysteria","users":[{"name":"n"}],"up_mbps":10})",
         R"({"type":"hysteria","up_mbps":10,"users":[{"name":"n","auth":null,"auth_str":null}]})"},
        {R"({"type":"socks","users":[{"username":"u","password":"p"}]})",
         R"({"type":"socks","users":[{"password":"p"}]})"},
        {R"({"type":"vmess","users":[{"alterId":0,"uuid":"id","name":"n"}],"set_system_proxy":false})",
         R"({"type":"vmess","users":[{"name":"n","uuid":"id","alterId":0}],"set_system_proxy":false})"},
        {R"({"type":"redirect","tag":"r","network":"tcp","listen_port":1})",
         R"({"type":"redirect","tag":"r","listen_port":1})"},
        {R"({"type":"tproxy","network":"udp"})", R"({"type":"tproxy","network":"udp"})"},
        {R"({"type":"native","tls":{"enabled":true},"users":[],"network":"tcp"})",
         R"({"type":"native","network":"tcp","users":[],"tls":{"enabled":true}})"},
        {R"({"type":"http","tls":{"enabled":false},"set_system_proxy":true,"users":[{"username":"u"}]})",
         R"({"type":"http","users":[{"username":"u"}],"set_system_proxy":true,"tls":{"enabled":false}})"},
        {R"({"type":"shadowsocks","multiplex":{"enabled":true},"destinations":[{"password":"p","server_port":1,"server":"s","name":"n"}],"method":"m"})",
         R"({"type":"shadowsocks","method":"m","destinations":[{"name":"n","server":"s","server_port":1,"password":"p"}],"multiplex":{"enabled":true}})"},
        {R"({"type":"vless","multiplex":{"padding":false},"users":[{"flow":"xtls-rprx-vision","uuid":"id"}]})",
         R"({"type":"vless","users":[{"uuid":"id","flow":"xtls-rprx-vision"}],"multiplex":{"padding":false}})"},
        {R"({"type":"shadowtls","listen_port":443,"version":3})",
         R"({"type":"shadowtls","version":3,"strict_mode":null,"listen_port":443})"},
    };
    // The input is streamed on failure so the message identifies the case.
    for (const auto &c : cases)
        EXPECT_EQ(rewriteInbound(c.in), c.out) << c.in;
}

TEST(ProtocolInbounds, ShadowtlsHandshakesPerServerNameKeepTheEngineForm)
{
    // Written as read, so that the engine (and this reader) accept it again.
    const std::string shadowtls =
        R"({"type":"shadowtls","version":3,"users":[{"name":"n"}],"handshake":{"server":"a.example","server_port":443},)"
        R"("handshake_for_server_name":{"b.example":{"server":"b.example","server_port":443},"c.example":{"server":"c.example"}},)"
        R"("strict_mode":true})";
    // Per-server-name handshakes stay a map keyed by server name, in input order, each value a
    // handshake object.
    EXPECT_EQ(rewriteInbound(shadowtls), shadowtls);
    // A null map entry is dropped and the other entries kept. strict_mode is written as null when
    // absent.
    EXPECT_EQ(rewriteInbound(R"({"type":"shadowtls","handshake_for_server_name":{"x":null,"y":{"server_port":1}}})"),
              R"({"type":"shadowtls","handshake_for_server_name":{"y":{"server_port":1}},"strict_mode":null})");
    // A number as a map entry is neither null nor an object, so it throws instead of being
    // dropped.
    EXPECT_THROW(SingInbound::fromJson(Json::parse(R"({"type":"shadowtls","handshake_for_server_name":{"x":1}})")),
                 JsonTypeError);
}
