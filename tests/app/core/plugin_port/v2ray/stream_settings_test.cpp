/*
 * Checks StreamSettings::forLink, which turns a parsed V2rayLinkModel into transport and security
 * settings, by comparing its written JSON with exact text. For vless links the transport comes
 * from type, and for vmess links it comes from net. A missing or empty name falls back to tcp, and
 * a name that no transport model knows throws std::invalid_argument. Security settings follow
 * security on vless links and tls on vmess links. The enum look-ups at the end compare exactly and
 * fall back to a blank or none value.
 */
#include "core/plugin_port/v2ray/stream_settings.h"
#include "data/models/rp/login_rp/v2ray_link_model.h"

#include <gtest/gtest.h>

using namespace velmorant;
using namespace velmorant::v2ray;

namespace {

// Only protocolType is set, so every other link field starts unset and each case fills just what
// it tests.
V2rayLinkModel vless()
{
    V2rayLinkModel link;
    link.protocolType = Protocol::vless;
    return link;
}

V2rayLinkModel vmess()
{
    V2rayLinkModel link;
    link.protocolType = Protocol::vmess;
    return link;
}

// Builds and writes in one step, so each case compares the whole written text, key order included.
std::string streamOf(const V2rayLinkModel &link)
{
    return StreamSettings::forLink(link).toJson().dump();
}

} // namespace

TEST(XrayStreamSettings, LinksGiveTheirTransportSettings)
{
    // Each row is a named link and the exact text forLink must write. The links are built by
    // lambdas called on the spot, so each can start from vless() or vmess() and change a few
    // fields.
    const struct {
        const char *name;
        V2rayLinkModel link;
        const char *expected;
    } cases[] = {
        {"no type means tcp, header none", vless(), R"({"tcpSettings":{"header":{"type":"none"}},"network":"tcp"})"},
        {"tcp keeps its header type",
         [] {
             auto l = vless();
             l.type = "tcp";
             l.headerType = "http";
             return l;
         }(),
         R"({"tcpSettings":{"header":{"type":"http"}},"network":"tcp"})"},
        {"kcp defaults and seed",
         [] {
             auto l = vless();
             // kcp writes fixed defaults for mtu, tti, capacities, congestion and buffers. The
             // seed is passed through and the header type is none.
             l.type = "kcp";
             l.seed = "s33d";
             return l;
         }(),
         R"({"kcpSettings":{"mtu":1350,"tti":50,"uplinkCapacity":12,"downlinkCapacity":100,"congestion":false,)"
         R"("readBufferSize":1,"writeBufferSize":1,"seed":"s33d","header":{"type":"none"}},"network":"kcp"})"},
        {"ws without host",
         [] {
             auto l = vless();
             l.type = "ws";
             // serviceName is set only to show that ws ignores it. The missing host is written as
             // a null Host header, and the path falls back to "/".
             l.serviceName = "ignored";
             return l;
         }(),
         R"({"wsSettings":{"path":"/","headers":{"Host":null}},"network":"ws"})"},
        {"ws with host and path",
         [] {
             auto l = vless();
             l.type = "ws";
             l.host = "cdn.test";
             l.path = "/ws";
             return l;
         }(),
         R"({"wsSettings":{"path":"/ws","headers":{"Host":"cdn.test"}},"network":"ws"})"},
        {"h2",
         [] {
             auto l = vless();
             l.type = "h2";
             // h2 takes its host list from serviceName. The path is "/" because none is set.
             l.serviceName = "svc";
             return l;
         }(),
         R"({"httpSettings":{"path":"/","host":["svc"]},"network":"h2"})"},
        {"http is h2",
         [] {
             auto l = vless();
             // The type "http" is written as network h2. With neither serviceName nor host set,
             // the host list holds a single null.
             l.type = "http";
             return l;
         }(),
         R"({"httpSettings":{"path":"/","host":[null]},"network":"h2"})"},
        {"grpc prefers host over serviceName",
         [] {
             auto l = vless();
             l.type = "grpc";
             // With both set, host becomes grpc's serviceName. The other grpc keys are fixed
             // defaults.
             l.host = "h";
             l.serviceName = "svc";
             return l;
         }(),
         R"({"grpcSettings":{"serviceName":"h","multiMode":false,"idleTimeout":60,"health_check_timeout":20,)"
         R"("permit_without_stream":false,"initial_windows_size":0},"network":"grpc"})"},
        {"quic of a vless link",
         [] {
             auto l = vless();
             l.type = "quic";
             // On a vless link, quicSecurity and key feed security and key directly.
             l.quicSecurity = "aes-128-gcm";
             l.key = "k";
             return l;
         }(),
         R"({"quicSettings":{"header":{"type":"none"},"security":"aes-128-gcm","key":"k"},"network":"quic"})"},
        {"quic of a vmess link takes host and path",
         [] {
             auto l = vmess();
             // A vmess quic link takes security from host and key from path, so the value "none"
             // here is a security name and not a host.
             l.net = "quic";
             l.host = "none";
             l.path = "secret";
             l.type = "srtp";
             l.headerType = "srtp";
             return l;
         }(),
         R"({"quicSettings":{"header":{"type":"srtp"},"security":"none","key":"secret"},"network":"quic"})"},
        {"vmess uses net, not type",
         [] {
             auto l = vmess();
             // type says "none", but net "ws" decides the transport of a vmess link.
             l.net = "ws";
             l.type = "none";
             return l;
         }(),
         R"({"wsSettings":{"path":"/","headers":{"Host":null}},"network":"ws"})"},
        {"raw is the newer name of tcp",
         [] {
             auto l = vless();
             // raw maps to tcp and keeps headerType just as tcp does.
             l.type = "raw";
             l.headerType = "http";
             return l;
         }(),
         R"({"tcpSettings":{"header":{"type":"http"}},"network":"tcp"})"},
        {"an empty type is tcp",
         [] {
             auto l = vless();
             // An empty type falls back to tcp, just as an unset one does.
             l.type = "";
             return l;
         }(),
         R"({"tcpSettings":{"header":{"type":"none"}},"network":"tcp"})"},
        {"an empty vmess net is tcp",
         [] {
             auto l = vmess();
             // An empty net gives tcp even though type names ws, so a vmess link does not fall
             // back to type.
             l.net = "";
             l.type = "ws";
             return l;
         }(),
         R"({"tcpSettings":{"header":{"type":"none"}},"network":"tcp"})"},
        {"raw vmess net",
         [] {
             auto l = vmess();
             l.net = "raw";
             return l;
         }(),
         R"({"tcpSettings":{"header":{"type":"none"}},"network":"tcp"})"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(streamOf(c.link), c.expected) << c.name;

    // A transport no engine model knows would be written as "network": "".
    for (const char *name : {"carrier-pigeon", "xhttp", "httpupgrade", "RAW", " tcp"}) {
        // Each name is tried on both link kinds, and the match is exact, so upper-case RAW and a
        // leading space throw as well.
        auto link = vless();
        link.type = name;
        EXPECT_THROW(StreamSettings::forLink(link), std::invalid_argument) << name;
        // Reassigning from vmess() leaves type unset, so only net carries the name.
        link = vmess();
        link.net = name;
        EXPECT_THROW(StreamSettings::forLink(link), std::invalid_argument) << name;
    }
}

TEST(XrayStreamSettings, LinksGiveTheirSecuritySettings)
{
    // Same row layout as the transport cases. Most links here keep the default tcp transport, so
    // only the security part differs.
    const struct {
        const char *name;
        V2rayLinkModel link;
        const char *expected;
    } cases[] = {
        {"security none writes empty tls settings and no security",
         [] {
             auto l = vless();
             // security none still writes an empty tlsSettings object, but no security key.
             l.security = "none";
             return l;
         }(),
         R"({"tcpSettings":{"header":{"type":"none"}},"tlsSettings":{},"network":"tcp"})"},
        {"tls without fp, insecure not asked",
         [] {
             auto l = vless();
             l.security = "tls";
             // serverName is cut at the first '#', so "a.test#x#y" gives "a.test". A missing fp
             // writes an empty fingerprint, and allowInsecure is false when not given.
             l.sni = "a.test#x#y";
             return l;
         }(),
         R"({"tcpSettings":{"header":{"type":"none"}},"tlsSettings":{"fingerprint":"","serverName":"a.test",)"
         R"("allowInsecure":false,"disableSessionResumption":true,"disableSystemRoot":false},)"
         R"("network":"tcp","security":"tls"})"},
        {"tls with alpn holding an empty entry, insecure 1",
         [] {
             auto l = vless();
             l.security = "tls";
             l.fp = "chrome";
             // Empty alpn entries are dropped, so "h2,,http/1.1" gives ["h2","http/1.1"], and
             // allowInsecure "1" gives true.
             l.alpn = "h2,,http/1.1";
             l.allowInsecure = "1";
             return l;
         }(),
         R"({"tcpSettings":{"header":{"type":"none"}},"tlsSettings":{"fingerprint":"chrome",)"
         R"("allowInsecure":true,"disableSessionResumption":true,"disableSystemRoot":false,)"
         R"("alpn":["h2","http/1.1"]},"network":"tcp","security":"tls"})"},
        {"alpn of a single comma and insecure 0",
         [] {
             auto l = vless();
             l.security = "tls";
             l.fp = "360";
             // An alpn of only a comma gives no entries, so the alpn key is left out.
             // allowInsecure "0" gives false, and fp "360" is written as given.
             l.alpn = ",";
             l.allowInsecure = "0";
             return l;
         }(),
         R"({"tcpSettings":{"header":{"type":"none"}},"tlsSettings":{"fingerprint":"360",)"
         R"("allowInsecure":false,"disableSessionResumption":true,"disableSystemRoot":false},)"
         R"("network":"tcp","security":"tls"})"},
        {"vmess takes tls, and sni over host",
         [] {
             auto l = vmess();
             l.net = "ws";
             // vmess reads tls rather than security, so security "none" does not stop TLS here.
             // Its sni is written whole, '#' included, and fp "Chrome" ends up as an empty
             // fingerprint.
             l.tls = "tls";
             l.host = "h.test";
             l.sni = "s.test#1";
             l.security = "none";
             l.fp = "Chrome";
             return l;
         }(),
         R"({"wsSettings":{"path":"/","headers":{"Host":"h.test"}},"tlsSettings":{"fingerprint":"",)"
         R"("serverName":"s.test#1","allowInsecure":false,"disableSessionResumption":true,)"
         R"("disableSystemRoot":false},"network":"ws","security":"tls"})"},
        {"vmess without sni takes host",
         [] {
             auto l = vmess();
             l.net = "ws";
             // Without an sni, the vmess host becomes serverName.
             l.tls = "tls";
             l.host = "h.test";
             return l;
         }(),
         R"({"wsSettings":{"path":"/","headers":{"Host":"h.test"}},"tlsSettings":{"fingerprint":"",)"
         R"("serverName":"h.test","allowInsecure":false,"disableSessionResumption":true,)"
         R"("disableSystemRoot":false},"network":"ws","security":"tls"})"},
        {"reality",
         [] {
             auto l = vless();
             // reality writes allowInsecure and show as false and maps pbk, shortId, spiderX and
             // sni to publicKey, shortId, spiderX and serverName.
             l.security = "reality";
             l.fp = "firefox";
             l.pbk = "PBK";
             l.sni = "r.test";
             l.shortId = "ab";
             l.spiderX = "/s";
             return l;
         }(),
         R"({"tcpSettings":{"header":{"type":"none"}},"realitySettings":{"allowInsecure":false,)"
         R"("fingerprint":"firefox","show":false,"publicKey":"PBK","shortId":"ab","spiderX":"/s",)"
         R"("serverName":"r.test"},"network":"tcp","security":"reality"})"},
        {"xtls",
         [] {
             auto l = vless();
             // xtls writes no serverName even though sni is set, unlike tls.
             l.security = "xtls";
             l.sni = "x.test";
             return l;
         }(),
         R"({"tcpSettings":{"header":{"type":"none"}},"xtlsSettings":{"allowInsecure":false,)"
         R"("disableSessionResumption":true,"disableSystemRoot":false},"network":"tcp","security":"xtls"})"},
        {"unknown security writes no security settings",
         [] {
             auto l = vless();
             // Security names match exactly, so upper-case TLS gives neither security settings nor
             // a security key.
             l.security = "TLS";
             return l;
         }(),
         R"({"tcpSettings":{"header":{"type":"none"}},"network":"tcp"})"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(streamOf(c.link), c.expected) << c.name;
}

TEST(XrayStreamSettings, VmessQuicWithoutHostOrPathFails)
{
    // A vmess quic link needs both host and path: a path without a host throws, and so does a host
    // without a path.
    auto link = vmess();
    link.net = "quic";
    link.path = "key";
    EXPECT_THROW(TransportSetting::withVal(link), std::invalid_argument);
    link.host = "none";
    link.path.reset();
    EXPECT_THROW(TransportSetting::withVal(link), std::invalid_argument);
}

TEST(XrayStreamSettings, SecurityWithEmptySettingsStaysOutButSocketOptionsAreWritten)
{
    // Built by hand rather than from a link, so these checks cover toJson's own rules for empty
    // settings.
    StreamSettings s;
    s.network = Transport::tcp;
    s.security = Security::tls;
    // A TLS setting whose only value is an alpn of one empty string writes an empty tlsSettings
    // object. security tls is then not written at all.
    s.securitySetting = SecuritySetting::TLS({.alpn = std::vector<std::string>{""}});
    // tcpNoDelay and dialerProxy are given by position, and both are written under sockopt with
    // dialerProxy first.
    s.sockopt = SockOpt{true, "fragment"};
    EXPECT_EQ(s.toJson().dump(),
              R"({"tlsSettings":{},"network":"tcp","sockopt":{"dialerProxy":"fragment","tcpNoDelay":true}})");

    // With a non-empty TLS setting but security reset, the written security is null, so the
    // security key depends on security and not on its settings.
    s.securitySetting = SecuritySetting::TLS({.serverName = "a.test"});
    s.security.reset();
    EXPECT_EQ(s.toJson()["security"], nullptr);
}

TEST(XrayEnums, LookUpsCompareExactlyAndFallBack)
{
    // http and h2 both map to Transport::http. Differently cased names and nullopt give blank.
    EXPECT_EQ(transportWithVal("http"), Transport::http);
    EXPECT_EQ(transportWithVal("h2"), Transport::http);
    EXPECT_EQ(transportWithVal("WS"), Transport::blank);
    EXPECT_EQ(transportWithVal(std::nullopt), Transport::blank);
    EXPECT_EQ(securityWithVal("auto"), Security::auto_);
    EXPECT_EQ(securityWithVal(""), Security::blank);
    EXPECT_EQ(securityWithVal("Reality"), Security::blank);
    EXPECT_EQ(fingerPrintWithVal("none"), FingerPrint::none);
    EXPECT_EQ(fingerPrintWithVal("360"), FingerPrint::a360);
    EXPECT_EQ(fingerPrintWithVal("randomized"), FingerPrint::randomized);
    EXPECT_EQ(encryptionWithVal("chacha20-poly1305"), Encryption::chacha20_poly1305);
    // An unknown or upper-case encryption gives Encryption::none, and nullopt does the same.
    EXPECT_EQ(encryptionWithVal("AES-128-GCM"), Encryption::none);
    EXPECT_EQ(encryptionWithVal(std::nullopt), Encryption::none);
    // wireText gives the engine text of a value: Transport::http is written as h2, and Flow::none
    // as an empty string.
    EXPECT_EQ(json::wireText(Transport::http), "h2");
    EXPECT_EQ(json::wireText(Encryption::auto_), "auto");
    EXPECT_EQ(json::wireText(Flow::none), "");
}
