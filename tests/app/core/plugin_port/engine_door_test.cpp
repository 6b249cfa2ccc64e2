// Every piece of the service's data that a start writes reaches the engine
// through the filter: each path below carries a value the filter drops, and
// the value is gone from every text of the start.
#include "app/core/plugin_port/start_texts_cases.h"

#include "core/plugin_port/engine_config_filter.h"

#include <type_traits>

using namespace velmorant;
using namespace velmorant::testing::start_texts;
using EngineConfigFilter::StartText;

// The engines' texts are only made by the filter: not from a document, not
// from a text, not out of nothing.
static_assert(!std::is_constructible_v<StartText, json::Json>);
// A bare string or C string converts to no StartText either, and neither does nothing, so the
// compiler stops any code that tries to hand an engine raw text.
static_assert(!std::is_constructible_v<StartText, std::string>);
static_assert(!std::is_constructible_v<StartText, const char *>);
static_assert(!std::is_default_constructible_v<StartText>);
// The channels' start-text fields are typed StartText, so whatever a channel gives an engine must
// have come from the filter's makers. The sing-box plug-in's text is optional because a sing-box
// start may run no plug-in.
static_assert(std::is_same_v<decltype(V2rayChannel::StartTexts::xray), StartText>);
static_assert(std::is_same_v<decltype(V2rayChannel::StartTexts::companion), StartText>);
static_assert(std::is_same_v<decltype(SingBoxChannel::StartTexts::singBox), StartText>);
static_assert(std::is_same_v<decltype(SingBoxChannel::StartTexts::plugin), std::optional<StartText>>);

namespace door_test {

// Every server address here begins with 198.51.100., which the first test searches for to confirm
// that the server itself still reached a text.
const char *const kTrojanLink = "trojan://pw@198.51.100.6:443?security=tls&type=tcp#t";
// An Xray outbound list with a proxy and a "direct" outbound. The routing rule built below sends
// traffic to "direct", so this list matches it.
const char *const kXrayList = R"([{"protocol":"trojan","tag":"proxy","settings":{"servers":[
    {"address":"198.51.100.10","port":443,"password":"pw"}]}},{"protocol":"freedom","tag":"direct"}])";
// The sing-box counterpart of kXrayList, with the same two tags.
const char *const kSingList = R"([{"type":"trojan","tag":"proxy","server":"198.51.100.17","server_port":443,
    "password":"pw"},{"type":"direct","tag":"direct"}])";

// A routing or route whose one rule reads a file outside the engine folder.
Json xrayRouting(const char *marker)
{
    // The marker is placed inside the file path of the rule's domain list. For example,
    // "hostile-link-routing" gives "ext:../outside/hostile-link-routing.dat:x". Finding the marker
    // anywhere in a text therefore means the rule got through.
    return Json::parse(R"({"domainStrategy":"AsIs","rules":[{"type":"field","outboundTag":"direct","domain":
        ["full:a.example","ext:../outside/)"
                       + std::string(marker) + R"(.dat:x"]}]})");
}
Json singRuleSet(const char *marker)
{
    // A local binary rule set tagged "h", read from /etc/<marker>.srs. For example,
    // "hostile-sing-whole" gives "/etc/hostile-sing-whole.srs".
    return Json::parse(R"({"type":"local","tag":"h","format":"binary","path":"/etc/)" + std::string(marker) + R"(.srs"})");
}

// One way a value from the service can reach an engine. The value named by the marker must be
// missing from every resulting text. Globals default to none.
struct PathRow {
    const char *path;
    const char *marker; // what must not be in any text
    Json entry;         // the server as the service writes it
    Globals globals{};
    // Runs on the parsed service before its texts are made. It plants values in records that the
    // entry's JSON does not fill.
    void (*tweak)(VpnService &) = nullptr; // records the service's data reaches by other ways
};

// Account-wide Xray routing under id "h-1". A server selects it by putting "rule_id":"h-1" in its
// config. The sing-box half of Globals is left empty.
Globals xrayGlobal(const char *marker)
{
    Json routing = {{"id", "h-1"}, {"routing", xrayRouting(marker)}};
    return {GlobalV2rayServiceConfig::fromJson({{"id", "gv"}, {"global_routing", Json::array({routing})}}), std::nullopt};
}
// The same for sing-box. The route is harmless apart from its one rule set, which carries the
// marker.
Globals singGlobal(const char *marker)
{
    Json route = Json::parse(R"({"final":"proxy","rules":[{"outbound":"direct","domain_suffix":[".ir"]}]})");
    route["rule_set"] = Json::array({singRuleSet(marker)});
    Json entry = {{"id", "h-1"}, {"route", route}};
    return {std::nullopt, GlobalSingBoxServiceConfig::fromJson({{"id", "gs"}, {"global_routing", Json::array({entry})}})};
}

// Builds a service record the way the service writes it. Rows pass whole=true only when the
// authorization is a complete engine configuration, which sets is_ready_to_apply to 1. Links and
// outbound lists keep it at 0.
Json serverEntry(const char *protocol, Json authorization, Json config = Json::object(), bool whole = false)
{
    return {{"name", "h"},
            {"protocol_type", protocol},
            {"need_to_send_traffic_usage", 0},
            {"is_ready_to_apply", whole ? 1 : 0},
            {"config", std::move(config)},
            {"authorization_string", std::move(authorization)}};
}

// Builds the rows fresh on every call, so each mode in the test parses and tweaks its own copies.
// Each marker string occurs only inside the value the filter should drop.
std::vector<PathRow> pathRows()
{
    std::vector<PathRow> rows;
    {
        // A complete Xray configuration whose own routing carries the marker.
        Json whole = {{"outbounds", Json::parse(kXrayList)}, {"routing", xrayRouting("hostile-xray-whole")}};
        rows.push_back({"Xray whole configuration", "hostile-xray-whole", serverEntry("v2ray_protocol", whole, {}, true)});
    }
    {
        Json list = Json::parse(kXrayList);
        // An Xray outbound list whose first outbound asks TLS to write its key log to a marked
        // file.
        list[0]["streamSettings"] =
            Json::parse(R"({"security":"tls","tlsSettings":{"masterKeyLog":"/etc/hostile-xray-list.pem"}})");
        rows.push_back({"Xray outbound list", "hostile-xray-list", serverEntry("v2ray_protocol", list)});
    }
    // A link server whose config record adds a routing with the marker.
    rows.push_back({"Xray link server's routing", "hostile-link-routing",
                    serverEntry("v2ray_protocol", kTrojanLink, {{"routing", xrayRouting("hostile-link-routing")}})});
    rows.push_back(
        {"Xray outbound-list server's routing", "hostile-list-routing",
         serverEntry("v2ray_protocol", Json::parse(kXrayList), {{"routing", xrayRouting("hostile-list-routing")}})});
    // The DNS hosts table uses a marked file reference as its key. The tweak dereferences
    // v2rayCoreConfig, so this row relies on the link having parsed as an Xray service.
    rows.push_back(
        {"Xray record's DNS", "hostile-xray-dns", serverEntry("v2ray_protocol", kTrojanLink), {}, [](VpnService &s) {
             v2ray::Dns dns;
             dns.hosts = Json{{"ext:../outside/hostile-xray-dns.dat:x", "127.0.0.1"}};
             s.config.v2rayCoreConfig->dns = dns;
         }});
    // rule_id "h-1" pulls in the account's marked routing, once for a link server and once for an
    // outbound-list server.
    rows.push_back({"Xray account's global routing", "hostile-xray-global",
                    serverEntry("v2ray_protocol", kTrojanLink, {{"rule_id", "h-1"}}), xrayGlobal("hostile-xray-global")});
    rows.push_back({"Xray account's global routing, outbound list", "hostile-xray-global-list",
                    serverEntry("v2ray_protocol", Json::parse(kXrayList), {{"rule_id", "h-1"}}),
                    xrayGlobal("hostile-xray-global-list")});
    {
        // A complete sing-box configuration whose route loads the marked rule set.
        Json whole = {{"outbounds", Json::parse(kSingList)},
                      {"route", {{"final", "proxy"}, {"rule_set", {singRuleSet("hostile-sing-whole")}}}}};
        rows.push_back(
            {"sing-box whole configuration", "hostile-sing-whole", serverEntry("singbox_protocol", whole, {}, true)});
    }
    {
        Json list = Json::parse(kSingList);
        // Gives the proxy's TLS a key file with the marker in its path.
        list[0]["tls"] = {{"enabled", true}, {"key_path", "/etc/hostile-sing-list.pem"}};
        rows.push_back({"sing-box outbound list", "hostile-sing-list", serverEntry("singbox_protocol", list)});
    }
    rows.push_back({"sing-box record's route",
                    "hostile-sing-route",
                    serverEntry("singbox_protocol", Json::parse(kSingList)),
                    {},
                    [](VpnService &s) {
                        // Copies the route sing-box parsed, swaps its rule sets for the marked
                        // one, and writes the copy back.
                        singbox::SingRoute route = *s.config.singboxCoreConfig->route;
                        route.ruleSet = std::vector{singbox::SingRuleSet::fromJson(singRuleSet("hostile-sing-route"))};
                        s.config.singboxCoreConfig->route = route;
                    }});
    rows.push_back({"sing-box record's DNS",
                    "hostile-sing-dns",
                    serverEntry("singbox_protocol", Json::parse(kSingList)),
                    {},
                    [](VpnService &s) {
                        singbox::SingDns dns = *s.config.singboxCoreConfig->dns;
                        // Here the marker is a field name rather than a value, so the filter must
                        // drop unknown keys in DNS rules too.
                        Json rule = Json::parse(R"({"server":"dns-direct","hostile-sing-dns":["x"]})");
                        dns.rules->push_back(singbox::SingDnsRules::fromJson(rule));
                        s.config.singboxCoreConfig->dns = dns;
                    }});
    // Global route selected by "h-1". Only its rule set carries the marker.
    rows.push_back({"sing-box account's global route", "hostile-sing-global",
                    serverEntry("singbox_protocol", Json::parse(kSingList), {{"rule_id", "h-1"}}),
                    singGlobal("hostile-sing-global")});
    // The marker is the exact fragment "socks5ListenLAN":true. A text passes if it drops the key
    // or holds any other value for it.
    rows.push_back({"mieru plug-in", R"("socks5ListenLAN":true)",
                    serverEntry("mieru_protocol", Json::parse(R"({"activeProfile":"default","socks5ListenLAN":true,"profiles":[
            {"profileName":"default","user":{"name":"m","password":"pw"},
             "servers":[{"ipAddress":"198.51.100.18","portBindings":[{"port":2999,"protocol":"TCP"}]}]}]})"))});
    // The marker sits in naive's log path. The proxy host naive.example.net is what the presence
    // check finds for this row.
    rows.push_back({"naive plug-in", "hostile-naive",
                    serverEntry("naive_protocol", Json::parse(R"({"listen":"socks://127.0.0.1:1080",
                        "proxy":"https://n:pw@naive.example.net:443","log":"/etc/hostile-naive.log"})"))});
    return rows;
}

// The fixture whose choose, startTexts, kModes and accountGlobals the tests below use.
class EngineDoor : public StartTextsStore {};

} // namespace door_test

using namespace door_test;

TEST_F(EngineDoor, EveryPathOfTheServicesDataPassesTheFilter)
{
    // Only the first two modes are run. The port test calls them tunnel and proxy mode.
    for (const Mode &mode : {kModes[0], kModes[1]}) {
        choose(mode);
        for (const PathRow &row : pathRows()) {
            // Names the row and mode in each failure, for example "naive plug-in/" followed by the
            // mode's name.
            const std::string context = std::string(row.path) + "/" + mode.name;
            VpnService hostile = VpnService::fromJson(row.entry);
            // Rows without a tweak have a null pointer and skip this step.
            if (row.tweak)
                row.tweak(hostile);
            const std::vector<std::string> texts = startTexts(hostile, row.globals);
            // With no texts the marker checks below would pass vacuously, so an empty result fails
            // the row outright.
            ASSERT_FALSE(texts.empty()) << context;
            for (const std::string &text : texts) {
                // Every text is checked, including companion and plug-in texts, not only the main
                // engine's.
                EXPECT_EQ(text.find(row.marker), std::string::npos) << context << ": " << text;
            }
            // At least one text must still carry the server's address. This rules out a filter
            // that passes by dropping everything.
            EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [](const std::string &text) {
                return text.find("198.51.100.") != std::string::npos
                       || text.find("naive.example.net") != std::string::npos;
            })) << context;
        }
    }
}

// A section the engines read as a list, given in another form, refuses the start.
TEST_F(EngineDoor, ListsInAnotherFormRefuseTheStart)
{
    // A service entry in which one section the engines read as a list holds an object or a string
    // instead.
    struct Case {
        const char *name;
        Json entry;
    };
    // The first outbound of each list, used as a lone object or wrapped back into a one-element
    // list.
    const Json proxy = Json::parse(kXrayList)[0];
    const Json singProxy = Json::parse(kSingList)[0];
    // Each case keeps every other section well formed, so the refusal can only come from the one
    // misshapen section.
    const Case cases[] = {
        {"Xray outbounds as an object", serverEntry("v2ray_protocol", {{"outbounds", proxy}}, {}, true)},
        {"Xray inbounds as an object",
         serverEntry("v2ray_protocol", {{"outbounds", {proxy}}, {"inbounds", {{"protocol", "socks"}, {"port", 1080}}}},
                     {}, true)},
        {"Xray rules as a string",
         serverEntry("v2ray_protocol", {{"outbounds", {proxy}}, {"routing", {{"rules", "ext:../x.dat:x"}}}}, {}, true)},
        {"Xray DNS servers as a string",
         serverEntry("v2ray_protocol", {{"outbounds", {proxy}}, {"dns", {{"servers", "8.8.8.8"}}}}, {}, true)},
        {"sing-box outbounds as an object", serverEntry("singbox_protocol", {{"outbounds", singProxy}}, {}, true)},
        {"sing-box route rules as a string",
         serverEntry("singbox_protocol", {{"outbounds", {singProxy}}, {"route", {{"rules", "x"}}}}, {}, true)},
        {"sing-box rule sets as an object",
         serverEntry("singbox_protocol", {{"outbounds", {singProxy}}, {"route", {{"rule_set", singRuleSet("x")}}}}, {},
                     true)},
        {"sing-box DNS servers as an object",
         serverEntry("singbox_protocol", {{"outbounds", {singProxy}}, {"dns", {{"servers", {{"address", "local"}}}}}},
                     {}, true)},
        {"sing-box outbound list as an object", serverEntry("singbox_protocol", singProxy)},
        {"mieru profiles as an object",
         serverEntry("mieru_protocol", Json::parse(R"({"activeProfile":"default","profiles":{"profileName":"default",
            "servers":[{"ipAddress":"198.51.100.18","portBindings":[{"port":2999,"protocol":"TCP"}]}]}})"))},
    };
    // One mode is enough here, since the refusal comes from the shape of the data.
    choose(kModes[0]);
    for (const Case &c : cases) {
        VpnService server = VpnService::fromJson(c.entry);
        std::vector<std::string> texts;
        // texts is only assigned if startTexts returns. When the expected throw happens it stays
        // empty, and a wrongful start prints its first text.
        EXPECT_ANY_THROW(texts = startTexts(server)) << c.name << " started with " << (texts.empty() ? "" : texts[0]);
    }
    // The same at the filter's own makers, which take nothing else.
    EXPECT_THROW((void)EngineConfigFilter::xrayStart(Json::array()), EngineConfigFilter::RefusedConfiguration);
    EXPECT_THROW((void)EngineConfigFilter::singBoxStart({{"inbounds", "mixed"}}),
                 EngineConfigFilter::RefusedConfiguration);
    EXPECT_THROW((void)EngineConfigFilter::mieruStart({{"profiles", {{"profileName", "p"}}}}),
                 EngineConfigFilter::RefusedConfiguration);
    EXPECT_THROW((void)EngineConfigFilter::naiveStart("socks://0.0.0.0:1080"), EngineConfigFilter::RefusedConfiguration);
    // Null stands for an absent list.
    EXPECT_EQ(EngineConfigFilter::xrayStart({{"outbounds", nullptr}}).text(), R"({"outbounds":null})");
}

// Each text names the ports its engine will listen on, which the start checks
// free: every inbound (a port written as text too), Xray's statistics API,
// mieru's local ports, naive's "listen" (naive's own 1080 when it names none).
TEST_F(EngineDoor, EachTextNamesThePortsItsEngineListensOn)
{
    using Ports = std::vector<std::vector<int>>;
    // Finds the named server in kServers and makes its texts with the account's globals. An Xray
    // service yields the companion's ports and then Xray's. A sing-box service yields sing-box's
    // ports and then the plug-in's if there is one, so the order of lists matters to the
    // comparison. An unknown name records a failure and returns no lists.
    const auto portsOf = [](const char *name) {
        for (const Json &entry : Json::parse(kServers))
            if (entry["name"] == name) {
                VpnService server = VpnService::fromJson(entry);
                const Globals globals = accountGlobals();
                if (server.config.v2rayCoreConfig) {
                    const V2rayChannel::StartTexts texts = V2rayChannel::startTexts(server, globals.xray);
                    return Ports{texts.companion.ports(), texts.xray.ports()};
                }
                const SingBoxChannel::StartTexts texts = SingBoxChannel::startTexts(server, globals.singBox);
                Ports ports{texts.singBox.ports()};
                if (texts.plugin)
                    ports.push_back(texts.plugin->ports());
                return ports;
            }
        ADD_FAILURE() << "no server " << name;
        return Ports{};
    };
    // The ports Xray's text names for several of the listed servers. vless-ws has the same ports
    // without 8080.
    const std::vector<int> xrayOwn{8080, 10808, 10809, 10853};
    struct Case {
        const char *server;
        Ports tunnel;
        Ports proxy;
    };
    // Across these cases, proxy mode adds 2080 to the first text's ports. The sing-box-whole-bare
    // server has one text, with no ports in tunnel mode.
    const Case cases[] = {
        {"socks", {{}, xrayOwn}, {{2080}, xrayOwn}},
        {"xray-outbounds", {{10803}, xrayOwn}, {{2080, 10803}, xrayOwn}},
        {"vless-ws", {{}, {10808, 10809, 10853}}, {{2080}, {10808, 10809, 10853}}},
        // Its own mixed inbound elsewhere: the client's, where the system proxy points.
        {"sing-box-whole-bare", {{}}, {{2080}}},
        {"mieru", {{10803}, {10808}}, {{2080, 10803}, {10808}}},
        {"naive", {{10803}, {10808}}, {{2080, 10803}, {10808}}},
    };
    for (const Case &c : cases) {
        choose(kModes[0]);
        EXPECT_EQ(portsOf(c.server), c.tunnel) << c.server << " in tunnel mode";
        choose(kModes[1]);
        EXPECT_EQ(portsOf(c.server), c.proxy) << c.server << " in proxy mode";
    }

    using namespace EngineConfigFilter;
    // Ports are read whether written as text or as a number, and a port named twice appears once.
    // Here "10809" and 10808 twice give 10808 and 10809. 8080 is added only by the statistics API,
    // and the list comes back sorted.
    Json xray = Json::parse(R"({"inbounds":[{"protocol":"socks","port":"10809"},{"protocol":"http","port":10808},
        {"protocol":"socks","port":10808,"tag":"twice"}],"outbounds":[{"protocol":"freedom"}]})");
    xray["api"] = V2ConfigInjector::statsApi().toJson();
    EXPECT_EQ(xrayStart(xray).ports(), (std::vector<int>{8080, 10808, 10809}));
    // The direct inbound gives 10803 and the mixed inbound 2080. The tun inbound has no listen
    // port and adds nothing, giving {2080, 10803}.
    EXPECT_EQ(singBoxStart(Json::parse(R"({"inbounds":[{"type":"direct","listen_port":10803},
        {"type":"mixed","listen_port":2080},{"type":"tun","interface_name":"utun3"}]})"))
                  .ports(),
              (std::vector<int>{2080, 10803}));
    // mieru's SOCKS, HTTP (written as text) and RPC ports, returned sorted.
    EXPECT_EQ(
        mieruStart(Json::parse(R"({"socks5Port":10808,"httpProxyPort":"10809","rpcPort":8964,"profiles":[]})")).ports(),
        (std::vector<int>{8964, 10808, 10809}));
    // naive listens at the client's own port, whatever the service says.
    for (const Json &listen : {Json("socks://127.0.0.1:10808"), Json("http://user:p@ss@[::]:8080"), Json(nullptr)}) {
        // The three values are a SOCKS address at 10808, an HTTP address at [::]:8080 with
        // credentials, and no listen at all. All of them yield 10808, never 8080.
        Json config = {{"proxy", "https://u:p@h.example:443"}};
        if (!listen.is_null())
            config["listen"] = listen;
        EXPECT_EQ(naiveStart(config).ports(), std::vector<int>{10808}) << listen;
    }
}

// The ports a text's engine takes SOCKS at, and those on this machine it
// hands traffic to, read from the finished text; a start whose engines would
// hand traffic to a port none of them listens on (from 1024 up, where any
// account may listen) is refused, and so is a system proxy at a port that
// takes no SOCKS.
TEST_F(EngineDoor, TrafficIsHandedOnlyToTheStartsOwnListeners)
{
    using namespace EngineConfigFilter;
    using Target = StartText::LocalTarget;
    const StartText xray = xrayStart(Json::parse(R"({"inbounds":[{"protocol":"socks","port":10808},
        {"protocol":"socks","port":10809,"settings":{"auth":"password","accounts":[{"user":"u","pass":"p"}]}},
        {"protocol":"http","port":10810},{"protocol":"dokodemo-door","port":10853,"settings":{"address":"127.0.0.1","port":5353}}],
        "outbounds":[{"protocol":"vless","settings":{"vnext":[{"address":"127.0.0.1","port":10086,"users":[{"id":"u"}]}]}},
        {"protocol":"socks","settings":{"servers":[{"address":"127.0.0.1","port":9050}]}},
        {"protocol":"trojan","settings":{"servers":[{"address":"198.51.100.6","port":443,"password":"p"}]}}],
        "dns":{"servers":["tcp://[::1]:5300","8.8.8.8",{"address":"127.0.0.1","port":53}]}})"));
    EXPECT_EQ(xray.ports(), (std::vector<int>{10808, 10809, 10810, 10853}));
    EXPECT_EQ(xray.socksPorts(), std::vector<int>{10808});
    EXPECT_EQ(xray.localTargets(),
              (std::vector<Target>{{53, false}, {5300, false}, {5353, false}, {9050, true}, {10086, false}}));

    const StartText sing = singBoxStart(Json::parse(R"({"inbounds":[{"type":"mixed","listen_port":2080},
        {"type":"socks","listen_port":2081,"users":[{"username":"u","password":"p"}]},
        {"type":"direct","listen_port":10803,"override_address":"0.0.0.0","override_port":8443}],
        "outbounds":[{"type":"socks","tag":"proxy","server":"127.0.0.1","server_port":10808},
        {"type":"shadowsocks","server":"::ffff:127.0.0.2","server_port":8388,"method":"aes-128-gcm","password":"p"}],
        "dns":{"servers":[{"tag":"a","address":"udp://127.0.0.1:5353"},{"tag":"b","type":"udp","server":"::1"}]}})"));
    EXPECT_EQ(sing.socksPorts(), std::vector<int>{2080});
    EXPECT_EQ(sing.localTargets(),
              (std::vector<Target>{{53, false}, {5353, false}, {8388, false}, {8443, false}, {10808, true}}));

    const StartText naive = naiveStart({{"proxy", "https://u:p@127.0.0.1:8443,quic://p.example.net"}});
    EXPECT_EQ(naive.socksPorts(), std::vector<int>{kHandOverPort});
    EXPECT_EQ(naive.localTargets(), (std::vector<Target>{{8443, false}}));
    // A port range counts each of its ports, so "20000-20001" gives both 20000 and 20001.
    const StartText mieru = mieruStart(Json::parse(R"({"socks5Port":3000,"profiles":[{"profileName":"p",
        "servers":[{"ipAddress":"127.0.0.1","portBindings":[{"port":10803},{"portRange":"20000-20001"}]}]}]})"));
    EXPECT_EQ(mieru.socksPorts(), std::vector<int>{kHandOverPort});
    EXPECT_EQ(mieru.localTargets(), (std::vector<Target>{{10803, false}, {20000, false}, {20001, false}}));

    // The client's own wiring: sing-box hands SOCKS to the plug-in, the plug-in reaches sing-box's mapping.
    const StartText wired = singBoxStart(Json::parse(R"({"inbounds":[{"type":"direct","listen_port":10803,
        "override_address":"198.51.100.18","override_port":2999},{"type":"mixed","listen_port":2080}],
        "outbounds":[{"type":"socks","tag":"proxy","server":"127.0.0.1","server_port":10808}]})"));
    const StartText plugin = mieruStart(Json::parse(R"({"profiles":[{"profileName":"p",
        "servers":[{"ipAddress":"127.0.0.1","portBindings":[{"port":10803}]}]}]})"));
    // The second argument is the system proxy's port, or nullopt when there is none. 2080 passes
    // because the mixed inbound takes SOCKS without users.
    EXPECT_NO_THROW(requireOwnListeners({&wired, &plugin}, kHandOverPort));
    EXPECT_NO_THROW(requireOwnListeners({&wired, &plugin}, 2080));
    // Alone, sing-box hands SOCKS to nobody's port; a mixed port with users takes none without them.
    EXPECT_THROW(requireOwnListeners({&wired}, std::nullopt), RefusedConfiguration);
    // 10803 is listened on, but by a direct inbound that takes no SOCKS, so a system proxy there
    // is refused.
    EXPECT_THROW(requireOwnListeners({&wired, &plugin}, 10803), RefusedConfiguration);
    // The targets of sing are 53, 5353, 8388, 8443 and 10808. None of them is listened on in
    // sing's own text.
    EXPECT_THROW(requireOwnListeners({&sing}, std::nullopt), RefusedConfiguration);
    EXPECT_THROW(requireOwnListeners({&xray}, kHandOverPort), RefusedConfiguration);
    // Catches the refusal to read its message. The message must name 5300, the DNS target from
    // Xray's text that none of the four texts listens on. 53 is below 1024 and is not required to
    // have a listener.
    try {
        requireOwnListeners({&xray, &sing, &naive, &mieru}, std::nullopt);
        ADD_FAILURE() << "a start handing traffic to ports nobody of it listens on";
    } catch (const RefusedConfiguration &refusal) {
        EXPECT_NE(std::string(refusal.what()).find("port 5300"), std::string::npos) << refusal.what();
    }
}
