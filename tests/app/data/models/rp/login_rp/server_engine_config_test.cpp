/*
 * Tests how VpnService::fromJson builds each server's engine configuration from its protocol_type
 * and authorization_string. An Xray link gets a link model and a wrapped core configuration. An
 * Xray configuration object is wrapped together with the server's own routing. Plug-in and
 * sing-box protocols get a sing-box layout, and ww servers get their own section. Several tests
 * check that servers read together hold one default layout, DNS section or route until one of them
 * changes its own, and that copies and deepCopy stand apart; the last test sends a whole dashboard
 * through SharedStore and checks each protocol family again on the cached copy.
 */
#include "data/models/rp/login_rp/login_rp.h"

#include "data/models/rp/login_rp/config_extensions.h"
#include "data/models/rp/login_rp/dashboard_reader.h"
#include "data/datastores/local/singletons.h"
#include "app/data/models/rp/login_rp/dashboard_fixture.h"

#include "app/core/plugin_port/v2ray/v2ray_engine_check.h"
#include "support/settings_store_fixture.h"

using namespace velmorant;
using json::Json;

namespace {

const std::string kUuid = "27848739-7e62-4138-9fd3-098a63964b6b";
const std::string kTlsVless = "vless://" + kUuid + "@192.0.2.1:443?security=tls&sni=a.test#r";
// A vmess link in base64 form; the tests only check that it yields a vmess link model and a core
// configuration.
const std::string kVmess =
    "vmess://"
    "eyJ2IjoiMiIsInBzIjoieCIsImFkZCI6IjE5Mi4wLjIuMiIsInBvcnQiOjQ0MywiaWQiOiIyNzg0ODczOS03ZTYyLTQxMzgtOWZkMy0wOThhNjM5"
    "NjRiNmIiLCJhaWQiOjAsInNjeSI6ImF1dG8iLCJuZXQiOiJ3cyIsInR5cGUiOiJub25lIiwiaG9zdCI6InYudGVzdCIsInBhdGgiOiIvdiIsInRs"
    "cyI6InRscyIsInNuaSI6InMudGVzdCIsImFscG4iOiJoMiUyQ2h0dHAlMkYxLjEifQ==";

// Builds a minimal server record with fixed id "s" and name "n". The keys in extra are copied in
// last, so they overwrite these defaults or add new ones, such as a "config" section.
Json server(const char *protocol, Json authorization, Json extra = Json::object())
{
    Json s = {{"id", "s"}, {"name", "n"}, {"protocol_type", protocol}, {"authorization_string", std::move(authorization)}};
    for (auto it = extra.begin(); it != extra.end(); ++it)
        s[it.key()] = it.value();
    return s;
}

// Used as the authorization of both mieru and naive servers; the ready-to-apply case compares
// customOutbounds with its dump.
const Json kNaive = {{"listen", "socks://127.0.0.1:1080"}, {"proxy", "https://n:pw@naive.example.test:443"}};

// The settings store backs the DNS preset the sing-box layout reads.
class EngineConfigTest : public velmorant::testing::SettingsStoreTest {
protected:
    // The base set-up runs before open(), so the store exists when it is opened. The global
    // empty-username flag is cleared so that server names keep their colons.
    void SetUp() override
    {
        SettingsStoreTest::SetUp();
        open();
        hasEmptyUsername() = false;
    }
};

} // namespace

TEST_F(EngineConfigTest, XrayLinksGetAConfigurationAndTheirLinkModel)
{
    // A vmess link must give both forms: the parsed link model and the core configuration wrapped
    // from it.
    const VpnService vmess = VpnService::fromJson(server("v2ray_protocol", kVmess));
    ASSERT_TRUE(vmess.config.v2rayCoreConfig);
    ASSERT_TRUE(vmess.config.linkModel);
    EXPECT_EQ(vmess.config.linkModel->protocolType, v2ray::Protocol::vmess);

    // "ss" is no known prefix, "wireguard" is not an Xray link, and the broken vless link is
    // refused by its parser, so none of them gets either form.
    for (const char *link : {"ss://YWVzLTI1Ni1nY206cGE6c3M=@192.0.2.3:8388", "wireguard://x", "vless://broken"}) {
        const VpnService none = VpnService::fromJson(server("v2ray_protocol", link));
        EXPECT_FALSE(none.config.v2rayCoreConfig) << link;
        EXPECT_FALSE(none.config.linkModel) << link;
    }
    // "https" begins with "http", and that prefix is tried before "socks", so the SOCKS and HTTP
    // parser reads this link and takes the host as the address.
    const VpnService https =
        VpnService::fromJson(server("v2ray_protocol", "https://192.0.2.1:8443?username=u&password=p"));
    ASSERT_TRUE(https.config.linkModel) << "\"http\" is tried before \"socks\"";
    EXPECT_EQ(https.config.linkModel->add, "192.0.2.1");
}

TEST_F(EngineConfigTest, XrayConfigurationObjectIsWrappedAndTheServersRoutingWins)
{
    const Json routing = {{"domainStrategy", "IPIfNonMatch"},
                          {"rules", {{{"type", "field"}, {"outboundTag", "direct"}, {"port", "53"}}}}};
    // An object in place of a link string is taken as the server's own outbounds, and the routing
    // in its config section is kept beside them.
    const VpnService custom = VpnService::fromJson(
        server("v2ray_protocol", {{"protocol", "freedom"}, {"tag", "proxy"}}, {{"config", {{"routing", routing}}}}));
    ASSERT_TRUE(custom.config.v2rayCoreConfig);
    EXPECT_TRUE(custom.config.v2rayCoreConfig->customOutbounds);
    ASSERT_TRUE(custom.config.v2rayCoreConfig->routing);
    // Both sides go through V2Routing, so the test compares the routing as that type writes it,
    // not the raw JSON given.
    EXPECT_EQ(custom.config.v2rayCoreConfig->routing->toJson(), v2ray::V2Routing::fromJson(routing).toJson());
    // Without a link there is nothing to parse, so no link model is built.
    EXPECT_FALSE(custom.config.linkModel);
}

TEST_F(EngineConfigTest, StoredLinkFormIsTakenBeforeTheLinkIsParsedAgain)
{
    const VpnService first = VpnService::fromJson(server("v2ray_protocol", kTlsVless));
    ASSERT_TRUE(first.config.linkModel);
    EXPECT_EQ(first.config.linkModel->sni, "a.test");
    // toJson writes the link model under config.vless_config. Changing the sni there and reading
    // the record again shows that the stored form is used, not a new parse of
    // authorization_string.
    Json written = first.toJson();
    written["config"]["vless_config"]["sni"] = "stored.test";
    const VpnService again = VpnService::fromJson(written);
    ASSERT_TRUE(again.config.linkModel);
    EXPECT_EQ(again.config.linkModel->sni, "stored.test") << "the stored form, not the link";
    EXPECT_TRUE(again.config.v2rayCoreConfig);

    // A copy has its own, freshly built holder: the same link model and configuration.
    const VpnService copy = first.deepCopy();
    // The two link models are compared through their written VLESS form, and the configurations
    // through their dumped JSON.
    EXPECT_EQ(copy.config.linkModel->toJsonVless(), first.config.linkModel->toJsonVless());
    EXPECT_EQ(copy.config.v2rayCoreConfig->toJson(false).dump(), first.config.v2rayCoreConfig->toJson(false).dump());
    // The config's sni comes only from the server's settings, and this server has none.
    EXPECT_FALSE(copy.config.sni.has_value()) << "a server without settings has no name, copied or not";
}

// The copies of the delay test and the fastest-server search are the server as read.
TEST_F(EngineConfigTest, ACopyOfAnXrayServerKeepsItsSingBoxSection)
{
    // customOutbounds is held as a JSON string holding one outbound tagged "proxy", next to a
    // separate outbounds list.
    const Json section = Json::parse(R"({"singboxCoreConfig":true,"outbounds":[{"type":"direct","tag":"direct"}],
        "customOutbounds":"[{\"type\":\"vless\",\"tag\":\"proxy\"}]"})");
    const VpnService original = VpnService::fromJson(server("v2ray_protocol", kTlsVless, {{"config", section}}));
    ASSERT_TRUE(original.config.singboxCoreConfig);
    ASSERT_TRUE(ConfigExts::isConfigHaveProxyOutbound(original.config));
    const VpnService copy = original.deepCopy();
    ASSERT_TRUE(copy.config.singboxCoreConfig);
    // A copy must still have the proxy outbound that the original had.
    EXPECT_TRUE(ConfigExts::isConfigHaveProxyOutbound(copy.config)) << "the copy starts Xray the same way";
    EXPECT_EQ(copy.toJson(), original.toJson());
    // A copy of the copy still writes the same record.
    EXPECT_EQ(copy.deepCopy().toJson(), original.toJson());
}

// The plug-in servers of one read hold one default layout until one changes its own.
TEST_F(EngineConfigTest, PluginServersOfOneReadShareTheLayoutUntilChanged)
{
    // Three plug-in servers of one country, read in one call.
    const Json country = {{"id", "c"},
                          {"servers", Json::array({server("mieru_protocol", kNaive), server("naive_protocol", kNaive),
                                                   server("mieru_protocol", kNaive)})}};
    CountryServices read = CountryServices::fromJson(country);
    ASSERT_EQ(read.servers->size(), 3u);
    VpnService &a = (*read.servers)[0];
    VpnService &b = (*read.servers)[1];
    const VpnService &c = (*read.servers)[2];
    // The layout of the third server is taken before anything is changed, to check afterwards that
    // the changes to the first two did not reach it.
    const std::string layout = c.config.singboxCoreConfig->toJson({.forRunning = false}).dump();
    // The first two servers hold one layout object as read.
    EXPECT_TRUE(a.config.singboxCoreConfig.sharesWith(b.config.singboxCoreConfig));
    const VpnService alone = VpnService::fromJson(server("mieru_protocol", kNaive));
    EXPECT_EQ(alone.config.singboxCoreConfig->toJson({.forRunning = false}).dump(), layout) << "as built alone";

    // Each change below is made through one server only. The checks after it expect the other
    // servers, and the copy taken before the inbounds change, to keep their own values.
    a.config.singboxCoreConfig->dns.reset();
    b.config.singboxCoreConfig->route->final = "direct";
    const VpnService copyOfB = b;
    b.config.singboxCoreConfig->inbounds->clear();
    EXPECT_FALSE(a.config.singboxCoreConfig->dns);
    // "proxy" is the value the default layout gives route.final.
    EXPECT_TRUE(a.config.singboxCoreConfig->route->final == "proxy");
    EXPECT_TRUE(b.config.singboxCoreConfig->dns);
    EXPECT_TRUE(copyOfB.config.singboxCoreConfig->route->final == "direct");
    EXPECT_FALSE(copyOfB.config.singboxCoreConfig->inbounds->empty()) << "a copy is its own";
    EXPECT_EQ(c.config.singboxCoreConfig->toJson({.forRunning = false}).dump(), layout);
}

// The sing-box servers given as outbounds hold one DNS section and route,
// whether read at once or a few servers a call; a change is the server's own.
TEST_F(EngineConfigTest, SingBoxServersOfOneReadShareTheDefaultDnsAndRouteUntilChanged)
{
    // Each server's outbounds differ by override_port, so only the default DNS section and route
    // can be shared.
    const auto outbounds = [](int i) {
        return Json::array({Json{{"type", "direct"}, {"tag", "proxy"}, {"override_port", 1000 + i}}});
    };
    Json servers = Json::array();
    for (int i = 0; i < 6; ++i)
        servers.push_back(server("singbox_protocol", outbounds(i)));
    const Json dashboard = {
        {"Services",
         Json::array({Json{{"id", "g"}, {"countries", Json::array({Json{{"id", "c"}, {"servers", servers}}})}}})}};
    // Built alone from the same outbounds as the sixth server, for comparing with the layout read
    // in a list.
    const VpnService alone = VpnService::fromJson(server("singbox_protocol", outbounds(5)));
    const std::string built = alone.config.singboxCoreConfig->toJson({.forRunning = false}).dump();

    Data whole = Data::fromJson(dashboard);
    DashboardReader reader(dashboard, {});
    // step(2) is called until it returns true; the comment above the test says such a read takes a
    // few servers a call, so the six servers need several calls.
    while (!reader.step(2)) {
    }
    Data inSteps = reader.take();
    // The whole read and the stepwise read must behave the same: shared sections, the same layout
    // as built alone, and changes that stay with one server.
    for (Data *data : {&whole, &inSteps}) {
        std::vector<VpnService> &read = *(*(*data->services)[0].countries)[0].servers;
        ASSERT_EQ(read.size(), 6u);
        const auto &first = read[0].config.singboxCoreConfig;
        const auto &last = read[5].config.singboxCoreConfig;
        // The first and last servers fall in different steps, so the sharing must reach across
        // calls to step.
        EXPECT_TRUE(first->dns.sharesWith(last->dns)) << "read in steps of two: shared across the steps too";
        EXPECT_TRUE(first->route.sharesWith(last->route));
        EXPECT_EQ(last->toJson({.forRunning = false}).dump(), built) << "as built alone";

        read[0].config.singboxCoreConfig->route->final = "direct";
        read[1].config.singboxCoreConfig->dns->rules->clear();
        EXPECT_EQ(read[0].config.singboxCoreConfig->route->final, "direct");
        EXPECT_TRUE(read[1].config.singboxCoreConfig->dns->rules->empty());
        // Server 5 was not changed, so its layout must still match the one built alone.
        EXPECT_EQ(read[5].config.singboxCoreConfig->toJson({.forRunning = false}).dump(), built)
            << "the others keep theirs";
    }
}

TEST_F(EngineConfigTest, SingBoxFamilyByAuthorizationShapeAndReadiness)
{
    // A naive server that is not ready to apply gets the default plug-in layout, with one inbound
    // and a plug-in configuration.
    const VpnService plugin = VpnService::fromJson(server("naive_protocol", kNaive));
    ASSERT_TRUE(plugin.config.singboxCoreConfig);
    EXPECT_FALSE(plugin.config.singboxCoreConfig->customOutbounds) << "the default plug-in layout";
    ASSERT_TRUE(plugin.config.singboxCoreConfig->inbounds);
    EXPECT_EQ(plugin.config.singboxCoreConfig->inbounds->size(), 1u) << "the plug-in's direct inbound";
    EXPECT_TRUE(plugin.config.singPluginConfig);

    // Once ready to apply, the authorization is taken whole as customOutbounds, with no inbounds
    // and no plug-in configuration.
    const VpnService ready = VpnService::fromJson(server("naive_protocol", kNaive, {{"is_ready_to_apply", 1}}));
    ASSERT_TRUE(ready.config.singboxCoreConfig);
    EXPECT_EQ(ready.config.singboxCoreConfig->customOutbounds, kNaive.dump());
    EXPECT_FALSE(ready.config.singboxCoreConfig->inbounds);
    EXPECT_FALSE(ready.config.singPluginConfig);

    // A sing-box server given a list of outbounds keeps the list as customOutbounds inside the
    // default layout, DNS section included.
    const Json outbounds = {{{"type", "direct"}, {"tag", "proxy"}}};
    const VpnService list = VpnService::fromJson(server("singbox_protocol", outbounds));
    ASSERT_TRUE(list.config.singboxCoreConfig);
    EXPECT_EQ(list.config.singboxCoreConfig->customOutbounds, outbounds.dump());
    EXPECT_TRUE(list.config.singboxCoreConfig->dns) << "not ready: the default layout around the outbounds";

    // A ww server gets only its own configuration, read from the authorization object, and no user
    // name.
    const VpnService ww = VpnService::fromJson(server("ww_protocol", {{"endpoint", "192.0.2.10"}, {"port", 2408}}));
    ASSERT_TRUE(ww.config.wwConfig);
    EXPECT_EQ(ww.config.wwConfig->endpoint, "192.0.2.10");
    EXPECT_FALSE(ww.config.singboxCoreConfig);
    EXPECT_FALSE(ww.username);
}

TEST_F(EngineConfigTest, EveryServerOfTheDashboardKeepsItsEngineConfigurationThroughTheCache)
{
    // Reads the whole dashboard fixture, which holds servers of each protocol family.
    const Data data = Data::fromJson(Json::parse(velmorant::testing::dashboardFixture()));
    LoginRp rp;
    rp.data = data;
    // The dashboard is stored and read back, and the loop below checks both the data as read and
    // the cached copy in the same way.
    SharedStore::setDashboard(rp);
    const auto cached = SharedStore::getDashboard();
    ASSERT_TRUE(cached && cached->data);
    for (const Data *d : {&data, &*cached->data}) {
        for (const Protocols &group : *d->services) {
            for (const CountryServices &country : group.countries.value_or(std::vector<CountryServices>{})) {
                for (const VpnService &s : country.servers.value_or(std::vector<VpnService>{})) {
                    const std::string id = s.id.value_or("?");
                    const Config &c = s.config;
                    switch (s.protocolType.value_or(ProtocolType::unknown)) {
                    case ProtocolType::v2ray_protocol:
                        // The fixture server with this id has a link whose prefix no parser knows,
                        // so it gets no configuration.
                        if (id == "x-unknown-prefix") {
                            EXPECT_FALSE(c.v2rayCoreConfig) << id;
                        } else {
                            ASSERT_TRUE(c.v2rayCoreConfig) << id;
                            // Only the server with the id "x-custom" lacks a link model, because
                            // it is given a configuration object rather than a link.
                            EXPECT_EQ(c.linkModel.has_value(), id != "x-custom") << id;
                            // The engine check runs only on the data as read and only for servers
                            // built from a link.
                            if (c.linkModel && d == &data)
                                EXPECT_ENGINE_ACCEPTS(c.v2rayCoreConfig->toJson(true));
                        }
                        break;
                    case ProtocolType::openconnect_protocol:
                        // The fixture's OpenConnect password contains a colon, so the split at the
                        // first colon must keep the rest whole, in the cache too.
                        EXPECT_EQ(s.password, "s3cr:et") << id;
                        EXPECT_EQ(c.serverCertKey, "pin-sha256:AAAA") << id;
                        break;
                    case ProtocolType::ww_protocol:
                        EXPECT_TRUE(c.wwConfig) << id;
                        break;
                    case ProtocolType::unknown:
                        EXPECT_FALSE(c.v2rayCoreConfig || c.singboxCoreConfig || c.wwConfig) << id;
                        break;
                    // Each other protocol belongs to the sing-box family. Only the mieru and naive
                    // servers also carry a plug-in configuration.
                    default:
                        EXPECT_TRUE(c.singboxCoreConfig) << id;
                        EXPECT_EQ(static_cast<bool>(c.singPluginConfig),
                                  s.protocolType == ProtocolType::mieru_protocol
                                      || s.protocolType == ProtocolType::naive_protocol)
                            << id;
                    }
                }
            }
        }
    }
    // The first server of the fixture carries a rule id and an sni in its settings.
    const VpnService &vless = data.services->at(0).countries->at(0).servers->at(0);
    EXPECT_EQ(vless.config.ruleId, "r-1");
    EXPECT_EQ(vless.config.sni, "front.test");
}
