/*
 * Tests the outbound side of the sing-box model. SingOutbound::fromJson chooses a class by the
 * exact type string and toJson writes it back, chained in rewriteOutbound. The cases check that
 * typical service entries round trip unchanged, and show how each type drops, keeps or moves dial
 * keys and unusual values. They also cover the factory's errors for missing, null or unknown
 * types, and confirm that outbounds built in code write only the keys that were set.
 */
#include "core/plugin_port/sing_box/outbound/direct_outbound.h"
#include "core/plugin_port/sing_box/outbound/sing_outbound.h"
#include "core/plugin_port/sing_box/outbound/socks_outbound.h"
#include "app/core/plugin_port/sing_box/round_trip.h"

#include <gtest/gtest.h>

using namespace velmorant::singbox;
using velmorant::json::JsonTypeError;
using velmorant::singbox::testing::errorOf;

namespace {

// Same chain as the inbound helper. The factory result is used through a pointer without a null
// check, so inputs here must yield an object or throw.
std::string rewriteOutbound(const std::string &text)
{
    return SingOutbound::fromJson(Json::parse(text))->toJson().dump();
}

} // namespace

// Entries as the service sends them, in the engine's format and in writer order:
// each must come back unchanged.
TEST(SingOutbound, TheOutboundsTheServiceSendsMostRoundTripUnchanged)
{
    // The comparison is against the entry reparsed and dumped, so only whitespace may differ.
    // Nested tls, transport, multiplex, udp_over_tcp and peers objects must round trip too. The
    // tuic entry starts with tls, and the vmess and http entries place sni and path right after
    // type, matching those types' writer orders.
    const char *entries[] = {
        R"({"type":"vless","tag":"proxy","server":"vl.example.com","server_port":443,"uuid":"b831381d-6324-4d53-ad4f-8cda48b30811",)"
        R"("flow":"xtls-rprx-vision","network":"tcp","packet_encoding":"xudp","tls":{"enabled":true,"server_name":"www.example.com",)"
        R"("utls":{"enabled":true,"fingerprint":"chrome"},"reality":{"enabled":true,"public_key":"jNXHt1yRo0vDuchQlIP6Z0ZvjT3KtzVI-T4E7RoLJS0","short_id":"0123456789abcdef"}},)"
        R"("multiplex":{"enabled":false},"domain_strategy":"prefer_ipv4"})",
        R"({"type":"vless","tag":"proxy-ws","server":"203.0.113.10","server_port":8080,"uuid":"id","transport":{"type":"ws","path":"/ws",)"
        R"("headers":{"Host":"cdn.example.com"},"max_early_data":2048,"early_data_header_name":"Sec-WebSocket-Protocol"}})",
        R"({"type":"vmess","sni":"a.example","path":"/p","tag":"proxy","server":"vm.example.com","server_port":443,"uuid":"id","security":"auto",)"
        R"("alter_id":0,"global_padding":false,"authenticated_length":true,"network":"tcp","packet_encoding":"packetaddr",)"
        R"("tls":{"enabled":true,"insecure":false,"alpn":["h2","http/1.1"]},"transport":{"type":"grpc","service_name":"svc"},)"
        R"("multiplex":{"enabled":true,"protocol":"smux","max_streams":8}})",
        R"({"type":"trojan","tag":"proxy","server":"tr.example.com","server_port":443,"password":"secret","network":"tcp",)"
        R"("tls":{"enabled":true,"server_name":"tr.example.com","min_version":"1.2","ech":{"enabled":true,"config":"cfg"}},)"
        R"("transport":{"type":"http","host":["tr.example.com"],"path":"/"}})",
        R"({"type":"shadowsocks","tag":"proxy","server":"ss.example.com","server_port":8388,"method":"2022-blake3-aes-128-gcm",)"
        R"("password":"pw","plugin":"obfs-local","plugin_opts":"obfs=http","network":"tcp","udp_over_tcp":{"version":2,"enabled":true},)"
        R"("multiplex":{"enabled":true,"padding":true,"brutal":{"enabled":true,"up_mbps":100,"down_mbps":100}}})",
        R"({"type":"hysteria2","tag":"proxy","server":"hy.example.com","server_port":443,"up_mbps":50,"down_mbps":200,)"
        R"("obfs":{"type":"salamander","password":"ob"},"password":"auth-pw","network":"udp","tls":{"enabled":true,"server_name":"hy.example.com","alpn":["h3"]}})",
        R"({"tls":{"enabled":true,"server_name":"tu.example.com","insecure":true,"alpn":["h3"]},"type":"tuic","tag":"proxy","server":"tu.example.com",)"
        R"("server_port":443,"uuid":"id","password":"pw","congestion_control":"bbr","udp_relay_mode":"native","udp_over_stream":false,)"
        R"("zero_rtt_handshake":false,"heartbeat":"10s","network":"tcp"})",
        R"({"type":"wireguard","tag":"wg","server":"wg.example.com","server_port":51820,"system_interface":false,"interface_name":"wg0",)"
        R"("local_address":["172.16.0.2/32","fd01::2/128"],"private_key":"priv","peers":[{"server":"wg.example.com","server_port":51820,)"
        R"("public_key":"pub","pre_shared_key":"psk","allowed_ips":["0.0.0.0/0"],"reserved":[1,2,3]}],"peer_public_key":"pub",)"
        R"("pre_shared_key":"psk","reserved":[0,0,0],"workers":2,"mtu":1280,"network":"udp"})",
        R"({"type":"socks","tag":"proxy","server":"127.0.0.1","server_port":10808,"version":"5","username":"u","password":"p",)"
        R"("network":"tcp","udp_over_tcp":{"version":null,"enabled":false},"detour":"direct"})",
        R"({"type":"direct","tag":"direct","override_address":"1.1.1.1","override_port":53,"proxy_protocol":0})",
        R"({"type":"dns","tag":"dns-out"})",
        R"({"type":"selector","tag":"select","outbounds":["a","b"],"default":"a"})",
        R"({"type":"urltest","tag":"auto","outbounds":["a","b"],"url":"https://www.gstatic.com/generate_204","interval":"3m","tolerance":50})",
        R"({"type":"shadowtls","tag":"stls","server":"s.example","server_port":443,"version":3,"password":"p","tls":{"enabled":true}})",
        R"({"type":"ssh","tag":"ssh","server":"s.example","server_port":22,"user":"root","password":"p","private_key":"k",)"
        R"("private_key_path":"/k","private_key_passphrase":"pp","host_key":["hk"],"host_key_algorithms":["ssh-ed25519"],"client_version":"v"})",
        R"({"type":"shadowsocksr","tag":"ssr","server":"s.example","server_port":1,"method":"m","password":"p","obfs":"plain",)"
        R"("obfs_param":"op","protocol":"origin","protocol_param":"pp","network":"tcp"})",
        R"({"type":"http","sni":"s","path":"/","tag":"h","server":"s.example","server_port":3128,"username":"u","password":"p",)"
        R"("headers":{"X-Key":"v"},"tls":{"enabled":false}})",
        R"({"type":"tor","tag":"tor","executable_path":"/tor","extra_args":["-x"],"data_directory":"/d","torrc":{"ClientOnly":1}})",
    };
    // Every entry goes through the same factory path, so a single dropped or reordered key fails
    // that entry alone.
    for (const char *entry : entries)
        EXPECT_EQ(rewriteOutbound(entry), Json::parse(entry).dump());
}

TEST(SingOutbound, KeysThatEachTypeDropsKeepsOrMoves)
{
    // Each input is paired with what the writer makes of it, whether the key is dropped, moved
    // after the own keys or into tls, or rewritten into another form.
    const struct {
        const char *in;
        const char *out;
    } cases[] = {
        // Dial keys: none for direct and tuic, after the own keys elsewhere, inside "tls" when found there.
        {R"({"detour":"x","type":"direct","tag":"direct"})", R"({"type":"direct","tag":"direct"})"},
        {R"({"detour":"x","type":"socks","server":"s","server_port":1})",
         R"({"type":"socks","server":"s","server_port":1,"detour":"x"})"},
        {R"({"type":"trojan","tls":{"detour":"d","enabled":true},"reuse_addr":true})",
         R"({"type":"trojan","tls":{"enabled":true,"detour":"d"},"reuse_addr":true})"},
        {R"({"type":"tuic","detour":"x","tag":"t","tls":{"enabled":true}})",
         R"({"tls":{"enabled":true},"type":"tuic","tag":"t"})"},
        // vless has no "sni" or "path"; vmess keeps them right after "type".
        {R"({"type":"vless","path":"/p","sni":"s","tag":"v"})", R"({"type":"vless","tag":"v"})"},
        {R"({"tag":"v","path":"/p","sni":"s","type":"vmess"})", R"({"type":"vmess","sni":"s","path":"/p","tag":"v"})"},
        // "tls" and "multiplex" entries are the objects themselves, without "type" and "tag".
        {R"({"type":"tls","tag":"t","server_name":"a"})", R"({"server_name":"a"})"},
        {R"({"type":"multiplex","tag":"m","protocol":"yamux","brutal":{},"padding":true})",
         R"({"padding":true,"brutal":{"enabled":null,"up_mbps":null,"down_mbps":null},"protocol":"yamux"})"},
        {R"({"type":"tor","torrc":{"DataDirectory":"/x"}})", R"({"type":"tor","torrc":{}})"},
        // A bare "udp_over_tcp" boolean comes back as the object form.
        {R"({"type":"shadowsocks","udp_over_tcp":true})",
         R"({"type":"shadowsocks","udp_over_tcp":{"version":null,"enabled":true}})"},
        // Forms some configurations carry, written back as read.
        {R"({"type":"hysteria","server_port":"443","obfs":"o"})", R"({"type":"hysteria","server_port":"443","obfs":"o"})"},
        {R"({"type":"vmess","packet_encoding":1})", R"({"type":"vmess","packet_encoding":1})"},
    };
    // The input is streamed on failure so the message names the case.
    for (const auto &c : cases)
        EXPECT_EQ(rewriteOutbound(c.in), c.out) << c.in;
}

TEST(SingOutbound, FactoryByExactTypeAndItsErrors)
{
    // A missing or null type throws with the entry's compact JSON appended to the message,
    // matching the inbound factory's format.
    EXPECT_EQ(errorOf([] { SingOutbound::fromJson(Json::object()); }), "Singbox Outbound type is null or not valid{}");
    EXPECT_EQ(errorOf([] { SingOutbound::fromJson(Json::parse(R"({"tag": "proxy", "type": null})")); }),
              R"(Singbox Outbound type is null or not valid{"tag":"proxy","type":null})");
    // A missing type therefore throws SingFormatError, even when other keys such as server are
    // present.
    EXPECT_THROW(SingOutbound::fromJson(Json::parse(R"({"server":"s"})")), SingFormatError);

    // Wrong case, a non-string type and an unlisted name all still produce an outbound. It has no
    // outboundType and serialises to null.
    for (const char *text : {R"({"type":"Vmess"})", R"({"type":"VMESS"})", R"({"type":7})", R"({"type":"anytls"})"}) {
        const auto bare = SingOutbound::fromJson(Json::parse(text));
        EXPECT_FALSE(bare->outboundType.has_value()) << text;
        EXPECT_TRUE(bare->toJson().is_null()) << text;
    }

    const auto hysteria2 = SingOutbound::fromJson(Json::parse(R"({"type":"hysteria2","tag":"h"})"));
    // hysteria2 is a listed name, so the kind is set. clone returns a new outbound whose JSON
    // matches the original's.
    EXPECT_EQ(hysteria2->outboundType, SingOutboundType::hysteria2);
    EXPECT_EQ(hysteria2->clone()->toJson().dump(), R"({"type":"hysteria2","tag":"h"})");
    // toString gives the qualified enum form, while wireName gives the plain type string used in
    // JSON.
    EXPECT_EQ(toString(SingOutboundType::multiplex), "SingOutboundType.multiplex");
    EXPECT_EQ(wireName(SingOutboundType::wireguard), "wireguard");

    // Wrong JSON kinds throw: a string server_port for vless or trojan, a string tls, strings as
    // wireguard peers, a list torrc, a numeric socks version, a fractional hysteria port, a list
    // short_id under reality, and a string override_port. Hysteria accepts a string port but not a
    // fraction.
    for (const char *text :
         {R"({"type":"vless","server_port":"443"})", R"({"type":"trojan","server_port":"443"})",
          R"({"type":"vmess","tls":"on"})", R"({"type":"wireguard","peers":["p"]})", R"({"type":"tor","torrc":[]})",
          R"({"type":"socks","version":5})", R"({"type":"hysteria","server_port":443.5})",
          R"({"type":"vless","tls":{"reality":{"short_id":["a"]}}})", R"({"type":"direct","override_port":"53"})"}) {
        EXPECT_THROW(SingOutbound::fromJson(Json::parse(text)), JsonTypeError) << text;
    }
    // A transport without a type is a format error, not a type error.
    EXPECT_THROW(SingOutbound::fromJson(Json::parse(R"({"type":"vless","transport":{"path":"/"}})")), SingFormatError);
}

TEST(SingOutbound, BuiltInCodeWritesExactlyTheSetKeys)
{
    // Built in code with only type and tag, a direct outbound writes just those two keys.
    // Conversion to Json gives the same result as toJson.
    DirectOutbound direct;
    direct.type = "direct";
    direct.tag = "direct";
    EXPECT_EQ(Json(direct).dump(), R"({"type":"direct","tag":"direct"})");

    // The socks fields left unset, such as version, network and udp_over_tcp, are omitted entirely
    // rather than written as null.
    SocksOutbound socks;
    socks.type = "socks";
    socks.tag = "proxy";
    socks.server = "127.0.0.1";
    socks.serverPort = 10808;
    EXPECT_EQ(socks.toJson().dump(), R"({"type":"socks","tag":"proxy","server":"127.0.0.1","server_port":10808})");
    // A default-constructed base outbound has no type, so it serialises to null like the unknown
    // types above.
    EXPECT_TRUE(SingOutbound().toJson().is_null());
}
