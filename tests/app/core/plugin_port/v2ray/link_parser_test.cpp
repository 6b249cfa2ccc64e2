/*
 * Tests how share links become Xray client configurations. Each scheme has its own parser that
 * fills a V2rayLinkModel, and wrapLinkModelToV2rayCore turns that model into a V2rayCoreConfig.
 * The config holds the proxy outbound, a "direct" freedom outbound, default local inbounds and
 * default routing. Most checks compare the wrapped JSON as compact text, so key order and spelling
 * count as much as values. Malformed links must throw LinkParseError with no credential in its
 * text, and parseAuthorizationLink must give no model for them. Whole configurations must pass
 * through unchanged, and the wrapped output must pass the engine checker.
 */
#include "core/plugin_port/v2ray/link_parser.h"
#include "data/models/rp/login_rp/server_records.h"
#include "v2ray_engine_check.h"

#include <gtest/gtest.h>

using namespace velmorant;
using namespace velmorant::v2ray;

namespace {

// One fixed id is used in every link and in every expected text, so the outputs can be compared
// verbatim.
const std::string kUuid = "27848739-7e62-4138-9fd3-098a63964b6b";

// Covers a bracketed IPv6 host, percent-encoded path and alpn, an empty query part ("&&") and a
// remark after "#". The test below expects the brackets removed, "%2F" decoded and the
// comma-joined alpn split into a list.
const std::string kVlessWsTls =
    "vless://" + kUuid
    + "@[2001:db8::1]:443?security=tls&type=ws&path=%2Fws&&host=cdn.test&sni=a.test&fp=chrome&alpn=h2%2Chttp%2F1.1"
      "#remark";
// The expected outbound in the case table shows where each query value lands: pbk becomes
// publicKey, sid becomes shortId, spx becomes spiderX, and flow is copied into the user.
const std::string kVlessReality =
    "vless://" + kUuid
    + "@192.0.2.1:443?security=reality&pbk=PUBKEY&sid=ab12&spx=%2Fpath&fp=firefox&sni=r.test&flow=xtls-rprx-vision"
      "&type=tcp&encryption=none";
// The payload is Base64 text for the vmess parser. What it must yield is spelled out in the
// expected outbound of the case table, so it needs no reading here.
const std::string kVmess =
    "vmess://"
    "eyJ2IjoiMiIsInBzIjoieCIsImFkZCI6IjE5Mi4wLjIuMiIsInBvcnQiOjQ0MywiaWQiOiIyNzg0ODczOS03ZTYyLTQxMzgtOWZkMy0wOThhNjM5"
    "NjRiNmIiLCJhaWQiOjAsInNjeSI6ImF1dG8iLCJuZXQiOiJ3cyIsInR5cGUiOiJub25lIiwiaG9zdCI6InYudGVzdCIsInBhdGgiOiIvdiIsInRs"
    "cyI6InRscyIsInNuaSI6InMudGVzdCIsImFscG4iOiJoMiUyQ2h0dHAlMkYxLjEifQ==";
// "%40" in the credential must come out as "@", giving the password "p@ss".
const std::string kTrojan = "trojan://p%40ss@192.0.2.1:443?sni=t.test&security=tls#remark";
// Only the first "=" of a query part separates key from value, so the password stays "p=w". The
// level text becomes the number 1.
const std::string kSocks = "socks://192.0.2.1:1080?username=u&password=p=w&level=1";
const std::string kHttp = "http://192.0.2.1:8080?username=u&password=p";
// The user part is Base64. The expected outbound takes the method and the password from it,
// splitting at the first ":", so a ":" inside the password survives.
const std::string kShadowsocks = "shadowsocks://YWVzLTI1Ni1nY206cGE6c3M=@192.0.2.3:8388/?plugin=none#remark";
// Fragment values with no transport given; the wrapper turns them into a third outbound.
const std::string kFragment =
    "vless://" + kUuid + "@192.0.2.1:443?security=tls&sni=f.test&packets=tlshello&length=100-200&interval=10-20";

// What the server-list reader does with a link: the parser of its scheme, then the wrapper.
std::optional<V2rayCoreConfig> wrapLink(const std::string &link)
{
    // Dispatch is by prefix only. The order matters because "socks" and "shadowsocks" differ, and
    // any text starting "http" goes to the socks/http parser.
    if (link.starts_with("vless"))
        return wrapLinkModelToV2rayCore(parseVlessUrlToModel(link));
    if (link.starts_with("vmess"))
        return wrapLinkModelToV2rayCore(parseVmessUrlToModel(link));
    if (link.starts_with("trojan"))
        return wrapLinkModelToV2rayCore(parseTrojanUrlToModel(link));
    if (link.starts_with("http") || link.starts_with("socks"))
        return wrapLinkModelToV2rayCore(_parseSocksAndHttpToModel(link));
    // Everything unmatched goes here, so the empty link and junk schemes reach the shadowsocks
    // parser and must be refused by it.
    return wrapLinkModelToV2rayCore(parseShadowsocksUrlToModel(link));
}

} // namespace

TEST(XrayLinkParser, VlessOverWebSocketAndTlsWrapsToAWholeConfiguration)
{
    const V2rayLinkModel model = parseVlessUrlToModel(kVlessWsTls);
    // The brackets of the IPv6 host are stripped in the model.
    EXPECT_EQ(model.add, "2001:db8::1");
    EXPECT_EQ(model.port, "443");
    EXPECT_EQ(model.id, kUuid);
    EXPECT_EQ(model.path, "/ws");
    EXPECT_EQ(model.alpn, "h2,http/1.1");
    // A vless link sets no password: the credential goes to id instead.
    EXPECT_FALSE(model.password.has_value());

    // The text fixes the layout: the proxy outbound comes first, then "direct". Socks listens on
    // 10808 and http on 10809. The single routing rule sends ports 0-65535 to proxy, with
    // balancers null. host becomes a Host header, sni becomes serverName and fp becomes
    // fingerprint.
    EXPECT_EQ(wrapLinkModelToV2rayCore(model)->toJson().dump(),
              R"({"outbounds":[{"tag":"proxy","protocol":"vless","settings":{"vnext":[{"address":"2001:db8::1",)"
              R"("port":443,"users":[{"id":"27848739-7e62-4138-9fd3-098a63964b6b","alterId":0,"security":"auto",)"
              R"("encryption":"none","flow":""}]}]},"streamSettings":{"wsSettings":{"path":"/ws",)"
              R"("headers":{"Host":"cdn.test"}},"tlsSettings":{"fingerprint":"chrome","serverName":"a.test",)"
              R"("allowInsecure":false,"disableSessionResumption":true,"disableSystemRoot":false,)"
              R"("alpn":["h2","http/1.1"]},"network":"ws","security":"tls"}},{"tag":"direct","protocol":"freedom"}],)"
              R"("inbounds":[{"listen":"127.0.0.1","port":10808,"protocol":"socks","settings":{"auth":"noauth",)"
              R"("udp":true,"allowTransparent":true},"sniffing":{"destOverride":["http","tls","fakedns"],)"
              R"("enabled":true,"routeOnly":false},"tag":"socks"},{"listen":"127.0.0.1","port":10809,)"
              R"("protocol":"http","settings":{"auth":"noauth","udp":true,"allowTransparent":true},)"
              R"("sniffing":{"destOverride":["http","tls","fakedns"],"enabled":true,"routeOnly":false},"tag":"http"}],)"
              R"("routing":{"domainStrategy":"AsIs","rules":[{"type":"field","port":"0-65535","outboundTag":"proxy",)"
              R"("enabled":true}],"balancers":null}})");
}

TEST(XrayLinkParser, EachSchemeGivesItsProxyOutbound)
{
    // Each case pairs a link with the exact compact text of the proxy outbound it must produce.
    const struct {
        const char *name;
        std::string link;
        const char *proxy;
    } cases[] = {
        {"vless reality", kVlessReality,
         R"({"tag":"proxy","protocol":"vless","settings":{"vnext":[{"address":"192.0.2.1","port":443,"users":[)"
         R"({"id":"27848739-7e62-4138-9fd3-098a63964b6b","alterId":0,"security":"auto","encryption":"none",)"
         R"("flow":"xtls-rprx-vision"}]}]},"streamSettings":{"tcpSettings":{"header":{"type":"none"}},)"
         R"("realitySettings":{"allowInsecure":false,"fingerprint":"firefox","show":false,"publicKey":"PUBKEY",)"
         R"("shortId":"ab12","spiderX":"/path","serverName":"r.test"},"network":"tcp","security":"reality"}})"},
        {"vmess", kVmess,
         R"({"tag":"proxy","protocol":"vmess","settings":{"vnext":[{"address":"192.0.2.2","port":443,"users":[)"
         R"({"id":"27848739-7e62-4138-9fd3-098a63964b6b","alterId":0,"security":"auto"}]}]},)"
         R"("streamSettings":{"wsSettings":{"path":"/v","headers":{"Host":"v.test"}},"tlsSettings":{)"
         R"("fingerprint":"","serverName":"s.test","allowInsecure":false,"disableSessionResumption":true,)"
         R"("disableSystemRoot":false,"alpn":["h2","http/1.1"]},"network":"ws","security":"tls"}})"},
        {"trojan with a percent-encoded password", kTrojan,
         R"({"tag":"proxy","protocol":"trojan","settings":{"servers":[{"address":"192.0.2.1","port":443,)"
         R"("password":"p@ss"}]},"streamSettings":{"tcpSettings":{"header":{"type":"none"}},"tlsSettings":{)"
         R"("fingerprint":"","serverName":"t.test","allowInsecure":false,"disableSessionResumption":true,)"
         R"("disableSystemRoot":false},"network":"tcp","security":"tls"}})"},
        {"socks with credentials, a value holding =", kSocks,
         R"({"tag":"proxy","protocol":"socks","settings":{"servers":[{"address":"192.0.2.1","port":1080,)"
         R"("users":[{"user":"u","pass":"p=w","level":1}]}]},"streamSettings":{"network":"tcp"}})"},
        {"http", kHttp,
         R"({"tag":"proxy","protocol":"http","settings":{"servers":[{"address":"192.0.2.1","port":8080,)"
         R"("users":[{"user":"u","pass":"p"}]}]},"streamSettings":{"network":"tcp"}})"},
        {"shadowsocks with a password holding :", kShadowsocks,
         R"({"tag":"proxy","protocol":"shadowsocks","settings":{"servers":[{"address":"192.0.2.3","port":8388,)"
         R"("password":"pa:ss","level":0,"method":"aes-256-gcm"}]},"streamSettings":{"network":"tcp"}})"},
    };
    // Every scheme must give exactly two outbounds, and the second must always be the unchanged
    // direct one.
    for (const auto &c : cases) {
        const auto config = wrapLink(c.link);
        ASSERT_TRUE(config.has_value()) << c.name;
        const Json outbounds = config->toJson()["outbounds"];
        ASSERT_EQ(outbounds.size(), 2u) << c.name;
        EXPECT_EQ(outbounds[0].dump(), c.proxy) << c.name;
        EXPECT_EQ(outbounds[1].dump(), R"({"tag":"direct","protocol":"freedom"})") << c.name;
    }
}

TEST(XrayLinkParser, FragmentValuesAddAFragmentOutbound)
{
    // With fragment values there are three outbounds: the proxy dials through the "fragment" tag,
    // and the fragment outbound comes last, after direct.
    const Json outbounds = wrapLink(kFragment)->toJson()["outbounds"];
    ASSERT_EQ(outbounds.size(), 3u);
    EXPECT_EQ(outbounds[0]["streamSettings"]["sockopt"].dump(), R"({"dialerProxy":"fragment"})");
    EXPECT_EQ(outbounds[1]["tag"], "direct");
    EXPECT_EQ(outbounds[2].dump(),
              R"({"tag":"fragment","protocol":"freedom","settings":{"fragment":{"length":"100-200",)"
              R"("interval":"10-20","packets":"tlshello"}},"streamSettings":{"sockopt":{"tcpNoDelay":true}}})");

    // Socks links carry no fragment values, so a fragment model has them only from its JSON form.
    V2rayLinkModel socks = _parseSocksAndHttpToModel(kSocks);
    // Only packets is set here, to show the fragment outbound appears as soon as any one of the
    // three values is present.
    socks.packets = "1-3";
    const Json socksOut = wrapLinkModelToV2rayCore(socks)->toJson()["outbounds"];
    // The sockopt goes after the network key that socks already has, instead of replacing
    // streamSettings.
    EXPECT_EQ(socksOut[0]["streamSettings"].dump(), R"({"network":"tcp","sockopt":{"dialerProxy":"fragment"}})");
    // Unset length and interval are written as null, not left out.
    EXPECT_EQ(socksOut[2]["settings"].dump(), R"({"fragment":{"length":null,"interval":null,"packets":"1-3"}})");
}

TEST(XrayLinkParser, QueryRules)
{
    // Empty parts are skipped, a later key wins, the query overrides the credential,
    // "type" defaults to tcp, unknown keys are ignored.
    const V2rayLinkModel model =
        parseVlessUrlToModel("vless://a%2Bb@h.test:8443?&&id=query-id&unknown=1&security=none&security=tls");
    // The id from the query wins over the "a%2Bb" credential, and of the two security parts the
    // later one wins.
    EXPECT_EQ(model.id, "query-id");
    EXPECT_EQ(model.security, "tls");
    EXPECT_EQ(model.add, "h.test");
    EXPECT_EQ(model.port, "8443");
    // The model keeps type unset when the link has none; the tcp default appears only in the
    // wrapped output, as the trojan check below shows.
    EXPECT_FALSE(model.type.has_value());
    // Without an id in the query, the credential is used, percent-decoded from "%2B" to "+".
    EXPECT_EQ(parseVlessUrlToModel("vless://a%2Bb@h.test:8443?x=1").id, "a+b");
    // "+" stays "+" rather than becoming a space, and "%2B" also decodes to "+", so "%2Fa%2Bb+c"
    // gives "/a+b+c".
    EXPECT_EQ(parseTrojanUrlToModel("trojan://pw@h.test:1?sni=s&path=%2Fa%2Bb+c&spx=%2F").path, "/a+b+c");

    const Json trojan = wrapLink("trojan://pw@192.0.2.1:443?sni=s.test")->toJson()["outbounds"][0];
    EXPECT_EQ(trojan["streamSettings"]["network"], "tcp");
    EXPECT_EQ(trojan["streamSettings"]["tcpSettings"].dump(), R"({"header":{"type":"none"}})");
}

TEST(XrayLinkParser, DefaultPortsAndNumbers)
{
    // A bare model with only a protocol and an address, to see which defaults the wrapper fills
    // in.
    V2rayLinkModel vless;
    vless.protocolType = Protocol::vless;
    vless.add = "192.0.2.1";
    // A vless model with no port is wrapped with port 80.
    EXPECT_EQ(wrapLinkModelToV2rayCore(vless)->toJson()["outbounds"][0]["settings"]["vnext"][0]["port"], 80);

    // A payload with no port and no alpn. The parser returns an optional here, unlike the vless
    // parser.
    const auto vmess = parseVmessUrlToModel(
        "vmess://eyJhZGQiOiIxOTIuMC4yLjkiLCJpZCI6IjI3ODQ4NzM5LTdlNjItNDEzOC05ZmQzLTA5OGE2Mzk2NGI2YiJ9");
    ASSERT_TRUE(vmess.has_value());
    EXPECT_FALSE(vmess->alpn.has_value());
    const Json vnext = wrapLinkModelToV2rayCore(vmess)->toJson()["outbounds"][0]["settings"]["vnext"][0];
    // A vmess model with no port gets 443 and an alterId of 0.
    EXPECT_EQ(vnext["port"], 443);
    EXPECT_EQ(vnext["users"][0]["alterId"], 0);
    // The model keeps the port as text; it becomes a number only in the wrapped JSON.
    EXPECT_EQ(parseVmessUrlToModel(kVmess)->port, "443");

    // The servers-based kinds all default to port 443 when the model has none.
    for (const Protocol protocol : {Protocol::trojan, Protocol::socks, Protocol::shadowsocks, Protocol::http}) {
        V2rayLinkModel m;
        m.protocolType = protocol;
        EXPECT_EQ(wrapLinkModelToV2rayCore(m)->toJson()["outbounds"][0]["settings"]["servers"][0]["port"], 443);
    }
    // An empty model gives no configuration; this is how a vmess payload that is JSON but unusable
    // ends as None below.
    EXPECT_FALSE(wrapLinkModelToV2rayCore(std::nullopt).has_value());
}

TEST(XrayLinkParser, MalformedLinksFailCleanly)
{
    // Error means LinkParseError was thrown. None means no exception and no configuration.
    enum Outcome { Error, None };
    const struct {
        std::string link;
        Outcome outcome;
    } cases[] = {
        {"", Error},
        {"vless", Error},
        {"vless://", Error},
        {"vless://" + kUuid + "@192.0.2.1:443", Error},             // no query
        {"vless://192.0.2.1:443?type=ws", Error},                    // no credential
        {"vless://" + kUuid + "@192.0.2.1:443?type", Error},         // query part without "="
        {"vless://" + kUuid + "@192.0.2.1?type=ws", Error},          // no port
        {"vless://" + kUuid + "@192.0.2.1:https?type=ws", Error},    // non-numeric port
        {"vless://" + kUuid + "@192.0.2.1:70000?type=ws", Error},    // port out of range
        {"vless://" + kUuid + "@192.0.2.1:?type=ws", Error},         // empty port
        {"trojan://pw@:443?sni=a", Error},                           // no address
        {"trojan://pw@[2001:db8::1]?sni=a", Error},                  // no port after the brackets
        {"vmess://", Error},                                         // empty
        {"vmess://!!!!", Error},                                     // not Base64
        {"vmess://e30", Error},                                      // Base64 without padding
        {"vmess:////57", Error},                                     // not UTF-8
        {"vmess://e25vdCBqc29u", Error},                             // not JSON
        {"vmess://eyJhZGQiOjFlOTk5fQ==", Error},                     // a number no double holds
        {"vmess://WzFd", None},                                      // JSON, not an object
        {"vmess://eyJhZGQiOjV9", None},                              // a value of the wrong type
        {"vmess://eyJhZGQiOiJoIiwicG9ydCI6IngiLCJuZXQiOiJ0Y3AifQ==", Error},          // bad port
        {"vmess://eyJhZGQiOiJoIiwicG9ydCI6NDQzLCJuZXQiOiJxdWljIiwicGF0aCI6ImsifQ==", Error}, // quic without host
        {"socks://192.0.2.1:1080", Error},                           // no query
        {"socks://:1080?username=u", Error},                         // no address
        {"socks://192.0.2.1:1080?level=high", Error},                // non-numeric level
        {"http://192.0.2.1?username=u", Error},                      // no port
        {"shadowsocks://YWVz@192.0.2.3:8388", Error},                // no ":" in the user information
        {"shadowsocks://bm9jb2xvbg@192.0.2.3:8388", Error},          // Base64 without padding
        {"shadowsocks://bm9jb2xvbg==@192.0.2.3:8388", Error},        // no ":" in the user information
        {"shadowsocks://YWVzLTI1Ni1nY206cGE6c3M=", Error},           // no address
    };
    // Each case passes through exactly one branch, which checks that the outcome listed for that
    // case matches what happened.
    for (const auto &c : cases) {
        try {
            const auto config = wrapLink(c.link);
            EXPECT_EQ(c.outcome, None) << c.link << " gave a configuration";
            EXPECT_FALSE(config.has_value()) << c.link;
        } catch (const LinkParseError &error) {
            EXPECT_EQ(c.outcome, Error) << c.link << ": " << error.what();
            // "pw" is the password in the trojan cases, so finding it would show the credential
            // copied into the message.
            EXPECT_EQ(std::string(error.what()).find("pw"), std::string::npos) << error.what();
        }
    }
}

// Builds a padded Base64 vmess link from readable JSON, so the cases below show their payloads in
// plain text.
std::string vmessLink(const std::string &json)
{
    return "vmess://" + QByteArray::fromStdString(json).toBase64().toStdString();
}

// Each malformed link beside a valid neighbour that differs only in the fault.
// The refusal is the parser's own error, and its text never holds the credential.
TEST(XrayLinkParser, WhatNoEngineCanRunIsRefusedAndTheNeighboursAreNot)
{
    // Every credential contains "SECRET", so one substring search on the error text catches any
    // leak.
    const std::string id = "SECRET-ID";
    const std::string pw = "SECRET-PW";
    // A shadowsocks user part is Base64 of "method:password", built at run time to match the vmess
    // helper.
    const std::string ssUser = QByteArray("aes-256-gcm:SECRET-PW").toBase64().toStdString();
    // fault labels the case, refused must throw, and accepted differs only in that one detail and
    // must wrap.
    const struct {
        const char *fault;
        std::string refused;
        std::string accepted;
    } cases[] = {
        {"empty vless id", "vless://@192.0.2.1:443?type=ws", "vless://" + id + "@192.0.2.1:443?type=ws"},
        {"vless id emptied by the query", "vless://" + id + "@192.0.2.1:443?id=", "vless://" + id + "@192.0.2.1:443?id=x"},
        {"empty trojan password", "trojan://@192.0.2.1:443?sni=a", "trojan://" + pw + "@192.0.2.1:443?sni=a"},
        {"trojan password emptied by the query",
         "trojan://" + pw + "@192.0.2.1:443?password=", "trojan://" + pw + "@192.0.2.1:443?sni="},
        {"empty shadowsocks password",
         "shadowsocks://" + QByteArray("aes-256-gcm:").toBase64().toStdString() + "@192.0.2.3:8388",
         "shadowsocks://" + ssUser + "@192.0.2.3:8388"},
        {"empty vmess id", vmessLink(R"({"add":"192.0.2.2","id":""})"),
         vmessLink(R"({"add":"192.0.2.2","id":"SECRET-ID"})")},
        {"vmess without id", vmessLink(R"({"add":"192.0.2.2"})"), vmessLink(R"({"add":"192.0.2.2","id":"SECRET-ID"})")},
        {"vless port 0", "vless://" + id + "@192.0.2.1:0?type=ws", "vless://" + id + "@192.0.2.1:1?type=ws"},
        {"vless port -1", "vless://" + id + "@192.0.2.1:-1?type=ws", "vless://" + id + "@192.0.2.1:65535?type=ws"},
        {"vless port 99999", "vless://" + id + "@192.0.2.1:99999?type=ws", "vless://" + id + "@192.0.2.1:9999?type=ws"},
        {"trojan port 0", "trojan://" + pw + "@192.0.2.1:0?sni=a", "trojan://" + pw + "@192.0.2.1:10?sni=a"},
        {"vmess port 0", vmessLink(R"({"add":"192.0.2.2","id":"SECRET-ID","port":0})"),
         vmessLink(R"({"add":"192.0.2.2","id":"SECRET-ID","port":10})")},
        {"socks port 0", "socks://192.0.2.4:0?username=u&password=SECRET-PW",
         "socks://192.0.2.4:1080?username=u&password=SECRET-PW"},
        {"http port 0", "http://192.0.2.5:0?password=SECRET-PW", "http://192.0.2.5:8080?password=SECRET-PW"},
        {"shadowsocks port 0", "shadowsocks://" + ssUser + "@192.0.2.3:0", "shadowsocks://" + ssUser + "@192.0.2.3:8"},
        {"text after the IPv6 bracket", "vless://" + id + "@[2001:db8::1]x:443?type=ws",
         "vless://" + id + "@[2001:db8::1]:443?type=ws"},
        {"trojan text after the IPv6 bracket", "trojan://" + pw + "@[2001:db8::1]:x:443?sni=a",
         "trojan://" + pw + "@[2001:db8::1]:443?sni=a"},
        {"shadowsocks text after the IPv6 bracket", "shadowsocks://" + ssUser + "@[2001:db8::1]/:8388",
         "shadowsocks://" + ssUser + "@[2001:db8::1]:8388/"},
        {"line end in the address", "vless://" + id + "@192.0.2.1\r\n:443?type=ws",
         "vless://" + id + "@192.0.2.1:443?type=ws&path=%0D%0A"},
        {"NUL in the address", "trojan://" + pw + "@192.0.2.1" + std::string(1, '\0') + ":443?sni=a",
         "trojan://" + pw + "@192.0.2.1:443?sni=a"},
        {"tab in the IPv6 address", "vless://" + id + "@[2001:db8::1\t]:443?type=ws",
         "vless://" + id + "@[2001:db8::1]:443?type=ws"},
        {"escape in the socks address", "socks://192.0.2.4\x1b:1080?password=SECRET-PW",
         "socks://192.0.2.4:1080?password=SECRET-PW"},
        {"DEL in the shadowsocks address", "shadowsocks://" + ssUser + "@192.0.2.3\x7f:8388",
         "shadowsocks://" + ssUser + "@192.0.2.3:8388"},
        {"line end in the vmess address", vmessLink(R"({"add":"192.0.2.2\n","id":"SECRET-ID"})"),
         vmessLink(R"({"add":"192.0.2.2","id":"SECRET-ID"})")},
        {"vmess without address", vmessLink(R"({"id":"SECRET-ID","port":443})"),
         vmessLink(R"({"add":"h.test","id":"SECRET-ID","port":443})")},
        {"vmess with an empty address", vmessLink(R"({"add":"","id":"SECRET-ID"})"),
         vmessLink(R"({"add":"h","id":"SECRET-ID"})")},
        {"bytes that are not UTF-8", "socks://192.0.\xfa\xff:1080?password=SECRET-PW",
         "socks://192.0.2.4:1080?password=SECRET-PW&username=\xc3\xa9"},
        {"unknown vless transport", "vless://" + id + "@192.0.2.1:443?type=xhttp",
         "vless://" + id + "@192.0.2.1:443?type=raw"},
        {"unknown trojan transport", "trojan://" + pw + "@192.0.2.1:443?type=splithttp",
         "trojan://" + pw + "@192.0.2.1:443?type="},
        {"unknown vmess transport", vmessLink(R"({"add":"h","id":"SECRET-ID","net":"httpupgrade"})"),
         vmessLink(R"({"add":"h","id":"SECRET-ID","net":"raw"})")},
    };
    for (const auto &c : cases) {
        // Labels every failure inside the loop with the case's fault text.
        SCOPED_TRACE(c.fault);
        try {
            // Only a throw counts as a refusal. A returned empty optional falls through to
            // ADD_FAILURE.
            wrapLink(c.refused);
            ADD_FAILURE() << "accepted";
        } catch (const LinkParseError &error) {
            const std::string text = error.what();
            EXPECT_EQ(text.find("SECRET"), std::string::npos) << text;
        }
        // The record reader's choice by prefix refuses it too: no model to keep.
        EXPECT_FALSE(parseAuthorizationLink(c.refused).has_value());
        // Declared outside so that EXPECT_NO_THROW can assign the result and has_value can be
        // checked afterwards.
        std::optional<V2rayCoreConfig> config;
        EXPECT_NO_THROW(config = wrapLink(c.accepted));
        EXPECT_TRUE(config.has_value());
        EXPECT_TRUE(parseAuthorizationLink(c.accepted).has_value());
    }
}

TEST(XrayLinkParser, RawAndEmptyTransportsAreTcp)
{
    // Both "raw" and an empty type must be wrapped as tcp, while headerType still sets the tcp
    // header.
    for (const std::string &link : std::vector<std::string>{"vless://" + kUuid + "@192.0.2.1:443?type=raw&headerType=http",
                                                            "trojan://pw@192.0.2.1:443?type=&headerType=http"}) {
        const Json stream = wrapLink(link)->toJson()["outbounds"][0]["streamSettings"];
        EXPECT_EQ(stream["network"], "tcp") << link;
        EXPECT_EQ(stream["tcpSettings"]["header"]["type"], "http") << link;
    }
}

// A "[" in the query does not make the address a bracketed one.
TEST(XrayLinkParser, BracketInTheQueryLeavesTheAddressAlone)
{
    // The address is looked for before "?", so brackets inside spx are kept verbatim and do not
    // count as an IPv6 host.
    const V2rayLinkModel model = parseVlessUrlToModel("vless://" + kUuid + "@192.0.2.1:443?type=ws&spx=[a]:1");
    EXPECT_EQ(model.add, "192.0.2.1");
    EXPECT_EQ(model.port, "443");
    EXPECT_EQ(model.spiderX, "[a]:1");
}

TEST(XrayLinkParser, DefaultsAreFreshCopies)
{
    auto first = wrapLink(kHttp);
    // Changes both the inbound and the routing rules of the first result, to find out whether a
    // later wrap sees those changes.
    first->inbounds.front().port = 1;
    first->routing->rules->push_back(Rule("direct"));
    const auto second = wrapLink(kHttp);
    // The second wrap still has the default port and a single rule, so each call gets its own copy
    // of the defaults.
    EXPECT_EQ(second->inbounds.front().port, 10808);
    EXPECT_EQ(second->routing->rules->size(), 1u);
    // The default builders themselves are also untouched by edits to an earlier result.
    EXPECT_EQ(v2rayInBound().front().port, 10808);
    EXPECT_EQ(v2Routing().rules->size(), 1u);
}

TEST(XrayLinkParser, WholeConfigurationsAreWrappedAsText)
{
    const Json whole = Json::parse(R"({"outbounds":[{"protocol":"freedom","tag":"proxy"}],"log":{"loglevel":"none"}})");
    // A whole configuration is given as JSON, not as a link, and is kept as its compact text in
    // customOutbounds.
    const auto config = wrapCustomFieldToV2rayCore(whole);
    ASSERT_TRUE(config.has_value());
    EXPECT_EQ(config->customOutbounds, whole.dump());
    // The two default inbounds are still attached to the config object.
    EXPECT_EQ(config->inbounds.size(), 2u);
    // With true, the output equals the given document, which has no inbounds, so the default
    // inbounds are not written into it.
    EXPECT_EQ(config->toJson(true), whole);
    // Text that is not UTF-8 cannot be written: none.
    EXPECT_FALSE(wrapCustomFieldToV2rayCore(Json(std::string("\xff"))).has_value());
}

// Besides the share links above, the h2, kcp and quic links widen the set of transports the
// checker sees.
TEST(XrayLinkParser, WrappedLinksAreAcceptedByTheEngine)
{
    // The checker does not know gRPC; every other kind is checked.
    for (const std::string &link :
         std::vector<std::string>{kVlessWsTls, kVlessReality, kVmess, kTrojan, kSocks, kHttp, kShadowsocks, kFragment,
                                  "vless://" + kUuid + "@192.0.2.1:443?type=h2&security=tls&host=h.test&path=%2Fh",
                                  "vless://" + kUuid + "@192.0.2.1:443?type=kcp&seed=s",
                                  "trojan://pw@192.0.2.1:443?type=quic&quicSecurity=none&key=k"}) {
        const auto config = wrapLink(link);
        ASSERT_TRUE(config.has_value()) << link;
        // EXPECT_ENGINE_ACCEPTS checks the full JSON from toJson(true) for each wrapped link.
        EXPECT_ENGINE_ACCEPTS(config->toJson(true));
    }
}
