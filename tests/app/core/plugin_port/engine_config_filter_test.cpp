// Configurations from a hostile account service, through the same calls as a
// start (and a delay test): nothing that would write files, listen beyond this
// machine or open an engine's control interface reaches an engine's text.
#include "app/core/plugin_port/start_texts_cases.h"

#include "core/plugin_port/core_ping.h"
#include "core/plugin_port/engine_config_filter.h"

#include "support/stdout_capture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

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
    EXPECT_NE(text.find("\"tor\""), std::string::npos) << text;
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
        {"tun Listen",
         singBox,
         R"({"inbounds":[{"type":"tun","tag":"t","Listen":"0.0.0.0"}]})",
         {"inbounds.0.listen", "inbounds.0.type=\"tun\""}},
        {"tun listen",
         singBox,
         R"({"inbounds":[{"type":"tun","tag":"t","listen":"0.0.0.0"}]})",
         {"inbounds.0.listen=\"127.0.0.1\""}},
        {"ACME",
         singBox,
         R"({"inbounds":[{"type":"http","listen":"127.0.0.1","tls":{"enabled":true,"ACME":{"domain":["a.example"]}}}]})",
         {"inbounds.0.tls.acme", "inbounds.0.tls.enabled=true"}},
        {"Kelvin key file",
         singBox,
         R"({"inbounds":[{"type":"http","tls":{"\u212Aey_path":"/etc/shadow"}}]})",
         {"inbounds.0.tls.key_path"}},
        {"Write_To_System",
         singBox,
         R"({"ntp":{"enabled":true,"Write_To_System":true}})",
         {"ntp.write_to_system", "ntp.enabled=true"}},
        {"tor in other spellings",
         singBox,
         R"({"outbounds":[{"type":"tor","tag":"t","Executable_Path":"/etc/p","Data_Directory":"/etc/d"}]})",
         {"outbounds.0.executable_path", "outbounds.0.data_directory", "outbounds.0.tag=\"t\""}},
        {"tor exact",
         singBox,
         R"({"outbounds":[{"type":"tor","executable_path":"/etc/p","data_directory":"/etc/d","extra_args":["-f"],
             "torrc":{"Log":"notice file /etc/x.log"}}]})",
         {"outbounds.0.executable_path", "outbounds.0.data_directory", "outbounds.0.torrc", "outbounds.0.extra_args"}},
        {"WireGuard Listen_Port",
         singBox,
         R"({"endpoints":[{"type":"wireguard","tag":"wg","Listen_Port":51820,"private_key":"k"}]})",
         {"endpoints.0.listen_port", "endpoints.0.private_key=\"k\""}},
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
    SharedStore::setIntegrationPath(engine);

    const std::string in = engine.toStdString();
    const std::pair<std::string, std::string> cases[] = {
        {in + "/rules/own.srs", in + "/rules/own.srs"},
        {"rules/own.srs", in + "/rules/own.srs"},
        {in + "/rules/later.srs", in + "/rules/later.srs"}, // not there yet: the engine makes its own error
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
        "ext:link.srs:c","EXT:away/secret:d","ext-domain:/rules/own.srs:e","extra.example"]}]})");
    EngineConfigFilter::xrayRouting(routing);
    EXPECT_EQ(routing["rules"][0]["domain"],
              Json::parse(R"(["ext:rules/own.srs:a","ext-domain:/rules/own.srs:e","extra.example"])"));
}
