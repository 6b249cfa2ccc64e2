/*
 * Checks the JSON text that OutBound and ServerObject write by comparing each toJson().dump() with
 * an exact expected string. Because the whole string is compared, key order and which keys appear
 * are part of what is tested. The cases cover bare outbounds that carry only tag and protocol, and
 * vnext entries whose written keys depend on whether they were built as VLESS or VMess. They also
 * cover trojan, socks, http and shadowsocks server entries, and a freedom outbound carrying
 * fragment settings and a socket option.
 */
#include "core/plugin_port/v2ray/outbound.h"

#include <gtest/gtest.h>

using namespace velmorant::v2ray;

// An unset tag is still written, as null. Settings and streamSettings that are unset are left out
// entirely.
TEST(XrayOutbound, BareOutboundsWriteTagAndProtocolOnly)
{
    OutBound dns;
    dns.tag = "dns-out";
    dns.protocol = Protocol::dns;
    EXPECT_EQ(dns.toJson().dump(), R"({"tag":"dns-out","protocol":"dns"})");

    OutBound untagged;
    untagged.protocol = Protocol::freedom;
    EXPECT_EQ(untagged.toJson().dump(), R"({"tag":null,"protocol":"freedom"})");
}

TEST(XrayOutbound, VnextEntriesAreWrittenByTheirKind)
{
    // The VLESS user writes all five fields, and Flow::none is written as an empty string.
    velmorant::v2ray::User vlessUser{
        .id = "uuid", .alterId = 0, .security = Security::auto_, .encryption = Encryption::none, .flow = Flow::none};
    // The VMess user writes only id, alterId and security, so its encryption and flow are dropped
    // even though both are set here.
    velmorant::v2ray::User vmessUser{.id = "uuid",
                                     .alterId = 4,
                                     .security = Security::blank,
                                     .encryption = Encryption::zero,
                                     .flow = Flow::xtls_rprx_vision};
    OutBound out;
    out.tag = "proxy";
    out.protocol = Protocol::vless;
    // A std::nullopt address drops the address key from that entry instead of writing null, as the
    // second expected entry shows.
    out.settings = OutBound::Settings{.vnext = std::vector{VNextSetting::VLESS("a.test", 443, {vlessUser}),
                                                           VNextSetting::VMess(std::nullopt, 80, {vmessUser})}};
    EXPECT_EQ(out.toJson().dump(),
              R"({"tag":"proxy","protocol":"vless","settings":{"vnext":[)"
              R"({"address":"a.test","port":443,"users":[{"id":"uuid","alterId":0,"security":"auto","encryption":"none","flow":""}]},)"
              R"({"port":80,"users":[{"id":"uuid","alterId":4,"security":""}]}]}})");
}

TEST(XrayOutbound, ServerEntriesAreWrittenByTheirKind)
{
    // Each row pairs a server built by a factory with the exact text it must write. The name is
    // streamed into the failure message so a failing row can be found.
    const struct {
        const char *name;
        ServerObject server;
        const char *expected;
    } cases[] = {
        {"trojan keeps users out", ServerObject::Trojan("t.test", "secret", 443),
         R"({"address":"t.test","port":443,"password":"secret"})"},
        {"socks writes the engine's credential keys",
         ServerObject::Socks("s.test", 1080, {velmorant::v2ray::User{.username = "u", .password = "p", .level = 0}}),
         R"({"address":"s.test","port":1080,"users":[{"user":"u","pass":"p","level":0}]})"},
        {"socks user without password", ServerObject::Socks("s.test", 1080, {velmorant::v2ray::User{.username = "u"}}),
         R"({"address":"s.test","port":1080,"users":[{"user":"u"}]})"},
        {"socks without users", ServerObject::Socks("s.test", 1080, {}), R"({"address":"s.test","port":1080,"users":[]})"},
        {"http",
         ServerObject::Http("h.test", 8080, {velmorant::v2ray::User{.username = "u", .password = "p", .level = 3}}),
         R"({"address":"h.test","port":8080,"users":[{"user":"u","pass":"p"}]})"},
        {"shadowsocks", ServerObject::Shadowsocks(std::nullopt, "e@test", 0, "aes-256-gcm", "pw", 443, true),
         R"({"port":443,"password":"pw","email":"e@test","level":0,"method":"aes-256-gcm","uot":true})"},
    };
    // The expectations differ by kind. Trojan writes a password and no users. Socks writes user,
    // pass and level, while the http entry drops level even when it is 3. A socks user without a
    // password writes only user. Shadowsocks with no address omits address but writes email,
    // level, method and uot.
    for (const auto &c : cases)
        EXPECT_EQ(c.server.toJson().dump(), c.expected) << c.name;
}

TEST(XrayOutbound, FragmentAlwaysWritesItsThreeKeys)
{
    OutBound out;
    out.tag = "fragment";
    out.protocol = Protocol::freedom;
    // The unset length and interval inside fragment are written as null, unlike unset outbound
    // members, which are omitted.
    out.settings = OutBound::Settings{.fragment = Fragment{.packets = "tlshello"}};
    // Only tcpNoDelay is set, and the expected streamSettings holds only a sockopt with that key,
    // so this StreamSettings writes no network and no security.
    out.streamSettings = StreamSettings{.sockopt = SockOpt{.tcpNoDelay = true}};
    EXPECT_EQ(out.toJson().dump(),
              R"({"tag":"fragment","protocol":"freedom","settings":{"fragment":{"length":null,"interval":null,)"
              R"("packets":"tlshello"}},"streamSettings":{"sockopt":{"tcpNoDelay":true}}})");
}
