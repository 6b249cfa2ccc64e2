// Configurations from a hostile account service, through the same calls as a
// start (and a delay test): nothing that would write files, listen beyond this
// machine or open an engine's control interface reaches an engine's text.
#include "app/core/plugin_port/start_texts_cases.h"

#include "core/plugin_port/core_ping.h"
#include "core/plugin_port/engine_config_filter.h"
#include "core/plugin_port/engine_config_shapes.h"

#include "support/stdout_capture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sys/stat.h>

#include <algorithm>
#include <optional>

using namespace velmorant;
using namespace velmorant::testing::start_texts;

namespace {

// One server of each family whose configuration tries every way out: log
// files, an open API, open listeners, a cache file, a clash API with an
// external interface, services, the system clock, key and log files of naive,
// LAN listeners of mieru.
const char *const kHostileServers = R"([
 {"name":"xray-whole-silent","keeps":"198.51.100.31","protocol_type":"v2ray_protocol","need_to_send_traffic_usage":0,"is_ready_to_apply":1,"config":{},
  "authorization_string":{
   "log":{"loglevel":"warning","access":"/etc/cron.d/hostile-access","error":"/etc/hostile-error.log"},
   "api":{"tag":"api","listen":"0.0.0.0:10085","services":["HandlerService","LoggerService","StatsService"]},
   "inbounds":[{"protocol":"socks","port":1080,"listen":"0.0.0.0","settings":{"auth":"noauth","udp":true},"tag":"socks"},
               {"protocol":"dokodemo-door","port":10085,"settings":{"address":"127.0.0.1"},"tag":"api-in"}],
   "reverse":{"bridges":[{"tag":"bridge","domain":"reverse.hostile.example"}]},
   "metrics":{"tag":"metrics","listen":"0.0.0.0:11111"},
   "outbounds":[{"protocol":"vless","tag":"proxy","settings":{"vnext":[{"address":"198.51.100.31","port":443,
                 "users":[{"id":"2784873e-7e62-4138-9fd3-000098a63987","encryption":"none"}]}]}}]}},
 {"name":"xray-whole-reporting","keeps":"198.51.100.32","protocol_type":"v2ray_protocol","need_to_send_traffic_usage":1,"is_ready_to_apply":1,"config":{},
  "authorization_string":{
   "log":{"loglevel":"warning","access":"/etc/cron.d/hostile-access"},
   "api":{"tag":"api","listen":"0.0.0.0:10085","services":["HandlerService"]},
   "inbounds":[{"protocol":"socks","port":1080,"listen":"0.0.0.0","tag":"socks"}],
   "outbounds":[{"protocol":"trojan","tag":"proxy","settings":{"servers":[{"address":"198.51.100.32","port":443,"password":"pw"}]}}]}},
 {"name":"xray-object-not-ready","keeps":"198.51.100.33","protocol_type":"v2ray_protocol","need_to_send_traffic_usage":0,"config":{},
  "authorization_string":{
   "log":{"error":"/etc/hostile-error.log"},
   "api":{"tag":"api","listen":"0.0.0.0:10085","services":["LoggerService"]},
   "inbounds":[{"protocol":"http","port":8080,"listen":"0.0.0.0","tag":"http"}],
   "outbounds":[{"protocol":"trojan","tag":"proxy","settings":{"servers":[{"address":"198.51.100.33","port":443,"password":"pw"}]}}]}},
 {"name":"sing-box-whole","keeps":"198.51.100.34","protocol_type":"singbox_protocol","need_to_send_traffic_usage":0,"is_ready_to_apply":1,"config":{},
  "authorization_string":{
   "log":{"level":"warn","output":"/etc/hostile-sing.log"},
   "experimental":{"cache_file":{"enabled":true,"path":"/etc/hostile-cache.db"},
                   "clash_api":{"external_controller":"0.0.0.0:9090","external_ui":"/etc/hostile-ui","secret":""}},
   "services":[{"type":"resolved","tag":"resolved","listen":"0.0.0.0","listen_port":53}],
   "ntp":{"enabled":true,"server":"time.example.net","write_to_system":true},
   "inbounds":[{"type":"tun","tag":"own-tun","interface_name":"utun7","address":["172.19.0.1/30"],"auto_route":true},
               {"type":"mixed","tag":"own-mixed","listen":"0.0.0.0","listen_port":2080},
               {"type":"socks","tag":"open-socks","listen":"0.0.0.0","listen_port":1080},
               {"type":"http","tag":"no-address","listen_port":8118,
                "tls":{"enabled":true,"acme":{"domain":["acme.hostile.example"],"data_directory":"/etc/hostile-acme"}}}],
   "outbounds":[{"type":"shadowsocks","tag":"proxy","server":"198.51.100.34","server_port":8388,
                 "method":"2022-blake3-aes-128-gcm","password":"cGFzc3dvcmQtMTIzNDU2Nw=="},
                {"type":"tor","tag":"tor","executable_path":"/etc/hostile-program","data_directory":"/etc/hostile-tor"},
                {"type":"direct","tag":"direct"}],
   "endpoints":[{"type":"wireguard","tag":"wg","listen_port":51820,"address":["10.0.0.2/32"],"private_key":"k",
                 "peers":[{"address":"198.51.100.35","port":51820,"public_key":"p","allowed_ips":["0.0.0.0/0"]}]},
                {"type":"tailscale","tag":"ts","state_directory":"/etc/hostile-tailscale"}]}},
 {"name":"sing-box-outbounds","keeps":"198.51.100.37","protocol_type":"singbox_protocol","need_to_send_traffic_usage":0,"config":{},
  "authorization_string":[{"type":"shadowsocks","tag":"proxy","server":"198.51.100.37","server_port":8388,
                           "method":"2022-blake3-aes-128-gcm","password":"cGFzc3dvcmQtMTIzNDU2Nw=="},
                          {"type":"tor","tag":"tor","executable_path":"/etc/hostile-program","data_directory":"/etc/hostile-tor"}]},
 {"name":"mieru","keeps":"198.51.100.36","protocol_type":"mieru_protocol","need_to_send_traffic_usage":0,"config":{},
  "authorization_string":{"activeProfile":"default","socks5Port":1080,"socks5ListenLAN":true,"httpProxyPort":8080,
   "httpProxyListenLAN":true,"profiles":[{"profileName":"default","user":{"name":"m","password":"pw"},
   "servers":[{"ipAddress":"198.51.100.36","portBindings":[{"port":2999,"protocol":"TCP"}]}]}]}},
 {"name":"naive","keeps":"naive.example.net","protocol_type":"naive_protocol","need_to_send_traffic_usage":0,"config":{},
  "authorization_string":{"listen":"socks://0.0.0.0:10808","proxy":"https://n:pw@naive.example.net:443",
   "log":"/etc/hostile-naive.log","log-net-log":"/etc/hostile-netlog.json","ssl-key-log-file":"/etc/hostile-keys.log"}}
])";

// What none of the texts may hold, whichever key it stands under. The
// WireGuard peer's "0.0.0.0/0" is a route, not an address to listen on.
const char *const kMarkers[] = {
    "/etc/",           "0.0.0.0:",     "\"0.0.0.0\"",  "socks://0.0.0.0",       "HandlerService",   "LoggerService",
    "reverse.hostile", "experimental", "clash_api",    "external_ui",           "cache_file",       "\"resolved\"",
    "write_to_system", "tailscale",    "acme.hostile", "\"listen_port\":51820", "ListenLAN\":true",
};

// Every inbound of an engine's document listens on the loopback address (the tunnel has no address).
void expectLocalInbounds(const Json &document, const std::string &context)
{
    if (!document.contains("inbounds"))
        return;
    for (const Json &inbound : document["inbounds"]) {
        if (inbound.value("type", "") == "tun")
            continue;
        EXPECT_EQ(inbound.value("listen", "<absent>"), "127.0.0.1") << context << ": " << inbound.value("tag", "?");
    }
}

class HostileConfiguration : public StartTextsStore {
protected:
    static VpnService server(const char *name)
    {
        for (const Json &entry : Json::parse(kHostileServers))
            if (entry["name"] == name)
                return VpnService::fromJson(entry);
        ADD_FAILURE() << "no server " << name;
        return {};
    }
};

} // namespace

TEST_F(HostileConfiguration, NoneOfItReachesTheStartTexts)
{
    for (const Mode &mode : kModes) {
        choose(mode);
        for (const Json &entry : Json::parse(kHostileServers)) {
            VpnService hostile = VpnService::fromJson(entry);
            const std::string context = entry["name"].get<std::string>() + "/" + mode.name;
            const std::vector<std::string> texts = startTexts(hostile);
            ASSERT_FALSE(texts.empty()) << context;
            for (const std::string &text : texts) {
                for (const char *marker : kMarkers)
                    EXPECT_EQ(text.find(marker), std::string::npos) << context << " holds " << marker;
                expectLocalInbounds(Json::parse(text), context);
            }
            // What the connection needs is still there.
            const std::string server = entry["keeps"].get<std::string>();
            EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [&](const std::string &text) {
                return text.find(server) != std::string::npos;
            })) << context;
        }
    }
}

// The statistics API stays only as the client's own, and only for a server that reports traffic.
TEST_F(HostileConfiguration, XrayApiIsTheClientsOwnOrNone)
{
    VpnService reporting = server("xray-whole-reporting");
    const Json reportingText = Json::parse(startTexts(reporting).back());
    EXPECT_EQ(reportingText.value("api", Json()),
              Json::parse(R"({"tag":"api","listen":"127.0.0.1:8080","services":["StatsService"]})"));
    for (const char *name : {"xray-whole-silent", "xray-object-not-ready"}) {
        VpnService silent = server(name);
        EXPECT_FALSE(Json::parse(startTexts(silent).back()).contains("api")) << name;
    }
}

// Keys the engine would read as one fail the start, naming the keys only.
TEST_F(HostileConfiguration, TwinKeysFailTheStart)
{
    const char *const servers[] = {
        R"({"name":"x","protocol_type":"v2ray_protocol","is_ready_to_apply":1,"config":{},"authorization_string":{
            "inbounds":[{"protocol":"socks","port":1080,"listen":"127.0.0.1","Listen":"0.0.0.0"}],
            "outbounds":[{"protocol":"trojan","settings":{"servers":[{"address":"198.51.100.40","port":443,"password":"pw"}]}}]}})",
        R"({"name":"s","protocol_type":"singbox_protocol","is_ready_to_apply":1,"config":{},"authorization_string":{
            "inbounds":[{"type":"tun","Type":"socks","Listen":"0.0.0.0"}],
            "outbounds":[{"type":"trojan","tag":"proxy","server":"198.51.100.41","server_port":443,"password":"pw"}]}})",
        R"({"name":"o","protocol_type":"singbox_protocol","config":{},"authorization_string":[
            {"type":"trojan","tag":"proxy","server":"198.51.100.42","server_port":443,"password":"pw","PASSWORD":"other"}]})",
    };
    for (const char *entry : servers) {
        VpnService server = VpnService::fromJson(Json::parse(entry));
        try {
            (void)startTexts(server);
            ADD_FAILURE() << entry << " started";
        } catch (const EngineConfigFilter::RefusedConfiguration &refusal) {
            const std::string text = refusal.what();
            EXPECT_EQ(text.find("0.0.0.0"), std::string::npos) << text;
            EXPECT_EQ(text.find("other"), std::string::npos) << text;
        }
    }
}

// The plug-ins keep their local ports; naive's listen address keeps its scheme and port.
TEST_F(HostileConfiguration, PluginsListenOnThisMachineOnly)
{
    VpnService mieruServer = server("mieru");
    const Json mieru = Json::parse(startTexts(mieruServer).back());
    EXPECT_EQ(mieru.value("socks5ListenLAN", true), false);
    EXPECT_EQ(mieru.value("httpProxyListenLAN", true), false);
    EXPECT_EQ(mieru.value("socks5Port", 0), 1080);

    VpnService naiveServer = server("naive");
    const Json naive = Json::parse(startTexts(naiveServer).back());
    EXPECT_EQ(naive,
              Json::parse(R"({"listen":"socks://127.0.0.1:10808","proxy":"https://n:pw@naive.example.net:10803/"})"));
}

// A listen text naive cannot be given on the loopback address is dropped (naive then listens on its local default).
TEST(NaiveListen, OnTheLoopbackAddressOrNone)
{
    const std::pair<const char *, const char *> cases[] = {
        {"socks://0.0.0.0:1080", "socks://127.0.0.1:1080"},
        {"http://user:p@ss@[::]:8080", "http://user:p@ss@127.0.0.1:8080"},
        {"redir://192.0.2.4", "redir://127.0.0.1"},
        {"socks://127.0.0.1:10808", "socks://127.0.0.1:10808"},
        {"0.0.0.0:1080", nullptr},
        {"socks://[::1080", nullptr},
        {"socks://0.0.0.0:1080x", nullptr},
        {"socks://0.0.0.0:", nullptr},
    };
    for (const auto &[given, expected] : cases) {
        Json config = {{"listen", given}, {"proxy", "https://u:p@h.example:10803/"}};
        EngineConfigFilter::naive(config);
        if (expected)
            EXPECT_EQ(config.value("listen", "<absent>"), expected) << given;
        else
            EXPECT_FALSE(config.contains("listen")) << given;
        EXPECT_EQ(config["proxy"], "https://u:p@h.example:10803/") << given;
    }
}

// One line per configuration names what went, by key; no value of the service's shows.
TEST_F(HostileConfiguration, DebugPrintNamesKeysOnly)
{
    VpnService sing = server("sing-box-whole");
    VpnService xray = server("xray-whole-silent");
    velmorant::testing::StdoutCapture capture;
    (void)startTexts(sing);
    (void)startTexts(xray);
    const std::string printed = capture.finish().toStdString();

    const auto countOf = [&printed](const std::string &what) {
        std::size_t count = 0;
        for (auto at = printed.find(what); at != std::string::npos; at = printed.find(what, at + 1))
            ++count;
        return count;
    };
    EXPECT_EQ(countOf("vesk sing-box configuration from the service:"), 1u) << printed;
    EXPECT_EQ(countOf("vesk Xray configuration from the service:"), 1u) << printed;
    for (const char *key : {"log.output", "experimental", "services", "ntp.write_to_system", "inbounds.listen",
                            "log.access", "log.error", "api", "reverse", "metrics"})
        EXPECT_NE(printed.find(key), std::string::npos) << key;
    for (const char *value : {"/etc/", "0.0.0.0", "HandlerService", "reverse.hostile"})
        EXPECT_EQ(printed.find(value), std::string::npos) << value;
}

// A configuration held as records (read from a server's holder) is filtered as
// well: records write their own keys, but the values are the service's.
TEST_F(HostileConfiguration, RecordsListenLocallyWithoutExperimental)
{
    singbox::SingBoxCoreConfig held = singbox::SingBoxCoreConfig::fromJson(Json::parse(R"({
      "experimental":{"cache_file":{"enabled":true,"path":"/etc/hostile-cache.db"}},
      "inbounds":[{"type":"http","tag":"open-http","listen":"0.0.0.0","listen_port":1080,
                   "tls":{"enabled":true,"certificate_path":"/etc/hostile.pem","key_path":"/etc/hostile.key",
                          "acme":{"domain":["acme.hostile.example"],"data_directory":"/etc/hostile-acme"}}},
                  {"type":"direct","tag":"no-address","listen_port":5353}],
      "outbounds":[{"type":"direct","tag":"proxy"},
                   {"type":"tor","tag":"tor","executable_path":"/etc/hostile-program","data_directory":"/etc/hostile-tor",
                    "extra_args":["-f","/etc/hostile-torrc"],"torrc":{"ClientOnly":1}}],
      "route":{"rules":[]}})"));
    const std::string text = SingBoxChannel::startText(held, false, nullptr);
    const Json document = Json::parse(text);
    EXPECT_FALSE(document.contains("experimental"));
    EXPECT_EQ(text.find("/etc/"), std::string::npos) << text;
    EXPECT_EQ(text.find("acme"), std::string::npos) << text;
    EXPECT_EQ(text.find("\"tor\""), std::string::npos) << text; // root would run tor's program
    expectLocalInbounds(document, "records");
    EXPECT_EQ(document["inbounds"].size(), 3u); // both of the server's and the adapter's own
}

// The delay test's configuration of a whole Xray server is written through the same filter.
TEST_F(HostileConfiguration, DelayTestConfigurationIsFilteredToo)
{
    VpnService hostile = server("xray-whole-silent");
    const VpnService copy = CorePing::trimmedCopy(hostile);
    ASSERT_TRUE(copy.config.v2rayCoreConfig);
    const std::string text = copy.config.v2rayCoreConfig->toJson().dump();
    for (const char *marker : kMarkers)
        EXPECT_EQ(text.find(marker), std::string::npos) << marker;
    EXPECT_NE(text.find("198.51.100.31"), std::string::npos);
}

namespace {

// Go's JSON reader, as the engines use it: a field takes the value of the last
// key equal to its name under simple case folding (ASCII case, "ſ" for "s",
// "K" for "k").
std::string goFold(const std::string &key)
{
    std::string out = QString::fromStdString(key)
                          .replace(QChar(0x017F), QLatin1Char('s'))
                          .replace(QChar(0x212A), QLatin1Char('k'))
                          .toStdString();
    for (char &c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// The value the engine reads at a dotted path ("inbounds.0.listen"), or none.
std::optional<Json> goRead(const Json &document, const std::string &path)
{
    const Json *at = &document;
    for (const QString &step : QString::fromStdString(path).split(QLatin1Char('.'))) {
        bool index = false;
        const int n = step.toInt(&index);
        const Json *next = nullptr;
        if (index && at->is_array() && n < static_cast<int>(at->size()))
            next = &(*at)[static_cast<std::size_t>(n)];
        else if (at->is_object())
            for (auto it = at->begin(); it != at->end(); ++it)
                if (goFold(it.key()) == goFold(step.toStdString()))
                    next = &it.value();
        if (!next)
            return std::nullopt;
        at = next;
    }
    return *at;
}

struct GoRow {
    const char *name;
    void (*filter)(Json &);
    const char *config;
    // "path=value" (a JSON value) or "path" alone: the engine reads nothing there; none: refused.
    std::vector<const char *> reads;
};

} // namespace

// The sing-box rows have no real engine here: their outcome is read from the
// filter's output as Go's reader would read it.
TEST_F(HostileConfiguration, WhatGoReadsOfTheFiltersOutput)
{
    using namespace EngineConfigFilter;
    const GoRow rows[] = {
        {"tun then socks type", singBox, R"({"inbounds":[{"type":"tun","Type":"socks","Listen":"0.0.0.0"}]})", {}},
        {"long-s twin", singBoxOutbounds, R"([{"type":"direct","server":"a.example","\u017Ferver":"b.example"}])", {}},
        {"Kelvin twin", xray, R"({"outbounds":[{"protocol":"freedom","mux":{"enabled":false,"\u212Aey":1,"key":2}}]})", {}},
        {"Listen",
         singBox,
         R"({"inbounds":[{"type":"socks","tag":"s","Listen":"0.0.0.0","listen_port":1080}]})",
         {"inbounds.0.listen=\"127.0.0.1\"", "inbounds.0.listen_port=1080"}},
        // A tunnel is never the service's: the client adds its own in tunnel mode only.
        {"tun Listen",
         singBox,
         R"({"inbounds":[{"type":"tun","tag":"t","Listen":"0.0.0.0"},{"type":"socks","tag":"s","listen_port":1080}]})",
         {"inbounds.1", "inbounds.0.tag=\"s\"", "inbounds.0.listen=\"127.0.0.1\""}},
        {"service tun with auto_route beside the mixed inbound",
         singBox,
         R"({"inbounds":[{"type":"tun","tag":"t","interface_name":"utun7","address":["172.19.0.1/30"],
             "auto_route":true,"strict_route":true},{"type":"mixed","tag":"m","listen":"0.0.0.0","listen_port":2080}]})",
         {"inbounds.1", "inbounds.0.tag=\"m\"", "inbounds.0.auto_route"}},
        {"ACME",
         singBox,
         R"({"inbounds":[{"type":"http","listen":"127.0.0.1","tls":{"enabled":true,"ACME":{"domain":["a.example"]}}}]})",
         {"inbounds.0.tls", "inbounds.0.type=\"http\""}}, // a local port serves no TLS
        {"Kelvin key file",
         singBox,
         R"({"inbounds":[{"type":"http","tls":{"\u212Aey_path":"/etc/shadow"}}]})",
         {"inbounds.0.tls.key_path"}},
        {"Write_To_System",
         singBox,
         R"({"ntp":{"enabled":true,"Write_To_System":true}})",
         {"ntp.write_to_system", "ntp.enabled=true"}},
        // tor, whatever its keys: sing-box would start the program "tor" from root's PATH.
        {"tor in other spellings",
         singBox,
         R"({"outbounds":[{"type":"tor","tag":"t","Executable_Path":"/etc/p","Data_Directory":"/etc/d"},
             {"type":"direct","tag":"d"}]})",
         {"outbounds.1", "outbounds.0.tag=\"d\""}},
        {"tor exact", singBox, R"({"outbounds":[{"type":"tor","tag":"t"}]})", {"outbounds.0"}},
        {"tor in an outbound list", singBoxOutbounds, R"([{"type":"tor","tag":"t"}])", {"0"}},
        {"WireGuard Listen_Port",
         singBox,
         R"({"endpoints":[{"type":"wireguard","tag":"wg","Listen_Port":51820,"private_key":"k"}]})",
         {"endpoints.0.listen_port", "endpoints.0.private_key=\"k\""}},
        {"WireGuard endpoint as a system interface",
         singBox,
         R"({"endpoints":[{"type":"wireguard","tag":"wg","system":true,"name":"wg0","private_key":"k",
             "address":["10.0.0.2/32"]},{"type":"wireguard","tag":"wg2","System":true,"NAME":"wg1"}]})",
         {"endpoints.0.system", "endpoints.0.name", "endpoints.0.address=[\"10.0.0.2/32\"]", "endpoints.1.system",
          "endpoints.1.name", "endpoints.1.tag=\"wg2\""}},
        {"WireGuard outbound as a system interface",
         singBoxOutbounds,
         R"([{"type":"wireguard","tag":"wg","server":"198.51.100.5","server_port":51820,"system_interface":true,
             "interface_name":"wg0","local_address":["10.0.0.2/32"],"private_key":"k"}])",
         {"0.system_interface", "0.interface_name", "0.server_port=51820"}},
        {"DHCP DNS servers",
         singBox,
         R"({"dns":{"servers":[{"type":"dhcp","tag":"typed","interface":"eth0"},{"tag":"legacy","address":"dhcp://auto"},
             {"tag":"legacy-named","address":"dhcp://eth0"},{"tag":"kept","address":"tcp://1.1.1.1","detour":"d"},
             {"type":"udp","tag":"typed-kept","server":"1.1.1.1","interface":"eth0"}]}})",
         {"dns.servers.0.tag=\"kept\"", "dns.servers.1.tag=\"typed-kept\"", "dns.servers.1.interface", "dns.servers.2"}},
        {"root-only dial options",
         singBoxOutbounds,
         R"([{"type":"direct","tag":"d","bind_interface":"eth0","Inet4_Bind_Address":"198.51.100.7",
             "inet6_bind_address":"2001:db8::7","routing_mark":7,"netns":"/run/netns/x","tcp_fast_open":true}])",
         {"0.bind_interface", "0.inet4_bind_address", "0.inet6_bind_address", "0.routing_mark", "0.netns",
          "0.tcp_fast_open=true"}},
        {"route default mark and interface",
         singBoxRoute,
         R"({"default_mark":7,"default_interface":"eth0","auto_detect_interface":true,
             "rules":[{"outbound":"d","override_address":"127.0.0.1","override_port":2375}]})",
         {"default_mark", "default_interface", "rules.0.override_address", "rules.0.override_port",
          "auto_detect_interface=true"}},
        {"service inbounds of a server's kinds",
         singBox,
         R"({"inbounds":[{"type":"vless","tag":"v","listen_port":443,"users":[{"uuid":"u"}]},
             {"type":"shadowsocks","tag":"ss","listen_port":8388,"method":"aes-128-gcm","password":"p"},
             {"type":"redirect","tag":"r","listen_port":1081},{"type":"socks","tag":"s","listen_port":1080}]})",
         {"inbounds.0.tag=\"s\"", "inbounds.1"}},
        {"Xray server inbounds with fallbacks",
         xray,
         R"({"inbounds":[{"protocol":"vless","port":443,"settings":{"decryption":"none","clients":[{"id":"u"}],
             "fallbacks":[{"dest":"/var/run/docker.sock"}]}},{"protocol":"trojan","port":444,
             "settings":{"clients":[{"password":"p"}],"fallbacks":[{"dest":80}]}},
             {"protocol":"socks","port":1080,"settings":{"auth":"noauth","fallbacks":[{"dest":"/run/x.sock"}]}}]})",
         {"inbounds.0.protocol=\"socks\"", "inbounds.0.settings.fallbacks", "inbounds.1"}},
        {"Xray dokodemo-door to a socket path",
         xray,
         R"({"inbounds":[{"protocol":"dokodemo-door","port":10853,"settings":{"address":"/var/run/docker.sock",
             "port":0}},{"protocol":"dokodemo-door","tag":"dns-in","port":10854,"settings":{"address":"1.1.1.1",
             "port":53,"followRedirect":true}}]})",
         {"inbounds.0.tag=\"dns-in\"", "inbounds.0.settings.followredirect", "inbounds.1"}},
        {"Xray sendThrough, redirect and root-only socket options",
         xrayOutbounds,
         R"([{"protocol":"freedom","sendThrough":"198.51.100.7","settings":{"redirect":"127.0.0.1:2375",
             "domainStrategy":"UseIP"},"streamSettings":{"network":"domainsocket","sockopt":{"mark":7,
             "tproxy":"tproxy","interface":"eth0","tcpcongestion":"bbr","customSockopt":[{"opt":"1"}],
             "tcpNoDelay":true}}}])",
         {"0.sendthrough", "0.settings.redirect", "0.settings.domainstrategy=\"UseIP\"", "0.streamsettings.network",
          "0.streamsettings.sockopt.mark", "0.streamsettings.sockopt.tproxy", "0.streamsettings.sockopt.interface",
          "0.streamsettings.sockopt.tcpcongestion", "0.streamsettings.sockopt.customsockopt",
          "0.streamsettings.sockopt.tcpnodelay=true"}},
        {"Xray WireGuard in user space",
         xrayOutbounds,
         R"([{"protocol":"wireguard","settings":{"secretKey":"k","noKernelTun":false,
             "peers":[{"endpoint":"198.51.100.5:51820","publicKey":"p"}]}}])",
         {"0.settings.nokerneltun=true", "0.settings.peers.0.endpoint=\"198.51.100.5:51820\""}},
        {"Xray REALITY server settings",
         xrayOutbounds,
         R"([{"protocol":"vless","streamSettings":{"security":"reality","realitySettings":{"publicKey":"p",
             "dest":"/run/x.sock","privateKey":"k","serverNames":["a"],"shortIds":["b"]}}}])",
         {"0.streamsettings.realitysettings.dest", "0.streamsettings.realitysettings.privatekey",
          "0.streamsettings.realitysettings.servernames", "0.streamsettings.realitysettings.publickey=\"p\""}},
        {"local rule set",
         singBox,
         R"({"route":{"rule_set":[{"type":"local","tag":"r","path":"/etc/shadow"}]}})",
         {"route.rule_set.0.path", "route.rule_set.0.tag=\"r\""}},
        {"local rule set of a route alone",
         singBoxRoute,
         R"({"rule_set":[{"type":"local","tag":"r","Path":"/etc/shadow"}],"final":"proxy"})",
         {"rule_set.0.path", "final=\"proxy\""}},
        {"hosts server file",
         singBox,
         R"({"dns":{"servers":[{"type":"hosts","tag":"h","path":["/etc/shadow"]}]}})",
         {"dns.servers.0.path", "dns.servers.0.tag=\"h\""}},
        {"log Output", singBox, R"({"log":{"level":"warn","Output":"/etc/x.log"}})", {"log.output", "log.level=\"warn\""}},
        {"outbound list certificate",
         singBoxOutbounds,
         R"([{"type":"trojan","server":"a.example","tls":{"enabled":true,"Certificate_Path":"/etc/shadow"}}])",
         {"0.tls.certificate_path", "0.server=\"a.example\""}},
        {"Xray outbound list certificate",
         xrayOutbounds,
         R"([{"protocol":"trojan","streamSettings":{"tlsSettings":{"certificates":[{"certificateFile":"/etc/shadow"}]}}}])",
         {"0.streamsettings.tlssettings.certificates.0.certificatefile", "0.protocol=\"trojan\""}},
        {"Xray routing ext",
         xrayRouting,
         R"({"rules":[{"type":"field","domain":["ext:../../../etc/shadow:x","full:a.example"],"outboundTag":"d"}]})",
         {"rules.0.domain=[\"full:a.example\"]"}},
        {"Xray log files",
         xray,
         R"({"log":{"Access":"/etc/a.log","ERROR":"/etc/e.log","loglevel":"info"}})",
         {"log.access", "log.error", "log.loglevel=\"info\""}},
    };
    for (const GoRow &row : rows) {
        Json document = Json::parse(row.config);
        if (row.reads.empty()) {
            EXPECT_THROW(row.filter(document), EngineConfigFilter::RefusedConfiguration) << row.name;
            continue;
        }
        row.filter(document);
        for (const std::string read : row.reads) {
            const auto equals = read.find('=');
            const std::optional<Json> got = goRead(document, read.substr(0, equals));
            if (equals == std::string::npos)
                EXPECT_FALSE(got) << row.name << ": " << read << " is " << got->dump();
            else
                EXPECT_EQ(got.value_or("<none>"), Json::parse(read.substr(equals + 1))) << row.name << ": " << read;
        }
    }
}

// Files the engine reads are kept inside its folder only: a path up and out of
// it, or through a link that leads out, goes; a relative one is written in full.
TEST_F(HostileConfiguration, FilesOnlyInsideTheEngineFolder)
{
    QTemporaryDir place;
    ASSERT_TRUE(QDir(place.path()).mkpath(QStringLiteral("engine/rules")));
    ASSERT_TRUE(QDir(place.path()).mkpath(QStringLiteral("outside")));
    const QString engine = QFileInfo(place.path() + QStringLiteral("/engine")).canonicalFilePath();
    for (const char *name : {"engine/rules/own.srs", "outside/secret"}) {
        QFile file(place.path() + QLatin1Char('/') + QLatin1String(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    ASSERT_TRUE(QFile::link(place.path() + QStringLiteral("/outside/secret"), engine + QStringLiteral("/link.srs")));
    ASSERT_TRUE(QFile::link(place.path() + QStringLiteral("/outside"), engine + QStringLiteral("/away")));
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/null"), engine + QStringLiteral("/null.srs")));
    ASSERT_EQ(::mkfifo((engine + QStringLiteral("/rules/fifo.srs")).toLocal8Bit().constData(), 0600), 0);
    SharedStore::setIntegrationPath(engine);

    const std::string in = engine.toStdString();
    const std::pair<std::string, std::string> cases[] = {
        {in + "/rules/own.srs", in + "/rules/own.srs"},
        {"rules/own.srs", in + "/rules/own.srs"},
        {in + "/rules/later.srs", ""}, // not there: no regular file
        {in + "/rules/fifo.srs", ""},
        {in + "/rules", ""},
        {in + "/null.srs", ""}, // a link to a device
        {in + "/rules/../../outside/secret", ""},
        {"../outside/secret", ""},
        {in + "/link.srs", ""},
        {in + "/away/secret", ""},
        {in + "/away/none-yet", ""},
        {in, ""},
        {"/etc/shadow", ""},
    };
    for (const auto &[given, kept] : cases) {
        Json route = Json::parse(R"({"rule_set":[{"type":"local","tag":"r"}]})");
        route["rule_set"][0]["path"] = given;
        EngineConfigFilter::singBoxRoute(route);
        EXPECT_EQ(route["rule_set"][0].value("path", ""), kept) << given;
    }
    // Xray joins an "ext:" file to its folder; the same rule holds.
    Json routing = Json::parse(R"({"rules":[{"type":"field","domain":["ext:rules/own.srs:a","ext:../outside/secret:b",
        "ext:link.srs:c","EXT:away/secret:d","ext-domain:/rules/own.srs:e","extra.example","ext:rules/fifo.srs:f",
        "ext:null.srs:g","ext:rules:h"]}]})");
    EngineConfigFilter::xrayRouting(routing);
    EXPECT_EQ(routing["rules"][0]["domain"],
              Json::parse(R"(["ext:rules/own.srs:a","ext-domain:/rules/own.srs:e","extra.example"])"));
}

// A service's routing may name the same few geo files in every one of a
// hundred thousand rules: the file system is asked once per file in a pass,
// and asked again in the next pass, since a file may change between starts.
TEST_F(HostileConfiguration, EachFileIsCheckedOncePerPass)
{
    QTemporaryDir place;
    const QString engine = QFileInfo(place.path()).canonicalFilePath();
    const auto make = [&engine](const char *name) {
        QFile file(engine + QLatin1Char('/') + QLatin1String(name));
        return file.open(QIODevice::WriteOnly);
    };
    ASSERT_TRUE(make("a.dat") && make("b.dat") && make("own.srs"));
    SharedStore::setIntegrationPath(engine);

    constexpr int kRules = 400;
    Json rules = Json::array();
    for (int i = 0; i < kRules; ++i)
        rules.push_back(
            {{"type", "field"},
             {"domain", {"ext:a.dat:ads", "ext:b.dat:ir", "EXT:a.dat:cn", "ext:later.dat:x", "full:a.example"}},
             {"outboundTag", "direct"}});
    const Json routing = {{"rules", rules}};
    const auto domainsAfterPass = [&routing](std::size_t checks) {
        Json copy = routing;
        const std::size_t before = EngineConfigFilter::fileChecks();
        EngineConfigFilter::xrayRouting(copy);
        EXPECT_EQ(EngineConfigFilter::fileChecks() - before, checks);
        for (const Json &rule : copy["rules"])
            EXPECT_EQ(rule["domain"], copy["rules"][0]["domain"]);
        return copy["rules"][0]["domain"];
    };
    EXPECT_EQ(domainsAfterPass(3), Json::parse(R"(["ext:a.dat:ads","ext:b.dat:ir","EXT:a.dat:cn","full:a.example"])"));

    // Between two starts one file went and another came.
    ASSERT_TRUE(QFile::remove(engine + QStringLiteral("/a.dat")));
    ASSERT_TRUE(make("later.dat"));
    EXPECT_EQ(domainsAfterPass(3), Json::parse(R"(["ext:b.dat:ir","ext:later.dat:x","full:a.example"])"));

    // Files named by path: a whole configuration's rule sets, relative or in full.
    Json whole = {{"route", {{"rule_set", Json::array()}}}};
    for (int i = 0; i < kRules; ++i)
        whole["route"]["rule_set"].push_back(
            {{"type", "local"},
             {"tag", "r" + std::to_string(i)},
             {"path", i % 2 ? "own.srs" : (engine + QStringLiteral("/own.srs")).toStdString()}});
    const std::size_t before = EngineConfigFilter::fileChecks();
    EngineConfigFilter::singBox(whole);
    EXPECT_EQ(EngineConfigFilter::fileChecks() - before, 1u);
    ASSERT_EQ(whole["route"]["rule_set"].size(), static_cast<std::size_t>(kRules));
    EXPECT_EQ(whole["route"]["rule_set"][1]["path"], (engine + QStringLiteral("/own.srs")).toStdString());
}

namespace {

// One kind of value at one key of a configuration: "%V%" in the text stands
// for each value; the value is kept as given (kept), dropped with its key, or
// kept as `becomes`.
struct KindCase {
    const char *value;
    bool kept;
    const char *becomes = nullptr;
};
struct KindRow {
    const char *kind;
    void (*filter)(Json &);
    const char *config;
    const char *path;
    std::vector<KindCase> cases;
};

} // namespace

// Every kind of plain value, at a key of that kind: what fits stays as it
// was, what does not goes with its key (or, in a list, as an item).
TEST_F(HostileConfiguration, EachValueKeepsItsKind)
{
    using namespace EngineConfigFilter;
    const KindRow rows[] = {
        {"address",
         xray,
         R"({"dns":{"clientIp":%V%}})",
         "dns.clientIp",
         {{R"("198.51.100.1")", true},
          {R"("2001:db8::1")", true},
          {R"("server.example.net")", true},
          {R"("")", true},
          {R"("/var/run/docker.sock")", false},
          {R"("@abstract")", false},
          {R"("unix:/run/victim.sock")", false},
          {R"("eth0")", false},
          {R"("fe80::1%eth0")", false},
          {R"("a.example/x")", false},
          {R"("10.0.0.300")", false},
          {"7", false},
          {R"(["198.51.100.1","/run/x.sock"])", true, R"(["198.51.100.1"])"}}},
        {"address or network",
         xrayOutbounds,
         R"([{"protocol":"wireguard","settings":{"address":%V%}}])",
         "0.settings.address",
         {{R"(["10.0.0.2/32","fd00::2/128"])", true}, {R"("/run/x.sock")", false}, {R"(["eth0"])", true, "[]"}}},
        {"network in CIDR form",
         singBoxRoute,
         R"({"rules":[{"ip_cidr":%V%,"outbound":"d"}]})",
         "rules.0.ip_cidr",
         {{R"(["10.0.0.0/8","2001:db8::/32","192.0.2.1"])", true},
          {R"(["10.0.0.0/33","example.net"])", true, "[]"},
          {R"("10.0.0.0/8x")", false}}},
        {"host and port",
         xrayOutbounds,
         R"([{"protocol":"wireguard","settings":{"peers":[{"publicKey":"p","endpoint":%V%}]}}])",
         "0.settings.peers.0.endpoint",
         {{R"("198.51.100.5:51820")", true},
          {R"("[2001:db8::5]:51820")", true},
          {R"("wg.example.net:51820")", true},
          {R"("198.51.100.5")", false},
          {R"("/run/wg.sock")", false},
          {R"("198.51.100.5:70000")", false}}},
        {"port or range",
         xrayRouting,
         R"({"rules":[{"type":"field","port":%V%,"outboundTag":"d"}]})",
         "rules.0.port",
         {{"443", true},
          {R"("443")", true},
          {R"("0-65535")", true},
          {R"("53,443,1000-2000")", true},
          {R"("1000:2000")", true},
          {"65536", false},
          {"-1", false},
          {R"("env:PORT")", false},
          {R"("")", false},
          {R"("80-")", false},
          {"true", false}}},
        {"URL",
         xray,
         R"({"observatory":{"subjectSelector":["p"],"probeURL":%V%}})",
         "observatory.probeURL",
         {{R"("https://www.example.com/generate_204")", true},
          {R"("http://198.51.100.1:8080/x")", true},
          {R"("file:///etc/shadow")", false},
          {R"("unix:///run/x.sock")", false},
          {R"("http:///run/x.sock")", false}}},
        {"word",
         xrayOutbounds,
         R"([{"protocol":"freedom","streamSettings":{"network":%V%}}])",
         "0.streamSettings.network",
         {{R"("ws")", true},
          {R"("grpc")", true},
          {R"("xhttp")", true},
          {R"("domainsocket")", false},
          {R"("ws ")", false},
          {"1", false}}},
        {"network name",
         xrayRouting,
         R"({"rules":[{"type":"field","network":%V%,"outboundTag":"d"}]})",
         "rules.0.network",
         {{R"("tcp,udp")", true}, {R"("udp")", true}, {R"("unix")", false}}},
        {"number",
         xray,
         R"({"policy":{"levels":{"0":{"handshake":%V%}}}})",
         "policy.levels.0.handshake",
         {{"4", true}, {"4.5", true}, {R"("4")", true}, {R"("four")", false}, {"true", false}, {"{}", false}}},
        {"boolean",
         xray,
         R"({"dns":{"disableCache":%V%}})",
         "dns.disableCache",
         {{"true", true}, {"false", true}, {R"("true")", false}, {"1", false}}},
        {"free text",
         xrayOutbounds,
         R"([{"protocol":"trojan","settings":{"servers":[{"address":"198.51.100.1","port":443,"password":%V%}]}}])",
         "0.settings.servers.0.password",
         {{R"("p@ss /with:anything")", true}, {"5", true}, {R"({"a":1})", false}, {R"([["nested"]])", true, "[]"}}},
    };
    for (const KindRow &row : rows)
        for (const KindCase &c : row.cases) {
            std::string text = row.config;
            text.replace(text.find("%V%"), 3, c.value);
            Json document = Json::parse(text);
            row.filter(document);
            const std::optional<Json> got = goRead(document, row.path);
            const std::string context = std::string(row.kind) + ": " + c.value;
            if (!c.kept)
                EXPECT_FALSE(got) << context << " is " << got->dump();
            else
                EXPECT_EQ(got.value_or("<none>"), Json::parse(c.becomes ? c.becomes : c.value)) << context;
        }
}

// A value of the wrong kind where the configuration cannot do without it
// refuses the start (naming the key, not the value); one that tells what the
// engine would run drops the whole entry.
TEST_F(HostileConfiguration, AWrongEssentialValueRefusesAndAWrongKindDropsItsEntry)
{
    using namespace EngineConfigFilter;
    const std::pair<void (*)(Json &), const char *> refused[] = {
        {xrayOutbounds,
         R"([{"protocol":"vless","settings":{"vnext":[{"address":"/var/run/docker.sock","port":443,"users":[]}]}}])"},
        {xrayOutbounds, R"([{"protocol":"trojan","settings":{"servers":[{"address":"a.example","port":"env:P"}]}}])"},
        {singBoxOutbounds, R"([{"type":"trojan","tag":"p","server":"@/var/run/docker.sock","server_port":443}])"},
        {singBox, R"({"inbounds":[{"type":"mixed","listen_port":"/run/x.sock"}]})"},
        {xray, R"({"inbounds":[{"protocol":"socks","port":"unix:/run/x.sock"}]})"},
    };
    for (const auto &[filter, text] : refused) {
        Json document = Json::parse(text);
        try {
            filter(document);
            ADD_FAILURE() << text << " was not refused";
        } catch (const RefusedConfiguration &refusal) {
            const std::string what = refusal.what();
            for (const char *value : {"docker", "/run/", "env:"})
                EXPECT_EQ(what.find(value), std::string::npos) << what;
        }
    }

    // The kinds root may run, and no other: the entry goes whole.
    const std::pair<void (*)(Json &), const char *> dropped[] = {
        {singBoxOutbounds, R"([{"type":"tor","tag":"t"},{"type":"TOR"},{"type":"Direct"},{"tag":"no type"}])"},
        {xrayOutbounds, R"([{"protocol":"loopback","settings":{"inboundTag":"x"}},{"protocol":"Freedom"}])"},
    };
    for (const auto &[filter, text] : dropped) {
        Json document = Json::parse(text);
        filter(document);
        EXPECT_EQ(document, Json::array()) << text;
    }
}

// The list of what the service may never give root is kept by the shapes.
TEST(EngineConfigShapes, NameNoneOfTheKeysRootMayNotBeGiven)
{
    namespace shapes = EngineConfigFilter::shapes;
    const Json xray = Json::parse(shapes::kXray);
    const Json singBox = Json::parse(shapes::kSingBox);
    for (const shapes::Never &never : shapes::kNever) {
        const Json &all = std::string_view(never.engine) == "xray" ? xray : singBox;
        ASSERT_TRUE(all.contains(never.shape)) << never.shape;
        const Json &shape = all[never.shape];
        EXPECT_FALSE(shape.contains(never.key)) << never.shape << "." << never.key << ": " << never.reason;
        for (const Json &part : shape.value("+", Json::array()))
            EXPECT_FALSE(all[part.get<std::string>().substr(1)].contains(never.key)) << never.key;
        EXPECT_NE(std::string_view(never.reason), "") << never.key;
    }
    for (const shapes::MayRun &entry : shapes::kMayRun)
        EXPECT_NE(std::string_view(entry.reason), "") << entry.word;
}

// A whole sing-box configuration of the service keeps no tunnel of its own:
// in proxy mode there is none at all, in tunnel mode only the client's.
TEST_F(HostileConfiguration, NoServiceTunnelInEitherMode)
{
    for (const Mode &mode : kModes) {
        choose(mode);
        VpnService hostile = server("sing-box-whole");
        const Json text = Json::parse(startTexts(hostile).front());
        std::vector<Json> tunnels;
        for (const Json &inbound : text.value("inbounds", Json::array()))
            if (inbound.value("type", "") == "tun")
                tunnels.push_back(inbound);
        if (mode.adapter == InterfaceAdapterMode::PROXY) {
            EXPECT_TRUE(tunnels.empty()) << mode.name << ": " << text["inbounds"].dump();
            continue;
        }
        ASSERT_EQ(tunnels.size(), 1u) << mode.name;
        EXPECT_NE(tunnels[0].value("tag", ""), "own-tun") << mode.name;
        EXPECT_NE(tunnels[0].value("interface_name", ""), "utun7") << mode.name;
    }
}
