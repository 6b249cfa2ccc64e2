// Servers of every kind and the modes a user can choose, and the texts a start
// hands the engines for each: the start-text test's cases (also written out
// by it to renew its kept texts).
#pragma once

#include "core/config/box_store.h"
#include "core/config/local_storage.h"
#include "core/plugin_port/sing_box/sing_box_channel.h"
#include "core/plugin_port/v2ray/v2_config_injector.h"
#include "core/plugin_port/v2ray/v2ray_channel.h"
#include "data/datastores/local/shared_store.h"
#include "data/datastores/local/singletons.h"
#include "core/config/model/domain_rule.h"
#include "data/models/rp/login_rp/server_records.h"

#include "support/settings_store_fixture.h"
#include "support/task_runner.h"

#include <map>
#include <optional>
#include <regex>
#include <string>
#include <vector>

namespace velmorant::testing::start_texts {

using json::Json;


// Server entries as the account service writes them; "tweak" marks the ones
// the test completes by hand.
inline const char *const kServers = R"([
 {"name":"vless-reality","protocol_type":"v2ray_protocol","need_to_send_traffic_usage":1,"config":{"rule_id":"r-1"},
  "authorization_string":"vless://27848739-7e62-4138-9fd3-000098a63964@198.51.100.1:443?security=reality&encryption=none&pbk=Gd3Q0rTzx5vKa2P8m1yNfL7cWbH4jE6sR9uA0iVtXkM&sid=ab12cd34&fp=chrome&sni=www.example.com&type=tcp&flow=xtls-rprx-vision#a"},
 {"name":"vless-ws","protocol_type":"v2ray_protocol","need_to_send_traffic_usage":0,"config":{"sni":"front.example.net"},
  "authorization_string":"vless://2784873a-7e62-4138-9fd3-000098a6396b@198.51.100.2:443?security=tls&type=ws&path=%2Fws%3Fed%3D2048&host=cdn.example.net&sni=cdn.example.net&fp=chrome&alpn=h2%2Chttp%2F1.1#b"},
 {"name":"vless-grpc","protocol_type":"v2ray_protocol","need_to_send_traffic_usage":1,"config":{"rule_id":"r-9"},
  "authorization_string":"vless://2784873b-7e62-4138-9fd3-000098a63972@198.51.100.3:443?security=tls&type=grpc&serviceName=grpc-svc&mode=gun&sni=g.example.net&fp=firefox#c"},
 {"name":"vmess-tcp","protocol_type":"v2ray_protocol","need_to_send_traffic_usage":1,"config":{"rule_id":"r-1"},
  "authorization_string":"vmess://eyJ2IjoiMiIsInBzIjoic3J2LTQiLCJhZGQiOiIxOTguNTEuMTAwLjQiLCJwb3J0Ijo0NDMsImlkIjoiMjc4NDg3M2MtN2U2Mi00MTM4LTlmZDMtMDAwMDk4YTYzOTc5IiwiYWlkIjowLCJzY3kiOiJhdXRvIiwibmV0IjoidGNwIiwidHlwZSI6Im5vbmUiLCJob3N0Ijoidi5leGFtcGxlLm5ldCIsInBhdGgiOiIvdm0iLCJ0bHMiOiJ0bHMiLCJzbmkiOiJ2LmV4YW1wbGUubmV0IiwiYWxwbiI6ImgyLGh0dHAvMS4xIn0="},
 {"name":"vmess-ws","protocol_type":"v2ray_protocol","need_to_send_traffic_usage":0,"config":{"rule_id":"r-1"},
  "authorization_string":"vmess://eyJ2IjoiMiIsInBzIjoic3J2LTUiLCJhZGQiOiIxOTguNTEuMTAwLjUiLCJwb3J0Ijo0NDMsImlkIjoiMjc4NDg3M2QtN2U2Mi00MTM4LTlmZDMtMDAwMDk4YTYzOTgwIiwiYWlkIjowLCJzY3kiOiJhdXRvIiwibmV0Ijoid3MiLCJ0eXBlIjoibm9uZSIsImhvc3QiOiJ2LmV4YW1wbGUubmV0IiwicGF0aCI6Ii92bSIsInRscyI6InRscyIsInNuaSI6InYuZXhhbXBsZS5uZXQiLCJhbHBuIjoiaDIsaHR0cC8xLjEifQ=="},
 {"name":"trojan","protocol_type":"v2ray_protocol","need_to_send_traffic_usage":1,"config":{"rule_id":"r-1"},
  "authorization_string":"trojan://p%40ss-6@198.51.100.6:443?security=tls&sni=t.example.net&type=tcp&headerType=none#t"},
 {"name":"shadowsocks","protocol_type":"v2ray_protocol","need_to_send_traffic_usage":0,"config":{},
  "authorization_string":"shadowsocks://Y2hhY2hhMjAtaWV0Zi1wb2x5MTMwNTpwYXNzLTc=@198.51.100.7:8388/?plugin=none#s"},
 {"name":"socks","protocol_type":"v2ray_protocol","need_to_send_traffic_usage":1,"config":{"rule_id":"r-1"},
  "authorization_string":"socks://198.51.100.8:1080?username=user8&password=pw-8&level=1"},
 {"name":"http","protocol_type":"v2ray_protocol","need_to_send_traffic_usage":0,"config":{"rule_id":"r-1"},
  "authorization_string":"http://198.51.100.9:8080?username=user9&password=pw-9"},
 {"name":"xray-outbounds","protocol_type":"v2ray_protocol","need_to_send_traffic_usage":1,"config":{"rule_id":"r-1"},
  "authorization_string":[{"protocol":"trojan","tag":"proxy","settings":{"servers":[{"address":"198.51.100.10","port":443,"password":"pw"}]},
                           "streamSettings":{"network":"tcp","security":"tls"}},{"protocol":"freedom","tag":"direct"}]},
 {"name":"xray-whole","protocol_type":"v2ray_protocol","need_to_send_traffic_usage":1,"is_ready_to_apply":1,"config":{},
  "authorization_string":{"log":{"loglevel":"warning"},
                          "outbounds":[{"protocol":"vless","tag":"proxy","settings":{"vnext":[{"address":"198.51.100.11","port":443,
                            "users":[{"id":"2784873e-7e62-4138-9fd3-000098a63987","encryption":"none"}]}]}}]}},
 {"name":"xray-fastest","tweak":"observatory","protocol_type":"v2ray_protocol","need_to_send_traffic_usage":1,"config":{},
  "authorization_string":[{"protocol":"trojan","tag":"proxy-a","settings":{"servers":[{"address":"198.51.100.12","port":443,"password":"pw"}]}},
                          {"protocol":"trojan","tag":"proxy-b","settings":{"servers":[{"address":"198.51.100.13","port":443,"password":"pw"}]}},
                          {"protocol":"freedom","tag":"direct"}]},
 {"name":"sing-box-whole","protocol_type":"singbox_protocol","need_to_send_traffic_usage":0,"is_ready_to_apply":1,"config":{"rule_id":"r-1"},
  "authorization_string":{"log":{"level":"warn"},
   "outbounds":[{"type":"vless","tag":"proxy","server":"198.51.100.14","server_port":443,"uuid":"2784873f-7e62-4138-9fd3-000098a6398e",
                 "flow":"xtls-rprx-vision","tls":{"enabled":true,"server_name":"www.example.com","utls":{"enabled":true,"fingerprint":"chrome"},
                 "reality":{"enabled":true,"public_key":"Gd3Q0rTzx5vKa2P8m1yNfL7cWbH4jE6sR9uA0iVtXkM","short_id":"ab12cd34"}}},
                {"type":"direct","tag":"direct"}],
   "route":{"final":"proxy","rules":[{"ip_is_private":true,"outbound":"direct"}]}}},
 {"name":"sing-box-whole-bare","protocol_type":"singbox_protocol","need_to_send_traffic_usage":0,"is_ready_to_apply":1,"config":{},
  "authorization_string":{"outbounds":[{"type":"shadowsocks","tag":"proxy","server":"198.51.100.15","server_port":8388,
                           "method":"2022-blake3-aes-128-gcm","password":"cGOrd4nfyqBkOZIdPAN4Ju=="}],
                          "inbounds":[{"type":"mixed","tag":"own-mixed","listen":"127.0.0.1","listen_port":7777}]}},
 {"name":"sing-box-outbounds","protocol_type":"singbox_protocol","need_to_send_traffic_usage":1,"config":{"rule_id":"r-1"},
  "authorization_string":[{"type":"shadowsocks","tag":"proxy","server":"198.51.100.16","server_port":8388,
                           "method":"2022-blake3-aes-128-gcm","password":"cGOrd4nfyqBkOZIdPAN4Ju=="}]},
 {"name":"sing-box-outbounds-own-route","protocol_type":"singbox_protocol","need_to_send_traffic_usage":0,"config":{},
  "authorization_string":[{"type":"trojan","tag":"proxy","server":"198.51.100.17","server_port":443,"password":"pw"},
                          {"type":"direct","tag":"direct"}]},
 {"name":"mieru","protocol_type":"mieru_protocol","need_to_send_traffic_usage":0,"config":{"rule_id":"r-1"},
  "authorization_string":{"activeProfile":"default","profiles":[{"profileName":"default","user":{"name":"m18","password":"pw-18"},
    "servers":[{"ipAddress":"198.51.100.18","portBindings":[{"port":2999,"protocol":"TCP"}]}],"mtu":1400}]}},
 {"name":"naive","protocol_type":"naive_protocol","need_to_send_traffic_usage":0,"config":{},
  "authorization_string":{"listen":"socks://127.0.0.1:1080","proxy":"https://n19:pw@naive19.example.net:443"}}
])";

// Account-wide Xray routing with a single entry, id r-1, the id that several servers name as
// rule_id in their config. r-9 is not among these ids.
inline const char *const kXrayGlobals = R"({"id":"gv","global_routing":[{"id":"r-1","routing":{"domainStrategy":"AsIs",
  "rules":[{"type":"field","outboundTag":"direct","domain":["geosite:private"]},
           {"type":"field","network":"tcp,udp","outboundTag":"proxy"}]}}]})";
// The sing-box counterpart, also holding a single r-1 entry, whose route sends one domain suffix
// direct.
inline const char *const kSingGlobals = R"({"id":"gs","global_routing":[{"id":"r-1","route":{"final":"proxy",
  "rules":[{"outbound":"direct","domain_suffix":[".ir"]}]}}]})";

// A named combination of user settings; its name becomes the second half of each case key.
struct Mode {
    const char *name;
    // Stored as the interface adapter: tunnel or proxy.
    InterfaceAdapterMode adapter;
    // Stored as the selected DNS preset text.
    const char *dnsPreset;
    bool childProtection;
    // Whether the direct-domain setting is on, and with it whether the four sample rules are
    // stored.
    bool domainRules;
};

// Every adapter, DNS preset and child-protection state, with and without the user's domain rules.
inline constexpr Mode kModes[] = {
    {"tunnel-dns0", InterfaceAdapterMode::TUNNEL, "0", false, false},
    {"proxy-dns1-rules", InterfaceAdapterMode::PROXY, "1", false, true},
    {"tunnel-dns2-child-rules", InterfaceAdapterMode::TUNNEL, "2", true, true},
    {"proxy-dns0-child", InterfaceAdapterMode::PROXY, "0", true, false},
};

// The settings store opened for choose(); the process-wide switch it sets is put back.
class StartTextsStore : public SettingsStoreTest {
protected:
    // Opens the settings store after the base setup, so choose and the builds read from an open
    // store.
    void SetUp() override
    {
        SettingsStoreTest::SetUp();
        open();
    }
    void TearDown() override
    {
        // choose assigns the process-wide switch directly, so it is set back to false before the
        // base teardown.
        isChildProtectionEnabled() = false;
        SettingsStoreTest::TearDown();
    }
};

// The fastest-server search's completion: a balancer over the proxy outbounds and its observatory.
inline void addObservatory(VpnService &server)
{
    // Assumes the server has an Xray configuration with a routing section. Only the entry marked
    // observatory is passed here, and its two proxy tags are the ones the selector names.
    v2ray::V2rayCoreConfig &xray = *server.config.v2rayCoreConfig;
    v2ray::Balancer balancer;
    balancer.tag = "balancer";
    balancer.selector = std::vector<std::string>{"proxy-a", "proxy-b"};
    balancer.strategy.type = "leastPing";
    balancer.fallbackTag = "proxy-a";
    // Replaces any balancers the routing already had.
    xray.routing->balancers = std::vector{balancer};
    // The observatory watches the same tags the balancer selects.
    xray.burstObservatory = v2ray::BurstObservatory{.subjectSelector = balancer.selector,
                                                    .pingConfig = v2ray::PingConfig::forRunning(std::nullopt)};
}

// The account's global routings of the cases.
struct Globals {
    // Either global may be absent; startTexts passes the matching one to its channel.
    std::optional<GlobalV2rayServiceConfig> xray;
    std::optional<GlobalSingBoxServiceConfig> singBox;
};
inline Globals accountGlobals()
{
    // Parses both samples anew on each call.
    return {GlobalV2rayServiceConfig::fromJson(Json::parse(kXrayGlobals)),
            GlobalSingBoxServiceConfig::fromJson(Json::parse(kSingGlobals))};
}

// The start's texts, through the same calls as the connection controller's start.
inline std::vector<std::string> startTexts(VpnService &server, const Globals &globals = accountGlobals())
{
    // An Xray server yields the companion text first, then the Xray text. Every other protocol
    // goes through the sing-box channel.
    if (server.protocolType == ProtocolType::v2ray_protocol) {
        auto texts = V2rayChannel::startTexts(server, globals.xray);
        return {std::move(texts.companion), std::move(texts.xray)};
    }
    SingBoxChannel::StartTexts texts = SingBoxChannel::startTexts(server, globals.singBox);
    // A sing-box start gives one text, or two when a plugin text comes with it, with the sing-box
    // text first.
    if (texts.plugin)
        return {std::move(texts.singBox), std::move(*texts.plugin)};
    return {std::move(texts.singBox)};
}

// The tunnel's interface name is drawn at random.
inline std::string steady(const std::string &text)
{
    // Matches a quoted utun name followed by digits. Replacing it with utunN keeps the kept texts
    // the same from run to run.
    static const std::regex tunnelName("\"utun[0-9]+\"");
    return std::regex_replace(text, tunnelName, "\"utunN\"");
}

// Sets the settings of the mode in the opened settings store.
inline void choose(const Mode &mode)
{
    // Writes each of the mode's settings into the open store.
    SharedStore::setInterfaceAdapter(mode.adapter);
    SharedStore::setSelectedDns(QString::fromLatin1(mode.dnsPreset));
    isChildProtectionEnabled() = mode.childProtection;
    runTask(SharedStore::setDirectDomain(mode.domainRules));
    // The box is cleared even when rules follow, so a mode never inherits the previous mode's
    // rules.
    LocalStorageProvider::directedDomainBox->clear();
    if (!mode.domainRules)
        return;
    // Two host names and two IPv4 addresses, with the two boolean flags set in opposite patterns;
    // one host name is given as a full https URL.
    const DomainRule rules[] = {{"https://www.direct.example", true, false},
                                {"blocked.example", false, true},
                                {"203.0.113.7", true, false},
                                {"198.51.100.99", false, true}};
    // Each rule is stored under its domain text as the key, with its toStringJson form as the
    // value.
    for (const DomainRule &rule : rules)
        LocalStorageProvider::directedDomainBox->put(rule.domain, rule.toStringJson());
}

// Case name ("<server>/<mode>") to its texts, in every mode; the settings store is open.
inline std::map<std::string, std::vector<std::string>> buildAll()
{
    // std::map keeps the cases sorted by key, which fixes the order keptText writes them in.
    std::map<std::string, std::vector<std::string>> all;
    for (const Mode &mode : kModes) {
        // Modes form the outer loop, so each mode is chosen once and every server is built under
        // it.
        choose(mode);
        for (const Json &entry : Json::parse(kServers)) {
            // Each server is read anew from its entry for every mode, so the observatory addition
            // never piles up across modes.
            VpnService server = VpnService::fromJson(entry);
            if (entry.contains("tweak"))
                addObservatory(server);
            // The key is the server name, a slash and the mode name, for example
            // vless-ws/proxy-dns1-rules.
            std::vector<std::string> &texts = all[entry["name"].get<std::string>() + "/" + mode.name];
            // Each text has its tunnel name made steady before it is kept.
            for (const std::string &text : startTexts(server))
                texts.push_back(steady(text));
        }
    }
    return all;
}

// The texts as they are kept: one JSON object, a line per case holding its
// texts as documents, so that a change reads as a change of keys and values.
inline std::string keptText(const std::map<std::string, std::vector<std::string>> &built)
{
    // Writes one case per line. out holds only the opening brace until the first case, so
    // out.size() > 1 tells later cases, which take a comma and newline, from the first, which
    // takes a newline only.
    std::string out = "{";
    for (const auto &[name, texts] : built) {
        Json documents = Json::array();
        // Each text is parsed back into a document, so a text that is not valid JSON makes this
        // throw.
        for (const std::string &text : texts)
            documents.push_back(Json::parse(text));
        // The case name goes through Json dump, so it is quoted and escaped as a key.
        out += (out.size() > 1 ? ",\n" : "\n") + Json(name).dump() + ":" + documents.dump();
    }
    // Closes the object on its own line and ends with a newline. With no cases, the result is the
    // opening brace, a newline, the closing brace and a newline.
    return out + "\n}\n";
}

} // namespace velmorant::testing::start_texts
