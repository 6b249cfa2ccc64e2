/*
 * Tests Config's reading from and writing to its JSON map, and ConfigExts' check for a proxy
 * outbound. Config::fromJson takes two inputs: the server's authorization text, which picks the
 * stored link section to read, and the settings map. vlessHolder builds the VLESS case the way the
 * share-link path does. Most tests write with toJson, read back with fromJson and compare the
 * maps, so toJson and fromJson have to change together. The last test feeds custom outbound text
 * through either core section and checks when an outbound tagged "proxy" is found.
 */
#include "core/plugin_port/v2ray/link_parser.h"
#include "data/models/rp/login_rp/config_extensions.h"
#include "data/models/rp/login_rp/config.h"

#include <gtest/gtest.h>

using namespace velmorant;
using json::Json;

namespace {

// A VLESS share link with reality security. Several tests pass it to fromJson as the authorization
// text, so its scheme decides which stored section, here "vless_config", is parsed back into a
// link model.
const std::string kRealityVless =
    "vless://27848739-7e62-4138-9fd3-098a63964b6b@192.0.2.1:443?security=reality&pbk=PUBKEY&sid=ab12"
    "&fp=firefox&sni=r.test&flow=xtls-rprx-vision&type=tcp&encryption=none#remark";

// Fills a Config in the same order a share link would: the link model is parsed first, the Xray
// core is wrapped from that model, and routing gets v2Routing(). The readable routing matters,
// because fromJson leaves the link model and the core empty when the routing cannot be read.
Config vlessHolder()
{
    Config config;
    config.ruleId = "7";
    config.host = "vl.example.com";
    config.linkModel = parseVlessUrlToModel(kRealityVless);
    // Derived from linkModel, so it must come after the line above. The round-trip test checks
    // that fromJson rebuilds an equal core from the stored link form.
    config.v2rayCoreConfig = wrapLinkModelToV2rayCore(config.linkModel);
    config.routing = v2Routing();
    return config;
}

} // namespace

// Even a default Config writes all fifteen keys. The list asserts the exact iteration order of the
// written Json, so adding, renaming or moving a key in toJson must be matched here.
TEST(Config, WritesEveryKeyInOrder)
{
    Config config;
    config.memoryLimit = true;
    const Json written = config.toJson();
    std::vector<std::string> keys;
    for (auto it = written.begin(); it != written.end(); ++it)
        keys.push_back(it.key());
    EXPECT_EQ(keys,
              (std::vector<std::string>{"required_pfs", "sni", "rule_id", "memory_limit", "host", "serverCertKey",
                                        "routing", "vmess_config", "vless_config", "trojan_config", "socks_config",
                                        "shadowsocks_config", "http_config", "singboxCoreConfig", "singPluginConfig"}));
    // The flag is written as set, and absent sections such as vless_config come out as null rather
    // than being left out of the map.
    EXPECT_EQ(written["memory_limit"], true);
    EXPECT_TRUE(written["vless_config"].is_null());
}

// Reading with the same link text rebuilds the link model and the Xray core from "vless_config".
// Writing the result again must reproduce the first map key for key.
TEST(Config, XrayServerRoundTripsThroughItsStoredLinkForm)
{
    const Config original = vlessHolder();
    const Json written = original.toJson();
    const Config back = Config::fromJson(kRealityVless, written);
    ASSERT_TRUE(back.linkModel.has_value());
    EXPECT_EQ(back.linkModel->toJsonVless(), original.linkModel->toJsonVless());
    ASSERT_TRUE(back.v2rayCoreConfig.has_value());
    EXPECT_EQ(back.v2rayCoreConfig->toJson(), original.v2rayCoreConfig->toJson());
    EXPECT_EQ(back.toJson(), written);

    // The authorization text picks the form: a trojan server reads "trojan_config".
    const Config asTrojan = Config::fromJson("trojan://x@192.0.2.1:443", written);
    ASSERT_TRUE(asTrojan.linkModel.has_value());
    EXPECT_EQ(asTrojan.linkModel->protocolType, v2ray::Protocol::trojan);

    // The rest of the map stays intact, yet an empty stored form leaves no link model. An
    // authorization that is a JSON object rather than text does the same, even with a valid
    // "vless_config" in the map.
    Json emptyForm = written;
    emptyForm["vless_config"] = "";
    EXPECT_FALSE(Config::fromJson(kRealityVless, emptyForm).linkModel.has_value());
    EXPECT_FALSE(Config::fromJson(Json::object(), written).linkModel.has_value());
}

TEST(Config, PlainKeysSniAndTheWholeMapSections)
{
    // Plain keys are read directly. A value of the wrong type, such as a string where required_pfs
    // takes a bool, throws JsonTypeError instead of being converted.
    EXPECT_EQ(Config::fromJson("", Json::parse(R"({"sni":"own.example"})")).sni, "own.example");
    EXPECT_THROW(Config::fromJson("", Json::parse(R"({"required_pfs":"yes"})")), json::JsonTypeError);

    // The section readers take the whole map; their keys only mark them present.
    const Json map = Json::parse(R"({"endpoint":"e.example","wwConfig":true,"singboxCoreConfig":1,
        "outbounds":[{"type":"direct","tag":"direct"}],"singPluginConfig":{"type":"naive"}})");
    // A single flat map feeds all three section readers. The ww reader takes "endpoint" from the
    // top level, and the sing-box reader takes the top-level "outbounds". With no top-level
    // "type", the plug-in reader falls back to the object under "singPluginConfig".
    const Config config = Config::fromJson("", map);
    ASSERT_TRUE(config.wwConfig.has_value());
    EXPECT_EQ(config.wwConfig->endpoint, "e.example");
    ASSERT_TRUE(config.singboxCoreConfig.has_value());
    EXPECT_EQ(config.singboxCoreConfig->toJson({.forRunning = false})["outbounds"],
              Json::parse(R"([{"type":"direct","tag":"direct"}])"));
    ASSERT_NE(config.singPluginConfig, nullptr);
    EXPECT_EQ(config.singPluginConfig->outboundType, singbox::SingOutboundType::naive)
        << "no top-level type: the outbound nested under its key, as the writer puts it";

    // With a top-level "type" present, the plug-in reader still produces an outbound. The
    // round-trip case further down reads mieru from such a map.
    Json plugin = map;
    plugin["type"] = "mieru";
    const Config withPlugin = Config::fromJson("", plugin);
    ASSERT_NE(withPlugin.singPluginConfig, nullptr);
    // Copying a Config gives the plug-in a new object: the pointers differ while both write the
    // same JSON, so a change to the copy's plug-in does not reach the original.
    const Config copy = withPlugin;
    EXPECT_NE(copy.singPluginConfig.get(), withPlugin.singPluginConfig.get());
    EXPECT_EQ(copy.toJson(), withPlugin.toJson());

    // A routing that cannot be read leaves the link model and the Xray configuration empty.
    Json badRouting = vlessHolder().toJson();
    // A string where an object is expected. The map still holds the VLESS form from vlessHolder,
    // so the bad routing alone explains the empty result below.
    badRouting["routing"] = "rules";
    const Config noRouting = Config::fromJson(kRealityVless, badRouting);
    EXPECT_FALSE(noRouting.routing.has_value() || noRouting.linkModel.has_value()
                 || noRouting.v2rayCoreConfig.has_value());
}

// What the service sends, read, written and read again, is the record as first read.
TEST(Config, RoundTripsKeepTheRecordAsRead)
{
    // Each case pairs an authorization with a map, covering empty input, an OpenConnect pin, an
    // Xray link with routing, a sing-box section and a plug-in outbound.
    const struct {
        const char *name;
        Json authorization;
        Json map;
    } cases[] = {
        {"no settings at all", "", Json::object()},
        {"OpenConnect without a name", "u:p", Json::parse(R"({"serverCertKey":"pin-sha256:AA==","required_pfs":true})")},
        {"Xray link with routing", kRealityVless, vlessHolder().toJson()},
        {"Xray with a sing-box section in the map", kRealityVless,
         Json::parse(R"({"rule_id":"r","singboxCoreConfig":true,"outbounds":[{"type":"direct","tag":"direct"}],
                         "customOutbounds":"[{\"type\":\"vless\",\"tag\":\"proxy\"}]"})")},
        {"plug-in outbound in the map", "",
         Json::parse(R"({"singPluginConfig":true,"type":"mieru","tag":"mieru-out","server":"192.0.2.5"})")},
    };
    // Read, write, read, write: both written maps must match. Between the two reads, sni, whether
    // the sing-box core and the plug-in are present, and the proxy-outbound check must also agree,
    // so toJson has to keep everything fromJson needs to rebuild them.
    for (const auto &c : cases) {
        const Config read = Config::fromJson(c.authorization, c.map);
        const Json written = read.toJson();
        const Config again = Config::fromJson(c.authorization, written);
        EXPECT_EQ(again.toJson(), written) << c.name;
        EXPECT_EQ(again.sni, read.sni) << c.name;
        EXPECT_EQ(again.singboxCoreConfig.has_value(), read.singboxCoreConfig.has_value()) << c.name;
        EXPECT_EQ(again.singPluginConfig != nullptr, read.singPluginConfig != nullptr) << c.name;
        EXPECT_EQ(ConfigExts::isConfigHaveProxyOutbound(again), ConfigExts::isConfigHaveProxyOutbound(read)) << c.name;
        EXPECT_EQ(Config::fromJson(c.authorization, again.toJson()).toJson(), written) << c.name << ": a second time";
    }
    // A map without "sni" leaves it nullopt, and the writer does not fill in a value.
    EXPECT_FALSE(Config::fromJson("", Json::object()).sni.has_value()) << "no name is made up on reading";
    // In cases[3] the top-level outbounds hold only "direct", but the customOutbounds text holds a
    // vless outbound tagged "proxy", so the check finds it there.
    const Config sectioned = Config::fromJson(kRealityVless, cases[3].map);
    ASSERT_TRUE(sectioned.singboxCoreConfig.has_value());
    EXPECT_TRUE(ConfigExts::isConfigHaveProxyOutbound(sectioned));
    // cases[4] has a top-level "type" of "mieru", and that is the outbound type the plug-in gets.
    const Config plugin = Config::fromJson("", cases[4].map);
    ASSERT_NE(plugin.singPluginConfig, nullptr);
    EXPECT_EQ(plugin.singPluginConfig->outboundType, singbox::SingOutboundType::mieru);
}

// The check parses the customOutbounds text, which may be an array of outbounds or an object whose
// "outbounds" is an array, and looks for an element tagged exactly "proxy". For example,
// [{"tag":"Proxy"},"proxy"] fails: the first tag differs in case and the second element is not an
// object. Unparsable text, a bare string, or "outbounds" as an object also give false.
TEST(ConfigExts, ProxyOutboundInTheCustomText)
{
    const auto withSingBoxText = [](const char *text) {
        Config config;
        config.singboxCoreConfig.emplace();
        config.singboxCoreConfig->customOutbounds = text;
        return ConfigExts::isConfigHaveProxyOutbound(config);
    };
    EXPECT_TRUE(withSingBoxText(R"([{"type":"direct","tag":"direct"},{"type":"vless","tag":"proxy"}])"));
    EXPECT_TRUE(withSingBoxText(R"({"outbounds":[{"tag":"proxy"}]})"));
    EXPECT_FALSE(withSingBoxText(R"({"outbounds":{"tag":"proxy"}})"));
    EXPECT_FALSE(withSingBoxText(R"([{"tag":"Proxy"},"proxy"])"));
    EXPECT_FALSE(withSingBoxText("{broken"));
    EXPECT_FALSE(withSingBoxText(R"("proxy")"));

    // A config built from a share link has no custom text, so the check is false. Putting a
    // "proxy" entry into the Xray core's customOutbounds makes it true, so the Xray core's text is
    // read as well as the sing-box core's.
    EXPECT_FALSE(ConfigExts::isConfigHaveProxyOutbound(vlessHolder())) << "built from a share link: no custom text";
    Config xray = vlessHolder();
    xray.v2rayCoreConfig->customOutbounds = R"([{"tag":"proxy","protocol":"vless"}])";
    EXPECT_TRUE(ConfigExts::isConfigHaveProxyOutbound(xray));
}
