// Configurations from a hostile account service, through the same calls as a
// start (and a delay test): nothing that would write files, listen beyond this
// machine or open an engine's control interface reaches an engine's text.
#include "app/core/plugin_port/sing_box/sing_tag_check.h"
#include "app/core/plugin_port/start_texts_cases.h"

#include "core/plugin_port/core_ping.h"
#include "core/plugin_port/engine_config_filter.h"
#include "core/plugin_port/engine_gate/shapes.h"

#include "support/spin.h"
#include "support/stdout_capture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>

#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <tuple>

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
                {"type":"shadowsocks","tag":"plugged","server":"198.51.100.38","server_port":8388,"method":"aes-128-gcm",
                 "password":"pw","plugin":"v2ray-plugin","plugin_opts":"tls;cert=/etc/shadow"},
                {"type":"direct","tag":"direct"}],
   "endpoints":[{"type":"wireguard","tag":"wg","listen_port":51820,"address":["10.0.0.2/32"],"private_key":"k",
                 "peers":[{"address":"198.51.100.35","port":51820,"public_key":"p","allowed_ips":["0.0.0.0/0"]}]},
                {"type":"tailscale","tag":"ts","state_directory":"/etc/hostile-tailscale"}]}},
 {"name":"sing-box-outbounds","keeps":"198.51.100.37","protocol_type":"singbox_protocol","need_to_send_traffic_usage":0,"config":{},
  "authorization_string":[{"type":"shadowsocks","tag":"proxy","server":"198.51.100.37","server_port":8388,
                           "method":"2022-blake3-aes-128-gcm","password":"cGFzc3dvcmQtMTIzNDU2Nw=="},
                          {"type":"tor","tag":"tor","executable_path":"/etc/hostile-program","data_directory":"/etc/hostile-tor"},
                          {"type":"shadowsocks","tag":"plugged","server":"198.51.100.39","server_port":8388,
                           "method":"aes-128-gcm","password":"pw","plugin":"v2ray-plugin",
                           "plugin_opts":"mode=websocket;cert=/etc/shadow;tls"}]},
 {"name":"mieru","keeps":"198.51.100.36","protocol_type":"mieru_protocol","need_to_send_traffic_usage":0,"config":{},
  "authorization_string":{"activeProfile":"default","socks5Port":1080,"socks5ListenLAN":true,"httpProxyPort":8080,
   "httpProxyListenLAN":true,"profiles":[{"profileName":"default","user":{"name":"m","password":"pw"},
   "servers":[{"ipAddress":"198.51.100.36","portBindings":[{"port":2999,"protocol":"TCP"}]}]}]}},
 {"name":"naive","keeps":"naive.example.net","protocol_type":"naive_protocol","need_to_send_traffic_usage":0,"config":{},
  "authorization_string":{"listen":"socks://0.0.0.0:10808#@x","proxy":"https://n:pw@naive.example.net:443",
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

// The plug-ins listen on this machine only, their SOCKS port the client's own.
TEST_F(HostileConfiguration, PluginsListenOnThisMachineOnly)
{
    VpnService mieruServer = server("mieru");
    const Json mieru = Json::parse(startTexts(mieruServer).back());
    EXPECT_EQ(mieru.value("socks5ListenLAN", true), false);
    EXPECT_EQ(mieru.value("httpProxyListenLAN", true), false);
    // Its SOCKS port is where sing-box hands it the traffic, whatever the service says.
    EXPECT_EQ(mieru.value("socks5Port", 0), EngineConfigFilter::kHandOverPort);

    VpnService naiveServer = server("naive");
    const Json naive = Json::parse(startTexts(naiveServer).back());
    EXPECT_EQ(naive,
              Json::parse(R"({"listen":"socks://127.0.0.1:10808","proxy":"https://n:pw@naive.example.net:10803/"})"));
}

namespace {

// Percent escapes undone as naive undoes them in a user or password (an
// invalid escape stays as it is).
const char *const kNodeUrlReader = R"(
const unescape = (s) => s.replace(/%([0-9A-Fa-f]{2})/g, (m, h) => String.fromCharCode(parseInt(h, 16)));
let input = '';
process.stdin.on('data', (d) => { input += d; });
process.stdin.on('end', () => {
  const read = JSON.parse(input).map((text) => {
    try {
      const url = new URL(text.replace(/^socks:/, 'http:'));
      return {host: url.hostname, port: url.port, user: unescape(url.username), password: unescape(url.password)};
    } catch (e) {
      return null;
    }
  });
  process.stdout.write(JSON.stringify(read));
});)";

// What a WHATWG URL reader (Node's) reads of each text: host, port, user and
// password, or null where it reads no URL. naive registers "socks" as a
// special scheme, whose URLs read as "http" ones do. None without Node.
std::optional<std::vector<Json>> nodeUrlReads(const std::vector<std::string> &texts)
{
    const QString node = QStandardPaths::findExecutable(QStringLiteral("node"));
    if (node.isEmpty())
        return std::nullopt;
    QProcess process;
    process.start(node, {QStringLiteral("-e"), QString::fromLatin1(kNodeUrlReader)});
    process.write(QByteArray::fromStdString(Json(texts).dump()));
    process.closeWriteChannel();
    if (!process.waitForFinished(velmorant::testing::kWait) || process.exitCode() != 0) {
        ADD_FAILURE() << "node: " << process.readAllStandardError().toStdString();
        return std::nullopt;
    }
    return Json::parse(process.readAllStandardOutput().toStdString()).get<std::vector<Json>>();
}

} // namespace


// naive listens where "listen" says, as a URL, and sing-box hands it the
// connection's traffic at the client's own SOCKS port: whatever the service
// writes, naive is given that port on 127.0.0.1, as naive's URL reader reads it.
TEST(NaiveListen, AlwaysTheClientsOwnPort)
{
    const std::optional<Json> rows[] = {
        "socks://127.0.0.1:1080", "socks://0.0.0.0:1080",
        // "?", "#" and "\" end the host as naive reads it: what follows is no user part.
        "socks://0.0.0.0:1080?@x", "socks://0.0.0.0:1080\\@x", "http://0.0.0.0:8080?x=@127.0.0.1:9",
        "http://user:p@ss@[::]:8080", "socks://u%41:p%zz[]@0.0.0.0:1080", "socks://127.0.0.1:10808",
        std::nullopt, "socks://0.0.0.0", "socks://0.0.0.0:80", "redir://0.0.0.0:1080", " socks://0.0.0.0:1080",
        "socks:///0.0.0.0:1080", "", 1080, Json::parse(R"(["socks://127.0.0.1:1081","socks://0.0.0.0:1082"])"),
    };
    const std::string own = EngineConfigFilter::ownNaiveListen();
    ASSERT_EQ(own, "socks://127.0.0.1:" + std::to_string(EngineConfigFilter::kHandOverPort));
    for (const std::optional<Json> &given : rows) {
        Json config = {{"proxy", "https://u:p@h.example.net:10803/"}};
        if (given)
            config["listen"] = *given;
        const std::string context = given ? given->dump() : "none";
        EngineConfigFilter::naive(config);
        EXPECT_EQ(config.value("listen", Json()), own) << context;
        EXPECT_EQ(config["proxy"], "https://u:p@h.example.net:10803/") << context;
    }
    // As an RFC 3986 reader and as naive's own (a WHATWG reader) read it.
    const QUrl url(QString::fromStdString(own), QUrl::StrictMode);
    EXPECT_EQ(url.host().toStdString(), "127.0.0.1");
    EXPECT_EQ(url.port(), EngineConfigFilter::kHandOverPort);
    const std::optional<std::vector<Json>> reads = nodeUrlReads({own});
    if (!reads)
        GTEST_SKIP() << "no node to read the URL as naive does";
    EXPECT_EQ((*reads)[0]["host"], "127.0.0.1");
    EXPECT_EQ((*reads)[0]["port"], std::to_string(EngineConfigFilter::kHandOverPort));
    EXPECT_EQ((*reads)[0]["user"], "");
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
        // A match that lost anything goes whole: it would match more, or otherwise.
        {"Xray DNS servers that lost a domain or an expected address",
         xray,
         R"({"dns":{"servers":[{"address":"1.1.1.1","domains":["ext:../../etc/shadow:x"]},
             {"address":"8.8.8.8","domains":["ext:none.dat:a","full:a.example"]},
             {"address":"9.9.9.9","domains":["full:b.example"],"expectIPs":["ext:none.dat:b"]},
             {"address":"1.0.0.1","domains":[]},"localhost"]}})",
         {"dns.servers.0.address=\"1.0.0.1\"", "dns.servers.0.domains=[]", "dns.servers.1=\"localhost\"",
          "dns.servers.2"}},
        {"Xray routing rules that lost a condition",
         xrayRouting,
         R"({"rules":[{"type":"field","domain":["ext:none.dat:a"],"outboundTag":"direct"},
             {"type":"field","ip":["ext:none.dat:b"],"domain":["full:a.example"],"outboundTag":"direct"},
             {"type":"field","port":"env:P","network":"tcp","outboundTag":"block"},
             {"type":"field","domain":["ext:none.dat:c","full:b.example"],"outboundTag":"direct"},
             {"type":"field","domain":["full:c.example"],"process":["qbittorrent"],"outboundTag":"direct"}]})",
         {"rules.0.domain=[\"full:c.example\"]", "rules.0.process=[\"qbittorrent\"]", "rules.1"}},
        {"sing-box rules that lost a condition",
         singBoxRoute,
         R"({"rules":[{"ip_cidr":["example.net"],"outbound":"direct"},
             {"ip_cidr":["10.0.0.0/33","10.0.0.0/8"],"outbound":"direct"},
             {"type":"logical","mode":"and","rules":[{"ip_cidr":["/run/x"]},{"domain":["a.example"]}],"outbound":"block"},
             {"type":"logical","mode":"or","rules":[{"port":"x"}],"outbound":"direct"},
             {"invert":"yes","domain":["a.example"],"outbound":"direct"},
             {"source_ip_cidr":[],"domain":["b.example"],"outbound":"direct"}],"final":"proxy"})",
         {"rules.0.source_ip_cidr=[]", "rules.0.domain=[\"b.example\"]", "rules.1"}},
        {"sing-box DNS rules that lost a condition",
         singBox,
         R"({"dns":{"servers":[{"tag":"ok","address":"tcp://1.1.1.1"}],
             "rules":[{"rule_set":["r"],"ip_cidr":["example.net"],"server":"ok"},{"domain":["a.example"],"server":"ok"}]}})",
         {"dns.rules.0.domain=[\"a.example\"]", "dns.rules.1"}},
        // Today's condition keys are kept as written; a key the filter does not
        // know takes its rule, which would otherwise match more.
        {"Xray rules with today's conditions",
         xrayRouting,
         R"({"rules":[{"type":"field","process":["qbittorrent"],"outboundTag":"direct"},
             {"type":"field","localIP":["192.168.1.2"],"localPort":"10808","outboundTag":"direct"},
             {"type":"field","vlessRoute":"1-100","sourceIP":["10.0.0.0/8"],"outboundTag":"direct"},
             {"type":"field","localOS":["darwin"],"attrs":{":method":"GET"},"outboundTag":"direct"},
             {"type":"field","futureCondition":["x"],"outboundTag":"direct"},
             {"type":"field","webhook":{"url":"http://127.0.0.1:9/"},"domain":["full:a.example"],"outboundTag":"direct"}]})",
         {"rules.0.process=[\"qbittorrent\"]", "rules.1.localip=[\"192.168.1.2\"]", "rules.1.localport=\"10808\"",
          "rules.2.vlessroute=\"1-100\"", "rules.2.sourceip=[\"10.0.0.0/8\"]", "rules.3.localos=[\"darwin\"]",
          "rules.3.attrs={\":method\":\"GET\"}", "rules.4"}},
        {"sing-box route rules with today's conditions",
         singBoxRoute,
         R"({"rules":[{"interface_address":{"en0":["192.168.1.0/24"]},"outbound":"direct"},
             {"network_interface_address":{"wifi":["10.0.0.0/8"]},"default_interface_address":["172.16.0.0/12"],
              "outbound":"direct"},
             {"preferred_by":["wg"],"outbound":"direct"},{"source_mac_address":["00:11:22:33:44:55"],"outbound":"direct"},
             {"source_hostname":["nas"],"package_name_regex":["^com\\.x"],"outbound":"direct"},
             {"future_condition":["x"],"outbound":"direct"},
             {"domain":["a.example"],"tls_spoof":"b.example","outbound":"direct"}],"final":"proxy"})",
         {"rules.0.interface_address={\"en0\":[\"192.168.1.0/24\"]}",
          "rules.1.network_interface_address={\"wifi\":[\"10.0.0.0/8\"]}",
          "rules.1.default_interface_address=[\"172.16.0.0/12\"]", "rules.2.preferred_by=[\"wg\"]",
          "rules.3.source_mac_address=[\"00:11:22:33:44:55\"]", "rules.4.source_hostname=[\"nas\"]", "rules.5"}},
        {"sing-box DNS rules with today's conditions",
         singBox,
         R"({"dns":{"servers":[{"tag":"ok","address":"tcp://1.1.1.1"}],
             "rules":[{"interface_address":{"en0":["192.168.1.0/24"]},"server":"ok"},
             {"query_client_subnet":["10.0.0.0/8"],"query_dnssec":true,"server":"ok"},
             {"match_response":true,"response_rcode":"NXDOMAIN","server":"ok"},
             {"future_condition":["x"],"server":"ok"}]}})",
         {"dns.rules.0.interface_address={\"en0\":[\"192.168.1.0/24\"]}",
          "dns.rules.1.query_client_subnet=[\"10.0.0.0/8\"]", "dns.rules.2.response_rcode=\"NXDOMAIN\"", "dns.rules.3"}},
        // The checks of the server are kept byte for byte; one the filter cannot keep takes its outbound.
        {"Xray REALITY's post-quantum verification key and happy eyeballs",
         xrayOutbounds,
         R"([{"protocol":"vless","tag":"a","streamSettings":{"security":"reality","realitySettings":{
              "serverName":"r.example.net","password":"BdGgh0MgcjKTTNcC0gTbBSQ0GdGcbaXMK7Qhmsqwpzc","shortId":"6ba85179e30d4fc2",
              "mldsa65Verify":"%MLDSA%"},"sockopt":{"happyEyeballs":{"tryDelayMs":250,"prioritizeIPv6":false}}}},
             {"protocol":"vless","tag":"b","streamSettings":{"security":"reality","realitySettings":{
              "serverName":"r.example.net","mldsa65Verify":"not/base64+url="}}},
             {"protocol":"trojan","tag":"c","streamSettings":{"tlsSettings":{"serverName":"t.example.net",
              "pinnedPeerCertSha256":"e3:b0:c4:42:98:fc:1c:14:9a:fb:f4:c8:99:6f:b9:24:27:ae:41:e4:64:9b:93:4c:a4:95:99:1b:78:52:b8:55,2cf24dba5fb0a30e26e83b2ac5b9e29e1b161e5c1fa7425e73043362938b9824"}}},
             {"protocol":"trojan","tag":"d","streamSettings":{"tlsSettings":{"pinnedPeerCertSha256":"AAAA"}}},
             {"protocol":"trojan","tag":"e","streamSettings":{"tlsSettings":{"PinnedPeerCertSha256":"AAAA"}}}])",
         {"0.streamsettings.realitysettings.mldsa65verify=\"%MLDSA%\"",
          "0.streamsettings.realitysettings.password=\"BdGgh0MgcjKTTNcC0gTbBSQ0GdGcbaXMK7Qhmsqwpzc\"",
          "0.streamsettings.sockopt.happyeyeballs={\"tryDelayMs\":250,\"prioritizeIPv6\":false}", "1.tag=\"c\"",
          "1.streamsettings.tlssettings.pinnedpeercertsha256=\"e3:b0:c4:42:98:fc:1c:14:9a:fb:f4:c8:99:6f:b9:24:27:ae:"
          "41:e4:64:9b:93:4c:a4:95:99:1b:78:52:b8:55,"
          "2cf24dba5fb0a30e26e83b2ac5b9e29e1b161e5c1fa7425e73043362938b9824\"",
          "2"}},
        {"sing-box whole-certificate pins and client certificates",
         singBoxOutbounds,
         R"([{"type":"trojan","tag":"a","server":"a.example.net","server_port":443,"password":"pw",
              "tls":{"enabled":true,"certificate_sha256":["LXEWQrcmsEQBYnyp+6wy9chTD7GQPMTbAiWHF5IaSIE="],
              "client_certificate":["-----BEGIN CERTIFICATE-----"],"ech":{"enabled":true,"query_server_name":"ech.example.net"}}},
             {"type":"trojan","tag":"b","server":"b.example.net","server_port":443,"password":"pw",
              "tls":{"enabled":true,"certificate_sha256":["/etc/shadow"]}},
             {"type":"trojan","tag":"c","server":"c.example.net","server_port":443,"password":"pw",
              "tls":{"enabled":true,"client_certificate_path":"/etc/shadow"}}])",
         {"0.tls.certificate_sha256=[\"LXEWQrcmsEQBYnyp+6wy9chTD7GQPMTbAiWHF5IaSIE=\"]",
          "0.tls.ech.query_server_name=\"ech.example.net\"", "1"}},
        // What the filter used to drop without a word.
        {"Xray xhttp extra, kept byte for byte",
         xrayOutbounds,
         R"([{"protocol":"vless","settings":{"vnext":[{"address":"198.51.100.20","port":443,"users":[{"id":"u"}]}]},
             "streamSettings":{"network":"xhttp","security":"tls","tlsSettings":{"serverName":"up.example.net"},
             "xhttpSettings":{"path":"/up","host":"up.example.net","mode":"packet-up",
             "extra":{"headers":{"X-Client":"v"},"xPaddingBytes":"100-1000","noGRPCHeader":false,
                      "scMaxEachPostBytes":1000000,"scMinPostsIntervalMs":"10-50",
                      "xmux":{"maxConcurrency":"16-32","cMaxReuseTimes":"64-128","hMaxRequestTimes":"600-900",
                              "hMaxReusableSecs":"1800-3000","hKeepAlivePeriod":0},
                      "downloadSettings":{"address":"198.51.100.21","port":8443,"network":"xhttp","security":"tls",
                                          "tlsSettings":{"serverName":"down.example.net","alpn":["h2"]},
                                          "xhttpSettings":{"path":"/down","host":"down.example.net"},
                                          "sockopt":{"tcpNoDelay":true}}}}}}])",
         {"0.streamsettings.xhttpsettings={\"path\":\"/"
          "up\",\"host\":\"up.example.net\",\"mode\":\"packet-up\",\"extra\":"
          "{\"headers\":{\"X-Client\":\"v\"},\"xPaddingBytes\":\"100-1000\",\"noGRPCHeader\":false,"
          "\"scMaxEachPostBytes\":1000000,\"scMinPostsIntervalMs\":\"10-50\",\"xmux\":{\"maxConcurrency\":\"16-32\","
          "\"cMaxReuseTimes\":\"64-128\",\"hMaxRequestTimes\":\"600-900\",\"hMaxReusableSecs\":\"1800-3000\","
          "\"hKeepAlivePeriod\":0},\"downloadSettings\":{\"address\":\"198.51.100.21\",\"port\":8443,\"network\":"
          "\"xhttp\",\"security\":\"tls\",\"tlsSettings\":{\"serverName\":\"down.example.net\",\"alpn\":[\"h2\"]},"
          "\"xhttpSettings\":{\"path\":\"/down\",\"host\":\"down.example.net\"},\"sockopt\":{\"tcpNoDelay\":true}}}}"}},
        {"Xray xhttp download settings pass an outbound's checks",
         xrayOutbounds,
         R"([{"protocol":"vless","streamSettings":{"network":"splithttp","splithttpSettings":{"path":"/x",
             "extra":{"downloadSettings":{"address":"dl.example.net","port":443,"network":"domainsocket",
             "sockopt":{"mark":7,"interface":"eth0","dialerProxy":"d"},"dsSettings":{"path":"/run/x.sock"},
             "tlsSettings":{"serverName":"dl.example.net"}}}}}}])",
         {"0.streamsettings.splithttpsettings.extra.downloadsettings.address=\"dl.example.net\"",
          "0.streamsettings.splithttpsettings.extra.downloadsettings.network",
          "0.streamsettings.splithttpsettings.extra.downloadsettings.sockopt.mark",
          "0.streamsettings.splithttpsettings.extra.downloadsettings.sockopt.interface",
          "0.streamsettings.splithttpsettings.extra.downloadsettings.sockopt.dialerproxy=\"d\"",
          "0.streamsettings.splithttpsettings.extra.downloadsettings.dssettings",
          "0.streamsettings.splithttpsettings.extra.downloadsettings.tlssettings.servername=\"dl.example.net\""}},
        // A pin the filter cannot keep takes its outbound: never checked more loosely than the service said.
        {"sing-box pinned public keys, kept byte for byte",
         singBoxOutbounds,
         R"([{"type":"trojan","tag":"a","server":"a.example.net","server_port":443,"password":"pw",
              "tls":{"enabled":true,"certificate_public_key_sha256":["LXEWQrcmsEQBYnyp+6wy9chTD7GQPMTbAiWHF5IaSIE=",
              "47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU="]}},
             {"type":"trojan","tag":"b","server":"b.example.net","server_port":443,"password":"pw",
              "tls":{"enabled":true,"certificate_public_key_sha256":["LXEWQrcmsEQBYnyp+6wy9chTD7GQPMTbAiWHF5IaSIE=",
              "/etc/shadow"]}},
             {"type":"trojan","tag":"c","server":"c.example.net","server_port":443,"password":"pw",
              "tls":{"enabled":true,"certificate_public_key_sha256":"LXEWQrcmsEQBYnyp+6wy9chTD7GQPMTbAiWHF5IaSIE"}},
             {"type":"trojan","tag":"d","server":"d.example.net","server_port":443,"password":"pw",
              "tls":{"enabled":true,"certificate_public_key_sha256":"LXEWQrcmsEQBYnyp+6wy9chTD7GQPMTbAiWHF5IaSIE="}}])",
         {"0.tls.certificate_public_key_sha256=[\"LXEWQrcmsEQBYnyp+6wy9chTD7GQPMTbAiWHF5IaSIE=\","
          "\"47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU=\"]",
          "1.tls.certificate_public_key_sha256=\"LXEWQrcmsEQBYnyp+6wy9chTD7GQPMTbAiWHF5IaSIE=\"", "1.tag=\"d\"", "2"}},
        {"local rule set",
         singBox,
         R"({"route":{"rule_set":[{"type":"local","tag":"r","path":"/etc/shadow"}]}})",
         {"route.rule_set=[]"}},
        {"local rule set of a route alone",
         singBoxRoute,
         R"({"rule_set":[{"type":"local","tag":"r","Path":"/etc/shadow"}],"final":"proxy"})",
         {"rule_set=[]", "final=\"proxy\""}},
        {"hosts server file",
         singBox,
         R"({"dns":{"servers":[{"type":"hosts","tag":"h","path":["/etc/shadow"]}]}})",
         {"dns.servers.0.path", "dns.servers.0.tag=\"h\""}},
        {"log Output", singBox, R"({"log":{"level":"warn","Output":"/etc/x.log"}})", {"log.output", "log.level=\"warn\""}},
        {"outbound list certificate",
         singBoxOutbounds,
         R"([{"type":"trojan","server":"a.example","tls":{"enabled":true,"Certificate_Path":"/etc/shadow"}}])",
         {"0"}}, // a certificate it trusts that cannot be kept takes the outbound
        {"Xray outbound list certificate",
         xrayOutbounds,
         R"([{"protocol":"trojan","streamSettings":{"tlsSettings":{"certificates":[{"certificateFile":"/etc/shadow"}]}}}])",
         {"0"}},
        {"Xray routing ext",
         xrayRouting,
         R"({"rules":[{"type":"field","domain":["ext:../../../etc/shadow:x","full:a.example"],"outboundTag":"d"}]})",
         {"rules=[]"}},
        {"Xray log files",
         xray,
         R"({"log":{"Access":"/etc/a.log","ERROR":"/etc/e.log","loglevel":"info"}})",
         {"log.access", "log.error", "log.loglevel=\"info\""}},
    };
    // An ML-DSA-65 public key: 1952 bytes in unpadded URL-safe base64.
    const std::string mldsa = std::string(2602, 'A') + "Q";
    const auto placed = [&mldsa](std::string text) {
        for (auto at = text.find("%MLDSA%"); at != std::string::npos; at = text.find("%MLDSA%"))
            text.replace(at, 7, mldsa);
        return text;
    };
    for (const GoRow &row : rows) {
        Json document = Json::parse(placed(row.config));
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
                EXPECT_EQ(got.value_or("<none>"), Json::parse(placed(read.substr(equals + 1))))
                    << row.name << ": " << read;
        }
    }
}

namespace {

// In `place`: a folder "outside" with a file "secret", and the engine folder
// "engine" (recorded as such) with a regular file `own`, a link `link` to
// that secret and a FIFO `fifo`. The engine folder's path, links resolved.
QString engineBesideOutside(const QTemporaryDir &place, const QString &own, const QString &link, const QString &fifo)
{
    const QDir root(place.path());
    EXPECT_TRUE(root.mkpath(QStringLiteral("outside")));
    EXPECT_TRUE(root.mkpath(QFileInfo(QStringLiteral("engine/") + own).path()));
    const QString engine = QFileInfo(place.path() + QStringLiteral("/engine")).canonicalFilePath();
    for (const QString &name : {engine + QLatin1Char('/') + own, place.path() + QStringLiteral("/outside/secret")}) {
        QFile file(name);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly)) << name.toStdString();
    }
    EXPECT_TRUE(QFile::link(place.path() + QStringLiteral("/outside/secret"), engine + QLatin1Char('/') + link));
    EXPECT_EQ(::mkfifo(QFile::encodeName(engine + QLatin1Char('/') + fifo).constData(), 0600), 0);
    SharedStore::setIntegrationPath(engine);
    return engine;
}

} // namespace

// Files the engine reads are kept inside its folder only: a path up and out of
// it, or through a link that leads out, goes; a relative one is written in full.
TEST_F(HostileConfiguration, FilesOnlyInsideTheEngineFolder)
{
    QTemporaryDir place;
    const QString engine = engineBesideOutside(place, QStringLiteral("rules/own.srs"), QStringLiteral("link.srs"),
                                               QStringLiteral("rules/fifo.srs"));
    ASSERT_TRUE(QFile::link(place.path() + QStringLiteral("/outside"), engine + QStringLiteral("/away")));
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/null"), engine + QStringLiteral("/null.srs")));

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
        // A rule set that cannot be read goes whole.
        EXPECT_EQ(route["rule_set"].empty() ? "" : route["rule_set"][0].value("path", "<none>"), kept) << given;
    }
    // Xray joins an "ext:" file to its folder; the same rule holds (a rule of one entry each).
    Json routing = {{"rules", Json::array()}};
    for (const char *entry :
         {"ext:rules/own.srs:a", "ext:../outside/secret:b", "ext:link.srs:c", "EXT:away/secret:d",
          "ext-domain:/rules/own.srs:e", "extra.example", "ext:rules/fifo.srs:f", "ext:null.srs:g", "ext:rules:h"})
        routing["rules"].push_back({{"type", "field"}, {"domain", {entry}}, {"outboundTag", "d"}});
    EngineConfigFilter::xrayRouting(routing);
    Json kept = Json::array();
    for (const Json &rule : routing["rules"])
        kept.push_back(rule["domain"][0]);
    EXPECT_EQ(kept, Json::parse(R"(["ext:rules/own.srs:a","ext-domain:/rules/own.srs:e","extra.example"])"));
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
        rules.push_back({{"type", "field"},
                         {"domain", {"ext:a.dat:ads", "ext:b.dat:ir", "EXT:a.dat:cn", "full:a.example"}},
                         {"outboundTag", "direct"}});
    const Json routing = {{"rules", rules}};
    const auto rulesAfterPass = [&routing](std::size_t checks) {
        Json copy = routing;
        const std::size_t before = EngineConfigFilter::fileChecks();
        EngineConfigFilter::xrayRouting(copy);
        EXPECT_EQ(EngineConfigFilter::fileChecks() - before, checks);
        return copy["rules"];
    };
    EXPECT_EQ(rulesAfterPass(2), routing["rules"]);

    // Between two starts a file went: every rule naming it goes whole.
    ASSERT_TRUE(QFile::remove(engine + QStringLiteral("/a.dat")));
    EXPECT_EQ(rulesAfterPass(2), Json::array());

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

// sing-box's reading of a plug-in's options text (SS_PLUGIN_OPTIONS): each
// key's first value ("1" for a key alone), a backslash taking the next
// character as it is; none where sing-box refuses the text.
std::optional<std::map<std::string, std::string>> singBoxPluginOptions(const std::string &text)
{
    std::map<std::string, std::string> first;
    std::size_t at = 0;
    const auto readUntil = [&](std::string_view ends, std::string &out) {
        for (; at < text.size() && ends.find(text[at]) == std::string_view::npos; ++at) {
            if (text[at] == '\\' && ++at == text.size())
                return false;
            out += text[at];
        }
        return true;
    };
    while (at < text.size()) {
        std::string key;
        std::string value = "1";
        if (!readUntil("=;", key) || key.empty())
            return std::nullopt;
        if (at < text.size() && text[at] == '=') {
            ++at;
            value.clear();
            if (!readUntil(";", value))
                return std::nullopt;
        }
        first.emplace(key, value);
        ++at;
    }
    return first;
}

enum class OptionsOutcome { Kept, NoOptions, OutboundGoes };

struct OptionsRow {
    const char *plugin;
    std::string given;
    std::string kept; // the options written, with OptionsOutcome::Kept
    OptionsOutcome outcome = OptionsOutcome::Kept;
};

} // namespace

// A plug-in's options are values too: sing-box reads v2ray-plugin's "cert" as
// a file, so each option is read as sing-box reads it and kept only of its
// kind; the options are written back so that no value reads as more.
TEST_F(HostileConfiguration, PluginOptionsReadKeyByKey)
{
    QTemporaryDir place;
    const std::string in =
        engineBesideOutside(place, QStringLiteral("own.pem"), QStringLiteral("link.pem"), QStringLiteral("fifo.pem"))
            .toStdString();
    const std::string own = in + "/own.pem";

    using enum OptionsOutcome;
    const OptionsRow rows[] = {
        // Files: a regular file inside the engine folder, written in full. The
        // certificate it trusts: one that cannot be kept takes the outbound.
        {"v2ray-plugin", "tls;cert=/etc/shadow", "", OutboundGoes},
        {"v2ray-plugin", "tls;cert=/root/.ssh/id_ed25519;host=cdn.example.net", "", OutboundGoes},
        {"v2ray-plugin", "cert=" + in + "/fifo.pem;tls", "", OutboundGoes},
        {"v2ray-plugin", "cert=" + in + "/link.pem", "", OutboundGoes},
        {"v2ray-plugin", "cert=../outside/secret", "", OutboundGoes},
        {"v2ray-plugin", "tls;cert=own.pem", "tls;cert=" + own},
        {"v2ray-plugin", "tls;cert=" + own, "tls;cert=" + own},
        // sing-box reads the first of a key.
        {"v2ray-plugin", "cert=" + own + ";cert=/etc/shadow", "cert=" + own},
        {"v2ray-plugin", "cert=/etc/shadow;cert=" + own, "", OutboundGoes},
        // Escapes: a value stays one value, read and written.
        {"v2ray-plugin", "host=a.example\\;cert=/etc/shadow", ""},
        {"v2ray-plugin", "pa\\th=/x;cert=/etc/shadow", "", OutboundGoes},
        {"v2ray-plugin", "path=/x\\;cert\\=/etc/shadow;Cert=/etc/shadow;mode=websocket",
         "path=/x\\;cert\\=/etc/shadow;mode=websocket"},
        {"v2ray-plugin", "path=/x\\;cert\\=/etc/shadow\\\\;mux=4;loglevel=debug",
         "path=/x\\;cert\\=/etc/shadow\\\\;mux=4"},
        // Each option of its kind; an unknown one goes.
        {"v2ray-plugin", "mode=websocket;tls;host=cdn.example.net;path=/ws?ed=2048;mux=4",
         "mode=websocket;tls;host=cdn.example.net;path=/ws?ed=2048;mux=4"},
        {"v2ray-plugin", "mode=quic;tls;host=q.example.net;certRaw=MIIBszCCAVmgAwIBAgIU",
         "mode=quic;tls;host=q.example.net;certRaw=MIIBszCCAVmgAwIBAgIU"},
        {"v2ray-plugin", "mode=grpc;host=/run/x.sock;mux=x;server;fast-open", ""},
        {"obfs-local", "obfs=tls;obfs-host=www.example.com", "obfs=tls;obfs-host=www.example.com"},
        {"obfs-local", "obfs=http;obfs-host=/etc/shadow;cert=/etc/shadow", "obfs=http"},
        // What sing-box refuses takes the outbound, as it would fail the start.
        {"v2ray-plugin", "tls;cert=/etc/shadow\\", "", OutboundGoes},
        {"v2ray-plugin", "tls;;cert=/etc/shadow", "", OutboundGoes},
        {"simple-tls", "cert=/etc/shadow", "", OutboundGoes},
        {"V2ray-plugin", "cert=/etc/shadow", "", OutboundGoes},
        // No plug-in reads the options.
        {"", "cert=/etc/shadow", "", NoOptions},
    };
    const auto outbound = [](const OptionsRow &row) {
        return Json{
            {"type", "shadowsocks"},   {"tag", "ss"},      {"server", "198.51.100.30"}, {"server_port", 8388},
            {"method", "aes-128-gcm"}, {"password", "pw"}, {"plugin", row.plugin},      {"plugin_opts", row.given}};
    };
    // Through each way an outbound reaches sing-box: a list, a whole configuration, records.
    const std::pair<const char *, std::function<Json(Json)>> ways[] = {
        {"list",
         [](Json ss) {
             Json list = Json::array({std::move(ss)});
             EngineConfigFilter::singBoxOutbounds(list);
             return list;
         }},
        {"whole",
         [](Json ss) {
             Json whole = {{"outbounds", Json::array({std::move(ss)})}};
             EngineConfigFilter::singBox(whole);
             return whole["outbounds"];
         }},
        {"records",
         [](Json ss) {
             singbox::SingBoxCoreConfig held =
                 singbox::SingBoxCoreConfig::fromJson({{"outbounds", Json::array({std::move(ss)})}});
             EngineConfigFilter::singBoxRecords(held);
             return held.toJson().value("outbounds", Json::array());
         }},
    };
    for (const auto &[way, filtered] : ways)
        for (const OptionsRow &row : rows) {
            const std::string context = std::string(way) + ": " + row.plugin + " " + row.given;
            const Json list = filtered(outbound(row));
            if (row.outcome == OutboundGoes) {
                EXPECT_TRUE(list.empty()) << context << ": " << list.dump();
                continue;
            }
            ASSERT_EQ(list.size(), 1u) << context;
            const Json &ss = list[0];
            if (row.outcome == NoOptions) {
                EXPECT_FALSE(ss.contains("plugin_opts")) << context << ": " << ss.dump();
                continue;
            }
            EXPECT_EQ(ss.value("plugin_opts", "<none>"), row.kept) << context;
            // What sing-box reads of it: no file but one inside the engine folder.
            const auto read = singBoxPluginOptions(ss.value("plugin_opts", ""));
            ASSERT_TRUE(read) << context;
            if (const auto cert = read->find("cert"); cert != read->end()) {
                EXPECT_EQ(cert->second, own) << context;
            }
        }
}

// A sing-box DNS server that goes (here: DHCP) takes what names it: the rules
// sending names to it, a server finding its address through it, the final
// server, a domain resolver. The engine is left no name it does not have.
TEST_F(HostileConfiguration, WhatNamesAGoneDnsServerGoesWithIt)
{
    Json whole = Json::parse(R"({
      "dns":{"servers":[{"type":"dhcp","tag":"d"},{"tag":"ok","address":"tcp://1.1.1.1","detour":"direct"},
                        {"tag":"via","address":"tls://dns.example.net","address_resolver":"d","detour":"direct"},
                        {"tag":"via-via","address":"https://doh.example.net/dns-query","address_resolver":"via",
                         "detour":"direct"}],
             "rules":[{"domain":["a.example"],"server":"d"},{"domain":["b.example"],"server":"via-via"},
                      {"domain":["c.example"],"server":"ok"}],
             "final":"d"},
      "outbounds":[{"type":"direct","tag":"direct","domain_resolver":"via"},
                   {"type":"direct","tag":"other","domain_resolver":{"server":"d","strategy":"ipv4_only"}}],
      "route":{"final":"direct","default_domain_resolver":"ok"}})");
    EngineConfigFilter::singBox(whole);
    EXPECT_EQ(velmorant::testing::danglingSingTags(whole), std::vector<std::string>{}) << whole.dump();
    EXPECT_EQ(whole["dns"]["servers"], Json::parse(R"([{"tag":"ok","address":"tcp://1.1.1.1","detour":"direct"}])"));
    EXPECT_EQ(whole["dns"]["rules"], Json::parse(R"([{"domain":["c.example"],"server":"ok"}])"));
    EXPECT_FALSE(whole["dns"].contains("final"));
    EXPECT_EQ(whole["outbounds"], Json::parse(R"([{"type":"direct","tag":"direct"},{"type":"direct","tag":"other"}])"));
    EXPECT_EQ(whole["route"]["default_domain_resolver"], "ok");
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
          {R"(["10.0.0.0/33","10.0.0.0/8","example.net"])", false}, // an item lost: the rule goes
          {R"(["10.0.0.0/33","example.net"])", false},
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
        // Xray fetches the list from a DNS server it names.
        {"ECH configuration",
         xrayOutbounds,
         R"([{"protocol":"trojan","streamSettings":{"security":"tls","tlsSettings":{"echConfigList":%V%}}}])",
         "0.streamSettings.tlsSettings.echConfigList",
         {{R"("AEn+DQBFKwAgACABWIHUGj4u+PIggYXcR5JF0gYk3dCRioBW8uJq9H4mKAAIAAEAAQABAANAEnB1YmxpYy50bHMtZWNoLmRldgAA")",
           true},
          {R"("https://1.1.1.1/dns-query")", true},
          {R"("cloudflare-ech.com+https://dns.example.net/dns-query")", true},
          {R"("udp://8.8.8.8:53")", true},
          {R"("unix:///run/x.sock")", false},
          {R"("https:///run/x.sock")", false},
          {R"("a.example+https://1.1.1.1/q+x")", false},
          {R"("/etc/shadow")", false},
          {R"("file:///etc/shadow")", false}}},
        {"naive proxy",
         naive,
         R"({"proxy":%V%})",
         "proxy",
         {{R"("https://u:p@naive.example.net:10803/")", true},
          {R"("quic://u:p@198.51.100.1:443")", true},
          {R"("https://a.example.net,https://u:p@b.example.net:443")", true},
          {R"("socks://198.51.100.1:1080")", true}}},
        {"naive host rules",
         naive,
         R"({"host-resolver-rules":%V%})",
         "host-resolver-rules",
         {{R"("MAP naive.example.net 198.51.100.1")", true},
          {R"("MAP * 198.51.100.1:443, EXCLUDE localhost")", true},
          {R"("map *.example.net ~NOTFOUND")", true},
          {R"("")", true},
          {R"("MAP * /run/x.sock")", false},
          {R"("MAP a.example b c")", false},
          {R"("REDIRECT * 1.1.1.1")", false}}},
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
        {xrayOutbounds, R"([{"protocol":"vless","streamSettings":{"xhttpSettings":{"extra":{"downloadSettings":
            {"address":"/run/docker.sock","port":443}}}}}])"},
        // naive without a proxy would send everything directly.
        {naive, R"({"proxy":"socks://u:p@198.51.100.1:1080"})"},
        {naive, R"({"proxy":"https://u:p@/run/x.sock"})"},
        {naive, R"({"proxy":"https://u:p@naive.example.net/x"})"},
        {naive, R"({"proxy":"file:///etc/shadow"})"},
        {naive, R"({"proxy":"naive.example.net:443"})"},
        {naive, R"({"proxy":["https://a.example.net","env:X"]})"},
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

// A listener of the service's takes one port an ordinary user could bind: root
// alone may bind below 1024 (local mail, DNS and printing clients would reach
// the service's hosts), and a range or list would have the engine listen on
// ports no start checks. A wrong one refuses the start, naming the key alone.
TEST_F(HostileConfiguration, EachListenerTakesOnePortAnOrdinaryUserCouldBind)
{
    using namespace EngineConfigFilter;
    struct Listener {
        const char *name;
        void (*filter)(Json &);
        const char *config; // %V%: the port
        const char *key;
    };
    const Listener listeners[] = {
        {"Xray inbound", xray,
         R"({"inbounds":[{"protocol":"dokodemo-door","listen":"127.0.0.1","port":%V%,
             "settings":{"address":"198.51.100.25","port":25}}]})",
         "port"},
        {"sing-box inbound", singBox, R"({"inbounds":[{"type":"mixed","listen":"127.0.0.1","listen_port":%V%}]})",
         "listen_port"},
        {"mieru HTTP port", mieru, R"({"activeProfile":"p","socks5Port":10808,"httpProxyPort":%V%})", "httpProxyPort"},
        {"mieru RPC port", mieru, R"({"activeProfile":"p","socks5Port":10808,"rpcPort":%V%})", "rpcPort"},
    };
    const char *const refused[] = {"25",
                                   "53",
                                   "631",
                                   "1023",
                                   "0",
                                   R"("20-30")",
                                   R"("1080-1090")",
                                   R"("1080,1081")",
                                   R"("1080:1081")",
                                   "[1080]",
                                   "[10808,25]",
                                   R"("env:PORT")",
                                   "-1",
                                   "65536",
                                   "1080.5",
                                   R"(" 1080")",
                                   R"("")",
                                   "true",
                                   "{}"};
    const char *const kept[] = {"1024", "10808", "65535", R"("10809")"};
    const auto filled = [](const char *config, const char *value) {
        std::string text = config;
        text.replace(text.find("%V%"), 3, value);
        return Json::parse(text);
    };
    for (const Listener &listener : listeners) {
        for (const char *value : refused) {
            Json document = filled(listener.config, value);
            try {
                listener.filter(document);
                ADD_FAILURE() << listener.name << " kept " << value << ": " << document.dump();
            } catch (const RefusedConfiguration &refusal) {
                const std::string what = refusal.what();
                EXPECT_NE(what.find(listener.key), std::string::npos) << listener.name << ": " << what;
                if (std::string_view(value).size() > 3) {
                    EXPECT_EQ(what.find(value), std::string::npos) << listener.name << ": " << what;
                }
            }
        }
        for (const char *value : kept) {
            Json document = filled(listener.config, value);
            listener.filter(document);
            EXPECT_EQ(document, filled(listener.config, value)) << listener.name << ": " << value;
        }
    }
    // A configuration held as records is gated the same way.
    singbox::SingBoxCoreConfig held = singbox::SingBoxCoreConfig::fromJson(
        Json::parse(R"({"inbounds":[{"type":"socks","tag":"s","listen_port":25}],"outbounds":[{"type":"direct"}]})"));
    EXPECT_THROW((void)SingBoxChannel::startText(held, false, nullptr), RefusedConfiguration);

    // An entry root may not run goes whole, wherever its port stands among its keys.
    Json servers = Json::parse(R"({"inbounds":[{"port":443,"protocol":"vless","settings":{"decryption":"none"}},
        {"port":"20-30","tag":"no protocol"},{"protocol":"socks","port":1080,"tag":"kept"}]})");
    xray(servers);
    EXPECT_EQ(servers["inbounds"],
              Json::parse(R"([{"protocol":"socks","port":1080,"tag":"kept","listen":"127.0.0.1"}])"));
    Json singServers = Json::parse(R"({"inbounds":[{"listen_port":443,"type":"vless","users":[{"uuid":"u"}]},
        {"type":"socks","tag":"kept","listen_port":1080}]})");
    singBox(singServers);
    EXPECT_EQ(singServers["inbounds"],
              Json::parse(R"([{"type":"socks","tag":"kept","listen_port":1080,"listen":"127.0.0.1"}])"));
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

namespace {

using TextKey = std::tuple<std::string, std::string, std::string>; // engine, shape, key

// The keys of kind "text" in one shape, dotted from the shape.
void textKeys(const std::string &engine, const std::string &shape, const Json &written, const std::string &key,
              std::set<TextKey> &into)
{
    if (written.is_string()) {
        std::string kind = written.get<std::string>();
        if (kind.ends_with('^') || kind.ends_with('!'))
            kind.pop_back();
        if (kind == "text")
            into.emplace(engine, shape, key);
        return;
    }
    for (auto it = written.begin(); it != written.end(); ++it)
        if (it.key() != "+" && it.key() != "&" && it.key() != "?" && it.key() != "^")
            textKeys(engine, shape, it.value(), key.empty() ? it.key() : key + "." + it.key(), into);
}

} // namespace

// Every key of kind "text" says why the engine reads it as nothing but text;
// no row stands for a key of another kind.
TEST(EngineConfigShapes, EveryTextKeyHasItsReason)
{
    namespace shapes = EngineConfigFilter::shapes;
    const std::pair<const char *, const char *> engines[] = {
        {"xray", shapes::kXray}, {"sing-box", shapes::kSingBox}, {"mieru", shapes::kMieru}, {"naive", shapes::kNaive}};
    std::set<TextKey> text;
    for (const auto &[engine, written] : engines) {
        const Json all = Json::parse(written);
        for (auto it = all.begin(); it != all.end(); ++it)
            textKeys(engine, it.key(), it.value(), "", text);
    }
    std::set<TextKey> reasoned;
    for (const shapes::Opaque &row : shapes::kText) {
        const TextKey key{row.engine, row.shape, row.key};
        EXPECT_TRUE(reasoned.insert(key).second) << row.engine << " " << row.shape << " " << row.key << " twice";
        EXPECT_GT(std::string_view(row.reason).size(), 10u) << row.key;
        EXPECT_TRUE(text.count(key)) << row.engine << " " << row.shape << " " << row.key << " is not of kind text";
    }
    for (const auto &[engine, shape, key] : text)
        EXPECT_TRUE(reasoned.count({engine, shape, key})) << engine << " " << shape << " " << key << " has no reason";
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
