#include "core/plugin_port/sing_box/plugin/mieru_config.h"
#include "core/plugin_port/sing_box/plugin/naive_config.h"
#include "core/plugin_port/sing_box/plugin/sing_plugin_outbound.h"
#include "core/plugin_port/wireguard_warp/ww_config.h"
#include "data/models/rp/login_rp/config_extensions.h"

#include <gtest/gtest.h>

#include <set>

using namespace velmorant;
using namespace velmorant::singbox;
using velmorant::json::JsonTypeError;

namespace {

Json mieruMap(const Json &bindings)
{
    Json map = Json::parse(R"({
        "activeProfile": "default",
        "profiles": [{
            "profileName": "default",
            "user": {"name": "u", "password": "p"},
            "multiplexing": {"level": "MULTIPLEXING_LOW"},
            "servers": [{"ipAddress": "203.0.113.7", "portBindings": []}]
        }],
        "rpcPort": 8964,
        "socks5Port": 1080,
        "loggingLevel": "INFO"
    })");
    map["profiles"][0]["servers"][0]["portBindings"] = bindings;
    return map;
}

std::optional<std::int64_t> portFor(const char *range)
{
    return SingPluginOutbound::customConfig(ProtocolType::mieru_protocol,
                                            mieruMap(Json::parse(std::string(R"([{"portRange":")") + range + R"("}])")))
        .port;
}

} // namespace

TEST(MieruPlugin, EnumerationsBecomeNumbersAndTheConversionIsStable)
{
    const SingPluginOutbound plugin = SingPluginOutbound::customConfig(
        ProtocolType::mieru_protocol, mieruMap(Json::parse(R"([{"port":2027,"protocol":"TCP"}])")));
    EXPECT_EQ(plugin.outboundType, SingOutboundType::mieru);
    EXPECT_EQ(plugin.host, "203.0.113.7");
    EXPECT_EQ(plugin.port, 2027);
    const Json expected =
        Json::parse(R"({"activeProfile":"default","socks5Port":1080,"rpcPort":8964,"loggingLevel":4,"profiles":[{)"
                    R"("profileName":"default","user":{"name":"u","password":"p"},"multiplexing":{"level":2},)"
                    R"("servers":[{"ipAddress":"203.0.113.7","portBindings":[{"port":2027,"protocol":2}]}]}]})");
    EXPECT_EQ(plugin.customConfig()->dump(), expected.dump());
    EXPECT_EQ(plugin.toJson().dump(), expected.dump());
    EXPECT_EQ(SingPluginOutbound::customConfig(ProtocolType::mieru_protocol, expected).customConfig()->dump(),
              expected.dump());

    // Unknown names stay as text, a binding without "protocol" has no such key.
    MieruPortBindings binding;
    binding.portRange = "1-2";
    EXPECT_EQ(binding.toJson().dump(), R"({"portRange":"1-2"})");
    binding.protocol = "QUIC";
    EXPECT_EQ(binding.toJson().dump(), R"({"portRange":"1-2","protocol":"QUIC"})");
    binding.protocol = true;
    EXPECT_THROW(binding.toJson(), JsonTypeError);
}

TEST(MieruPlugin, PortFromARangeLiesWithinIt)
{
    std::set<std::int64_t> seen;
    for (int i = 0; i < 300; ++i) {
        const auto port = portFor("2000-2010");
        ASSERT_TRUE(port.has_value());
        EXPECT_GE(*port, 2001);
        EXPECT_LE(*port, 2009);
        seen.insert(*port);
    }
    EXPECT_GT(seen.size(), 3u);
    EXPECT_EQ(portFor("2000-2001"), 2000);
    EXPECT_EQ(portFor("2000-2000"), 2000);
    EXPECT_FALSE(portFor("2010-2000").has_value());
    EXPECT_FALSE(portFor("2000").has_value());
    EXPECT_FALSE(portFor("a-b").has_value());
    // A range that cannot be used skips only its binding.
    EXPECT_EQ(SingPluginOutbound::customConfig(ProtocolType::mieru_protocol,
                                               mieruMap(Json::parse(R"([{"port":3000},{"portRange":"9-1"}])")))
                  .port,
              3000);
}

TEST(MieruPlugin, TheLastServerThatNamesAHostWins)
{
    Json map = mieruMap(Json::array());
    map["profiles"][0]["servers"] = Json::parse(R"([{"ipAddress":"203.0.113.7"},{"domainName":"m.example.com"},{}])");
    EXPECT_EQ(SingPluginOutbound::customConfig(ProtocolType::mieru_protocol, map).host, "m.example.com");
}

TEST(NaivePlugin, ProxyPointsAtTheLocalPortKeepingSchemeUserAndPassword)
{
    const Json map =
        Json::parse(R"({"listen":"socks://127.0.0.1:10808","proxy":"https://user:pa55@naive.example.com:443/path",)"
                    R"("insecure-concurrency":1,"log":""})");
    const SingPluginOutbound plugin = SingPluginOutbound::customConfig(ProtocolType::naive_protocol, map);
    EXPECT_EQ(plugin.outboundType, SingOutboundType::naive);
    EXPECT_EQ(plugin.host, "naive.example.com");
    EXPECT_EQ(plugin.port, 443);
    EXPECT_EQ(plugin.toJson().dump(),
              R"({"listen":"socks://127.0.0.1:10808","proxy":"https://user:pa55@naive.example.com:10803/",)"
              R"("insecure-concurrency":1,"log":""})");
}

TEST(PluginOutbound, AFailingConversionLeavesTheServiceMapAsItWas)
{
    const Json cases[] = {
        Json::parse(R"({"proxy":"https://naive.example.com:443"})"),
        Json::parse(R"({"proxy":"https://u:p@naive.example.com"})"),
        Json::parse(R"({"proxy":"https://u:p@naive.example.com:https/"})"),
        Json::parse(R"({"listen":"socks://127.0.0.1:10808"})"),
        Json::parse(R"({"proxy":1})"),
    };
    for (const Json &map : cases) {
        const SingPluginOutbound plugin = SingPluginOutbound::customConfig(ProtocolType::naive_protocol, map);
        EXPECT_EQ(plugin.customConfig()->dump(), map.dump());
        EXPECT_FALSE(plugin.outboundType.has_value()) << map.dump();
        EXPECT_TRUE(plugin.toJson().is_null());
    }
    const Json badMieru =
        Json::parse(R"({"profiles":[{"servers":[{"ipAddress":"203.0.113.7","portBindings":[{"port":"x"}]}]}]})");
    const SingPluginOutbound mieru = SingPluginOutbound::customConfig(ProtocolType::mieru_protocol, badMieru);
    EXPECT_EQ(mieru.customConfig()->dump(), badMieru.dump());
    EXPECT_FALSE(mieru.outboundType.has_value());

    const Json other = Json::parse(R"({"outbounds":[]})");
    const SingPluginOutbound singbox = SingPluginOutbound::customConfig(ProtocolType::singbox_protocol, other);
    EXPECT_EQ(singbox.customConfig()->dump(), other.dump());
    EXPECT_FALSE(singbox.host.has_value() || singbox.port.has_value() || singbox.outboundType.has_value());

    SingPluginOutbound claimed;
    claimed.outboundType = SingOutboundType::naive;
    EXPECT_THROW(claimed.toJson(), std::logic_error);
}

TEST(PluginOutbound, OutboundEntriesOfPluginTypesAreReadIntoTheirConfigurations)
{
    const auto naive = SingOutbound::fromJson(Json::parse(R"({"type":"naive","proxy":"https://u:p@h:1","listen":"l"})"));
    EXPECT_NE(dynamic_cast<NaiveConfig *>(naive.get()), nullptr);
    EXPECT_EQ(naive->toJson().dump(), R"({"listen":"l","proxy":"https://u:p@h:1"})");
    const auto mieru = SingOutbound::fromJson(Json::parse(R"({"tag":"m","type":"mieru","loggingLevel":"DEBUG"})"));
    EXPECT_EQ(mieru->toJson().dump(), R"({"type":"mieru","tag":"m","loggingLevel":5})");
}

TEST(WWConfig, WritesEveryKeyAndRecognisesAnEndpoint)
{
    EXPECT_EQ(
        WWConfig::fromJson(Json::parse(R"({"endpoint":"engage.example.com"})")).toJson().dump(),
        R"({"endpoint":"engage.example.com","port":null,"gool":null,"psiphon":null,"lan":null,"country":null,"licence":null})");
    const std::string full =
        R"({"endpoint":"162.159.192.1","port":"2408","gool":true,"psiphon":false,"lan":false,"country":"DE","licence":"x-y-z"})";
    EXPECT_EQ(WWConfig::fromJson(Json::parse(full)).toJson().dump(), full);
    EXPECT_EQ(WWConfig::fromJson(Json::parse(R"({"port":2408})")).port, "2408");

    EXPECT_TRUE(MapExts::isMapWWProtocol(Json::parse(R"({"endpoint":"e","lan":true})")));
    EXPECT_FALSE(MapExts::isMapWWProtocol(Json::parse(R"({"outbounds":[]})")));
    EXPECT_THROW(MapExts::isMapWWProtocol(Json::parse(R"({"endpoint":1})")), JsonTypeError);
    EXPECT_THROW(MapExts::isMapWWProtocol(Json::array()), JsonTypeError);
}
