/*
 * Tests the layouts SingConfigStyle builds: the client configuration with and without the plugin,
 * configurations built around given outbounds by mainSingConfig2, and the Xray DNS companion. It
 * also tests the inbounds the client adds and how the remote DNS server follows the chosen preset
 * and the child-protection switch. Expectations compare stored forms, which leave out the injected
 * domain rules, against literal layouts rewritten through Json parse and dump. ChildProtection
 * sets the process-wide switch for one scope and restores it, because several builds read the
 * switch when they run.
 */
#include "core/plugin_port/sing_box/sing_config_style.h"
#include "core/plugin_port/v2ray/v2_config_injector.h"
#include "data/datastores/local/singletons.h"

#include "support/settings_store_fixture.h"

#include <gtest/gtest.h>

#include <regex>

using namespace velmorant::singbox;

namespace {

// The DNS section both client layouts share as written with child protection on. The remote and
// direct servers name dns-resolver as their address_resolver, and a block server answers with a
// fixed rcode.
const char *dnsSection =
    R"({"servers":[{"tag":"dns-remote","address":"tcp://1.1.1.3","address_resolver":"dns-resolver","strategy":"prefer_ipv4","detour":"proxy"},)"
    R"({"tag":"dns-direct","address":"tcp://8.8.8.8","address_resolver":"dns-resolver","strategy":"prefer_ipv4","detour":"direct"},)"
    R"({"tag":"dns-resolver","address":"tcp://8.8.8.8","detour":"direct"},{"tag":"dns-block","address":"rcode://success"}],)"
    R"("rules":[{"outbound":"any","server":"dns-resolver"},{"outbound":"direct","server":"dns-direct","rewrite_ttl":20},)"
    R"({"outbound":"any","server":"dns-direct","rewrite_ttl":20},{"domain":["connectivitycheck.gstatic.com"],"server":"dns-remote"},)"
    R"({"process_path":["/usr/libexec/rosetta/oahd"],"server":"dns-direct"}],"independent_cache":false})";

// The route rules are split in two, so the plugin layout can insert its mapping inbound's direct
// rule between the head and the tail.
const char *routeRulesHead = R"({"rules":[{"port":[53],"outbound":"dns-out"},{"port":[53],"outbound":"proxy"},)"
                             R"({"inbound":["dns-in"],"outbound":"dns-out"},)";
const char *routeRulesTail =
    R"({"port":[53],"process_name":["xray","mieru","naive","xray.exe","tun2socks","tun2socks.exe","mieru.exe","naive.exe"],"outbound":"dns-out"},)"
    R"({"process_name":["xray","mieru","naive","tun2socks","tun2socks.exe","xray.exe","mieru.exe","naive.exe"],"outbound":"direct"}],)"
    R"("final":"proxy","auto_detect_interface":true})";

// The stored form is the layout itself: the user's domain rules are added
// only when a configuration is written for running.
std::string layout(const std::string &text)
{
    // Rewrites a literal layout in the compact form that dump produces, so it compares as text
    // with a written configuration.
    return Json::parse(text).dump();
}

std::string stored(const SingBoxCoreConfig &config)
{
    // The stored form, without the injected domain rules.
    return config.toJson({.forRunning = false}).dump();
}

// Sets the account's child-protection switch for one scope.
class ChildProtection {
public:
    // Saves the current value before assigning the new one. isChildProtectionEnabled yields an
    // assignable reference to the process-wide switch.
    explicit ChildProtection(bool on) : m_before(velmorant::isChildProtectionEnabled())
    {
        velmorant::isChildProtectionEnabled() = on;
    }
    // Restores the saved value even when an expectation in the scope fails, so later tests see the
    // switch as it was.
    ~ChildProtection() { velmorant::isChildProtectionEnabled() = m_before; }

private:
    bool m_before;
};

} // namespace

TEST(SingConfigStyle, PluginLayout)
{
    const ChildProtection on(true);
    // Compared with the plain layout, the plugin layout adds the direct mapping inbound, a socks
    // proxy outbound to local port 10808, and a route rule sending that inbound direct.
    EXPECT_EQ(
        stored(SingConfigStyle::buildSingBoxConfig(true)),
        layout(std::string(R"({"dns":)") + dnsSection
               + R"(,"inbounds":[{"type":"direct","tag":"c-0-mapping-3","override_address":"","override_port":2013,)"
                 R"("listen":"127.0.0.1","listen_port":10803}],)"
                 R"("outbounds":[{"type":"socks","tag":"proxy","server":"127.0.0.1","server_port":10808},)"
                 R"({"type":"direct","tag":"direct"},{"type":"direct","tag":"bypass"},{"type":"dns","tag":"dns-out"}],)"
                 R"("route":)"
               + routeRulesHead + R"({"inbound":["c-0-mapping-3"],"outbound":"direct"},)" + routeRulesTail
               + R"(,"log":{"level":"info"}})"));
}

TEST(SingConfigStyle, LayoutWithoutPluginAndAroundGivenOutbounds)
{
    const ChildProtection on(true);
    const SingBoxCoreConfig plain = SingConfigStyle::buildSingBoxConfig(false);
    EXPECT_EQ(stored(plain), layout(std::string(R"({"dns":)") + dnsSection
                                    + R"(,"outbounds":[{"type":"direct","tag":"direct"},{"type":"direct","tag":"bypass"},)"
                                      R"({"type":"dns","tag":"dns-out"}],"route":)"
                                    + routeRulesHead + routeRulesTail + R"(,"log":{"level":"info"}})"));
    // Without the plugin, the inbounds list exists but is empty, which is why the stored form
    // omits it.
    EXPECT_TRUE(plain.inbounds->empty());

    const Json outbounds = Json::parse(R"([{"type":"vless","tag":"proxy"}])");
    // Given an outbound array and false as the second argument, mainSingConfig2 keeps the array as
    // customOutbounds text and leaves the typed list unset.
    const SingBoxCoreConfig around = mainSingConfig2(outbounds, false, false);
    EXPECT_EQ(around.customOutbounds, outbounds.dump());
    EXPECT_FALSE(around.outbounds.has_value());
    // Json("[]") is a JSON string, not an array, so its dump is the quoted text. The given value
    // is dumped as it stands, whatever its type.
    EXPECT_EQ(mainSingConfig2(Json("[]"), false, false).customOutbounds, R"("[]")");

    const Json whole = Json::parse(R"({"outbounds":[],"route":{}})");
    // With true as the second argument, the whole tree goes into customOutbounds, and the
    // full-config write returns it unchanged.
    const SingBoxCoreConfig full = mainSingConfig2(whole, true, false);
    EXPECT_EQ(stored(full), R"({"customOutbounds":"{\"outbounds\":[],\"route\":{}}","outbounds":null})");
    EXPECT_EQ(full.toJson({.isFullConfig = true}), whole);
}

using SingDnsResolver = velmorant::testing::SettingsStoreTest;

// The remote server asks the chosen preset's resolver; for "none" the account's
// child-protection switch decides, read anew at each build.
TEST_F(SingDnsResolver, FollowsThePresetAndTheChildProtectionSwitch)
{
    // The first server of the local DNS section, rebuilt at each call so it reflects the current
    // preset and switch.
    const auto remote = [] { return singDnsLocal().toJson()["servers"][0]; };
    {
        const ChildProtection off(false);
        EXPECT_EQ(remote()["address"], "tcp://8.8.8.8") << "before the settings store opens: no preset";
    }
    open();
    // Expected remote addresses by preset and switch. With preset 0 the address changes with the
    // switch, while presets 1 and 2 give the same address either way.
    const struct {
        const char *preset;
        bool childProtection;
        const char *address;
    } cases[] = {
        {"0", false, "tcp://8.8.8.8"}, {"0", true, "tcp://1.1.1.3"},  {"1", false, "tcp://1.1.1.1"},
        {"1", true, "tcp://1.1.1.1"},  {"2", false, "tcp://1.1.1.3"}, {"2", true, "tcp://1.1.1.3"},
    };
    for (const auto &c : cases) {
        // The preset is stored first, then the switch is set for this iteration only; each build
        // reads both anew.
        velmorant::SharedStore::setSelectedDns(QString::fromLatin1(c.preset));
        const ChildProtection flag(c.childProtection);
        EXPECT_EQ(remote()["tag"], "dns-remote");
        EXPECT_EQ(remote()["address"], c.address) << c.preset << " " << c.childProtection;
        // buildSingBoxConfig's DNS section must lead with the same address.
        EXPECT_EQ(SingConfigStyle::buildSingBoxConfig(false).dns->toJson()["servers"][0]["address"], c.address);
    }
}

TEST(SingConfigStyle, InboundsTheClientAdds)
{
    EXPECT_EQ(Json(getMixedInbound()).dump(),
              R"({"type":"mixed","tag":"mixed-in","set_system_proxy":true,"listen":"127.0.0.1","listen_port":2080,)"
              R"("sniff":true,"sniff_override_destination":false,"domain_strategy":"prefer_ipv4"})");

    // The tun inbound's expected text. The digits of the utun name and the
    // sniff_override_destination value are captured for the checks below.
    const std::regex tunWithPlugin(
        R"re(\{"type":"tun","tag":"tun-in","interface_name":"utun(\d+)","mtu":9000,"auto_route":true,"strict_route":true,)re"
        R"re("address":\["198.18.0.1/16","fd00::1/126"\],"endpoint_independent_nat":true,"sniff":true,"stack":"gvisor",)re"
        R"re("sniff_override_destination":(true|false)\})re");
    std::set<std::string> names;
    // Twenty builds alternate the plugin flag. The name number must stay at most 9999, and the
    // override must be false exactly when the plugin runs.
    for (int i = 0; i < 20; ++i) {
        const bool pluginRuns = i % 2 == 0;
        std::smatch match;
        const std::string tun = Json(getTunConfig(pluginRuns)).dump();
        ASSERT_TRUE(std::regex_match(tun, match, tunWithPlugin)) << tun;
        EXPECT_LE(std::stoi(match[1]), 9999);
        EXPECT_EQ(match[2], pluginRuns ? "false" : "true");
        names.insert(match[1]);
    }
    // More than one distinct name over twenty builds shows the name is drawn anew per build; the
    // same name every time fails this.
    EXPECT_GT(names.size(), 1u);
}

TEST(SingConfigStyle, CompanionOfXrayWithoutProxyOutbound)
{
    // The companion has a local DNS server and a socks proxy outbound to local port 10808. Its
    // route sends DNS traffic and the listed processes, sing-box included, direct.
    EXPECT_EQ(
        stored(SingConfigStyle::buildSingBoxForV2rayDns()),
        layout(
            R"({"dns":{"servers":[{"tag":"local","address":"local"}],"rules":[{"outbound":"any","server":"local"}]},)"
            R"("outbounds":[{"type":"socks","tag":"proxy","server":"127.0.0.1","server_port":10808},{"type":"direct","tag":"direct"}],)"
            R"("route":{"rules":[{"protocol":"dns","port":[53],"outbound":"direct"},{"process_name":["xray","mieru","naive",)"
            R"("tun2socks","tun2socks.exe","xray.exe","mieru.exe","naive.exe","sing-box.exe","sing-box"],"outbound":"direct"}],)"
            R"("final":"proxy","auto_detect_interface":true},"log":{"level":"info"}})"));
}
