/*
 * Tests the per-protocol JSON forms of V2rayLinkModel. A model parsed from a link is written with
 * its toJson form, read back with the matching fromJson reader, and wrapped with
 * wrapLinkModelToV2rayCore, and the stored form must give the same core configuration as the
 * parsed link. The tests also fix the key order and null handling of the vmess, socks, http and
 * shadowsocks forms, and which value types each reader takes or refuses.
 */
#include "data/models/rp/login_rp/v2ray_link_model.h"

#include "core/plugin_port/v2ray/link_parser.h"

#include <gtest/gtest.h>

using namespace velmorant;
using velmorant::json::Json;
using velmorant::json::JsonTypeError;

namespace {

// A vmess link whose payload gives only an address and an id, as the expected form below shows.
const char *const kMinimalVmess =
    "vmess://eyJhZGQiOiIxOTIuMC4yLjkiLCJpZCI6IjI3ODQ4NzM5LTdlNjItNDEzOC05ZmQzLTA5OGE2Mzk2NGI2YiJ9";

} // namespace

TEST(V2rayLinkModelForms, VmessFormWritesEveryKeyAndNullForAbsentOnes)
{
    const V2rayLinkModel model = *parseVmessUrlToModel(kMinimalVmess);
    // The vmess form writes every key in a fixed order, with null for each one the link did not
    // give.
    EXPECT_EQ(model.toJsonVmess().dump(),
              R"({"add":"192.0.2.9","aid":null,"alpn":null,"fp":null,"host":null,)"
              R"("id":"27848739-7e62-4138-9fd3-098a63964b6b","net":null,"path":null,"port":null,"ps":null,)"
              R"("scy":null,"sni":null,"tls":null,"type":null,"v":null,"length":null,"interval":null,)"
              R"("packets":null,"seed":null,"allowInsecure":null})");
}

TEST(V2rayLinkModelForms, AStoredFormRebuildsTheSameServer)
{
    // The stored form is read back in place of the link: both must give one configuration.
    const auto links = {std::string(kMinimalVmess),
                        std::string("vmess://eyJ2IjoiMiIsInBzIjoieCIsImFkZCI6IjE5Mi4wLjIuMiIsInBvcnQiOjQ0MywiaWQiOiIy"
                                    "Nzg0ODczOS03ZTYyLTQxMzgtOWZkMy0wOThhNjM5NjRiNmIiLCJhaWQiOjAsInNjeSI6ImF1dG8iLCJu"
                                    "ZXQiOiJ3cyIsInR5cGUiOiJub25lIiwiaG9zdCI6InYudGVzdCIsInBhdGgiOiIvdiIsInRscyI6InRs"
                                    "cyIsInNuaSI6InMudGVzdCIsImFscG4iOiJoMiUyQ2h0dHAlMkYxLjEifQ==")};
    for (const std::string &link : links) {
        const V2rayLinkModel parsed = *parseVmessUrlToModel(link);
        // The form goes through its text dump and a parse, as a stored record would, before it is
        // read back.
        const V2rayLinkModel stored = V2rayLinkModel::fromJsonVmess(Json::parse(parsed.toJsonVmess().dump()));
        EXPECT_EQ(stored.toJsonVmess(), parsed.toJsonVmess()) << link;
        EXPECT_EQ(wrapLinkModelToV2rayCore(stored)->toJson(), wrapLinkModelToV2rayCore(parsed)->toJson()) << link;
    }

    // A VLESS link with reality, gRPC and fragment options, so the most fields go through the
    // round trip.
    const V2rayLinkModel vless = parseVlessUrlToModel(
        "vless://id-1@192.0.2.1:443?security=reality&pbk=K&sid=S&spx=%2Fx&fp=ios&sni=r.test&type=grpc"
        "&serviceName=svc&flow=xtls-rprx-vision&mode=gun&headerType=none&packets=1-1&length=1&interval=2");
    const V2rayLinkModel vlessBack = V2rayLinkModel::fromJsonVless(vless.toJsonVless());
    EXPECT_EQ(vlessBack.toJsonVless(), vless.toJsonVless());
    EXPECT_EQ(wrapLinkModelToV2rayCore(vlessBack)->toJson(), wrapLinkModelToV2rayCore(vless)->toJson());

    const V2rayLinkModel trojan = parseTrojanUrlToModel("trojan://secret@192.0.2.1:443?sni=t.test");
    const Json trojanForm = trojan.toJsonTrojan();
    // The trojan form begins with headerType and has no id; the secret is read back as the
    // password.
    EXPECT_EQ(trojanForm.begin().key(), "headerType");
    EXPECT_FALSE(trojanForm.contains("id"));
    EXPECT_EQ(V2rayLinkModel::fromJsonTrojan(trojanForm).password, "secret");
}

TEST(V2rayLinkModelForms, VmessReaderTakesAnyValueForNumbersAndDecodesAlpn)
{
    // The vmess reader takes numbers or strings for port, aid and v and keeps them as strings. It
    // also percent-decodes alpn and keeps the "+" as it is.
    const V2rayLinkModel m = V2rayLinkModel::fromJsonVmess(Json::parse(
        R"({"port":443,"aid":"0","v":2,"id":"x","alpn":"h2%2Chttp%2F1.1+x","quicSecurity":"none","sni":"s"})"));
    EXPECT_EQ(m.protocolType, v2ray::Protocol::vmess);
    EXPECT_EQ(m.port, "443");
    EXPECT_EQ(m.v, "2");
    EXPECT_EQ(m.aid, "0");
    EXPECT_EQ(m.alpn, "h2,http/1.1+x");
    EXPECT_EQ(m.quicSecurity, "none");
    EXPECT_EQ(m.sni, "s");
    // quicSecurity is read but not part of the written vmess form.
    EXPECT_FALSE(m.toJsonVmess().contains("quicSecurity"));

    // Other readers are strict: a number address, a number VLESS port and a string uot are each
    // refused.
    EXPECT_THROW(V2rayLinkModel::fromJsonVmess(Json::parse(R"({"add":1})")), JsonTypeError);
    EXPECT_THROW(V2rayLinkModel::fromJsonVless(Json::parse(R"({"port":443})")), JsonTypeError);
    EXPECT_THROW(V2rayLinkModel::fromJsonShadowsocks(Json::parse(R"({"uot":"true"})")), JsonTypeError);
}

TEST(V2rayLinkModelForms, PlainFormsKeepAddressAndPort)
{
    // The socks form keeps only the address, port, user, password and level, in that order.
    const V2rayLinkModel socks = _parseSocksAndHttpToModel("socks://192.0.2.1:1080?username=u&password=p&level=2");
    EXPECT_EQ(socks.toJsonSocks().dump(),
              R"({"add":"192.0.2.1","port":"1080","username":"u","password":"p","level":"2"})");
    const V2rayLinkModel socksBack = V2rayLinkModel::fromJsonSocks(socks.toJsonSocks());
    EXPECT_EQ(socksBack.protocolType, v2ray::Protocol::socks);
    EXPECT_EQ(socksBack.sni, "t");
    EXPECT_EQ(socksBack.toJsonSocks(), socks.toJsonSocks());

    const V2rayLinkModel http = _parseSocksAndHttpToModel("http://192.0.2.1:8080?username=u&password=p");
    EXPECT_EQ(http.toJsonHttp().dump(), R"({"add":"192.0.2.1","port":"8080","username":"u","password":"p"})");
    EXPECT_EQ(V2rayLinkModel::fromJsonHttp(http.toJsonHttp()).protocolType, v2ray::Protocol::http);

    // This link is parsed directly with the "shadowsocks" prefix, and uot is set afterwards so
    // that it shows in the written form.
    V2rayLinkModel ss = parseShadowsocksUrlToModel("shadowsocks://YWVzLTI1Ni1nY206cGE6c3M=@192.0.2.3:8388");
    ss.uot = true;
    EXPECT_EQ(ss.toJsonShadowsocks().dump(),
              R"({"add":"192.0.2.3","port":"8388","username":null,"password":"pa:ss","level":null,"uot":true,)"
              R"("email":null,"method":"aes-256-gcm"})");
    const V2rayLinkModel ssBack = V2rayLinkModel::fromJsonShadowsocks(ss.toJsonShadowsocks());
    // The shadowsocks form must read back to itself and wrap into the same core configuration.
    EXPECT_EQ(ssBack.toJsonShadowsocks(), ss.toJsonShadowsocks());
    EXPECT_EQ(wrapLinkModelToV2rayCore(ssBack)->toJson(), wrapLinkModelToV2rayCore(ss)->toJson());
}
