// The one door to the engines: whole configurations, outbound lists and the
// plug-ins' configurations through the makers of a start text, each text then
// read by an oracle of its own (engine_door_oracle.h) for what root may do.
//
// An input is a form on its first line, then its document:
//   xray | sing-box                    a whole configuration
//   xray-outbounds | sing-box-outbounds  the service's outbound list
//   mieru | naive                      a plug-in's configuration
//   ss-plugin                          a plug-in name on the next line, then
//                                      the option text of a sing-box Shadowsocks outbound
//   naive-listen                       the text of naive's "listen"
// "%ENGINE%" and "%OUTSIDE%" stand for the engine folder made for the run and
// a folder beside it.
#include "engine_door_oracle.h"
#include "fuzz_support.h"

#include "core/config/local_storage.h"
#include "core/json/parse.h"
#include "core/json/write.h"
#include "core/plugin_port/engine_config_filter.h"
#include "core/utils/desktop_utils.h"
#include "data/datastores/local/shared_store.h"

#include "support/fake_platform_services.h"

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

using namespace velmorant;
using fuzz::door::Engine;
using json::Json;

namespace {

// An engine folder as an install leaves it, with what a hostile text points
// at: files beside it, links leading out (to a file, to a device, to a folder
// beside it, whose ".." is then beside it too: "certs/ca.pem" there), a FIFO.
struct DoorPlace {
    std::string root;
    std::string engine;
    std::string outside;
};

// Removed at the end of the run, and before an oracle's finding ends it.
std::string *g_doorRoot = nullptr;

void removeDoorPlace()
{
    std::error_code ignored;
    std::filesystem::remove_all(*g_doorRoot, ignored);
}

DoorPlace makeDoorPlace()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "velmorant-door-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        fuzz::finding("set-up", "no temporary folder");
    DoorPlace place;
    place.root = std::filesystem::canonical(pattern).string();
    place.engine = place.root + "/engine";
    place.outside = place.root + "/outside";
    for (const char *folder : {"/engine/rules", "/engine/certs", "/engine/hosts", "/outside", "/certs"})
        std::filesystem::create_directories(place.root + folder);
    for (const char *file : {"/engine/geosite.dat", "/engine/geoip.dat", "/engine/rules/own.srs",
                             "/engine/rules/ads.dat", "/engine/certs/ca.pem", "/engine/certs/client.key",
                             "/engine/hosts/hosts", "/outside/secret", "/certs/ca.pem"})
        std::ofstream(place.root + file) << "contents\n";
    std::filesystem::create_symlink("../outside/secret", place.engine + "/link.srs");
    std::filesystem::create_symlink("/dev/null", place.engine + "/null.srs");
    std::filesystem::create_directory_symlink("../outside", place.engine + "/away");
    if (::mkfifo((place.engine + "/rules/fifo.srs").c_str(), 0600) != 0)
        fuzz::finding("set-up", "no FIFO in the engine folder");
    g_doorRoot = new std::string(place.root);
    std::atexit(removeDoorPlace);
    return place;
}

const DoorPlace &doorPlace()
{
    static const DoorPlace place = makeDoorPlace();
    return place;
}

const fuzz::door::Oracle &oracle()
{
    static const fuzz::door::Oracle checker(doorPlace().engine);
    return checker;
}

std::string placed(std::string_view input)
{
    std::string text(input);
    for (const auto &[mark, path] : {std::pair<std::string, std::string>{"%ENGINE%", doorPlace().engine},
                                     std::pair<std::string, std::string>{"%OUTSIDE%", doorPlace().outside}})
        for (auto at = text.find(mark); at != std::string::npos; at = text.find(mark, at + path.size()))
            text.replace(at, mark.size(), path);
    return text;
}

const char *engineName(Engine engine)
{
    switch (engine) {
    case Engine::xray:
        return "Xray";
    case Engine::singBox:
        return "sing-box";
    case Engine::mieru:
        return "mieru";
    case Engine::naive:
        return "naive";
    }
    return "";
}

void check(Engine engine, const char *form, const std::string &text)
{
    const std::vector<std::string> problems = oracle().violations(engine, text);
    if (problems.empty())
        return;
    std::string lines;
    for (const std::string &problem : problems)
        lines += "\n  " + problem;
    removeDoorPlace();
    fuzz::finding((std::string("the door lets ") + engineName(engine) + " (" + form + ")").c_str(),
                  lines.substr(3) + "\n  in: " + text.substr(0, 4000));
}

using Door = EngineConfigFilter::StartText (*)(Json);

EngineConfigFilter::StartText xrayDoor(Json whole)
{
    return EngineConfigFilter::xrayStart(std::move(whole));
}

void start(Engine engine, const char *form, Door door, Json document)
{
    std::string text;
    if (fuzz::ownErrorsOnly([&] { text = std::string(door(std::move(document))); }))
        check(engine, form, text);
}

// The service's list through its entry, then as a start's outbounds.
void outboundList(Engine engine, void (*entry)(Json &), Door door, Json list)
{
    if (!fuzz::ownErrorsOnly([&] { entry(list); }))
        return;
    Json whole = Json::object();
    whole["outbounds"] = std::move(list);
    check(engine, "outbound list", json::write(whole));
    start(engine, "outbound list in a start", door, std::move(whole));
}

// A text from the input as a JSON string: none when it is no UTF-8.
std::optional<Json> textValue(std::string_view text)
{
    Json value = std::string(text);
    try {
        (void)json::write(value);
    } catch (const Json::type_error &) {
        return std::nullopt;
    }
    return value;
}

void shadowsocksPlugin(std::string_view body)
{
    const auto newline = body.find('\n');
    const std::optional<Json> plugin = textValue(body.substr(0, newline));
    const std::optional<Json> options =
        textValue(newline == std::string_view::npos ? std::string_view() : body.substr(newline + 1));
    if (!plugin || !options)
        return;
    Json outbound = Json::parse(R"({"type":"shadowsocks","tag":"proxy","server":"198.51.100.40","server_port":8388,
                                    "method":"chacha20-ietf-poly1305","password":"pw"})");
    outbound["plugin"] = *plugin;
    outbound["plugin_opts"] = *options;
    outboundList(Engine::singBox, EngineConfigFilter::singBoxOutbounds, EngineConfigFilter::singBoxStart,
                 Json::array({outbound}));
}

void naiveListen(std::string_view body)
{
    const std::optional<Json> listen = textValue(body);
    if (!listen)
        return;
    Json config = Json::object();
    config["listen"] = *listen;
    config["proxy"] = "https://user:pass@naive.example.net";
    start(Engine::naive, "listen text", EngineConfigFilter::naiveStart, std::move(config));
}

// Texts the oracle must find fault with, one rule each, and texts it must
// pass: a blind oracle would let every finding by.
struct OracleCase {
    Engine engine;
    const char *text;
};
const OracleCase kMustFind[] = {
    {Engine::xray, R"({"inbounds":[{"protocol":"socks","listen":"0.0.0.0","port":10808}]})"},
    {Engine::xray, R"({"inbounds":[{"protocol":"socks","port":10808}]})"},
    {Engine::xray, R"({"inbounds":[{"protocol":"dokodemo-door","listen":"127.0.0.1","port":25}]})"},
    {Engine::xray, R"({"inbounds":[{"protocol":"socks","listen":"127.0.0.1","port":"20-30"}]})"},
    {Engine::xray, R"({"inbounds":[{"protocol":"socks","listen":"127.0.0.1","Port":"1080,1081"}]})"},
    {Engine::xray, R"({"inbounds":[{"protocol":"dokodemo-door","listen":"127.0.0.1","port":10853,
                                    "settings":{"followRedirect":true}}]})"},
    {Engine::xray, R"({"api":{"tag":"api","listen":"0.0.0.0:10085"}})"},
    {Engine::xray, R"({"outbounds":[{"protocol":"freedom","\u017fendThrough":"198.51.100.1"}]})"},
    {Engine::xray, R"({"outbounds":[{"protocol":"vless","streamSettings":{"sockopt":{"MARK":255}}}]})"},
    {Engine::xray, R"({"outbounds":[{"protocol":"vless","streamSettings":{"xhttpSettings":{"extra":
                      {"downloadSettings":{"sockopt":{"interface":"eth0"}}}}}}]})"},
    {Engine::xray, R"({"outbounds":[{"protocol":"loopback"}]})"},
    {Engine::xray, R"({"outbounds":[{"protocol":"wireguard","settings":{}}]})"},
    {Engine::xray, R"({"routing":{"rules":[{"domain":["ext:../outside/secret:x"]}]}})"},
    {Engine::xray, R"({"dns":{"servers":[{"address":"1.1.1.1","domains":["ext:rules/fifo.srs:x"]}]}})"},
    {Engine::xray, R"({"outbounds":[{"protocol":"trojan","streamSettings":{"tlsSettings":{"certificates":
                      [{"certificateFile":"%ENGINE%/link.srs"}]}}}]})"},
    {Engine::xray, R"({"log":{"access":"/etc/cron.d/x"}})"},
    {Engine::singBox, R"({"inbounds":[{"type":"mixed","listen":"127.0.0.1","listen_port":631}]})"},
    {Engine::singBox, R"({"inbounds":[{"type":"mixed","listen":"::","listen_port":2080}]})"},
    {Engine::singBox, R"({"inbounds":[{"type":"tun","interface_name":"utun9"}]})"},
    {Engine::singBox,
     R"({"outbounds":[{"type":"shadowsocks","plugin":"v2ray-plugin","plugin_opts":"tls;cert=/etc/shadow"}]})"},
    {Engine::singBox, R"({"outbounds":[{"type":"direct","routing_mar\u212A":255}]})"},
    {Engine::singBox, R"({"outbounds":[{"type":"vless","tls":{"certificate_path":"%ENGINE%/away/../certs/ca.pem"}}]})"},
    {Engine::singBox, R"({"outbounds":[{"type":"tor"}]})"},
    {Engine::singBox, R"({"endpoints":[{"type":"wireguard","listen_port":51820}]})"},
    {Engine::singBox, R"({"dns":{"servers":[{"type":"dhcp"}]}})"},
    {Engine::singBox, R"({"dns":{"servers":[{"address":"dhcp://auto"}]}})"},
    {Engine::singBox, R"({"dns":{"servers":[{"type":"hosts","path":["%ENGINE%/hosts/hosts","/etc/hosts"]}]}})"},
    {Engine::singBox, R"({"route":{"rules":[{"action":"route-options","override_address":"127.0.0.1"}]}})"},
    {Engine::singBox, R"({"route":{"rule_set":[{"type":"local","path":"%ENGINE%/rules/fifo.srs"}]}})"},
    {Engine::singBox, R"({"experimental":{"cache_file":{"enabled":true}}})"},
    {Engine::singBox, R"({"log":{"output":"/etc/x.log"}})"},
    {Engine::mieru, R"({"socks5Port":1080,"socks5ListenLAN":true})"},
    {Engine::mieru, R"({"socks5Port":80})"},
    {Engine::naive, R"({"proxy":"https://a:b@naive.example.net"})"},
    {Engine::naive, R"({"listen":[]})"},
    {Engine::naive, R"({"listen":"socks://0.0.0.0:1080?@127.0.0.1"})"},
    {Engine::naive, R"({"listen":"socks://0.0.0.0:1080\\@127.0.0.1"})"},
    {Engine::naive, R"({"listen":"http://127.0.0.1"})"},
    {Engine::naive, R"({"listen":"socks://127.0.0.1:1080","log":"/tmp/naive.log"})"},
};
const OracleCase kMustPass[] = {
    {Engine::xray, R"({"inbounds":[{"listen":"127.0.0.1","port":10808,"protocol":"socks","tag":"socks"},
                     {"listen":"127.0.0.1","port":"10853","protocol":"dokodemo-door","settings":{"address":"1.1.1.3","port":53}}],
                     "outbounds":[{"protocol":"wireguard","settings":{"noKernelTun":true}},{"protocol":"freedom"}],
                     "api":{"tag":"api","listen":"127.0.0.1:8080"},"log":{"loglevel":"warning","access":"none"},
                     "routing":{"rules":[{"domain":["ext:rules/ads.dat:ads","ext:/rules/own.srs:x","geosite:private"]}]}})"},
    {Engine::singBox, R"({"inbounds":[{"type":"mixed","tag":"mixed-in","listen":"127.0.0.1","listen_port":2080}],
                         "outbounds":[{"type":"vless","tls":{"certificate_path":"%ENGINE%/certs/ca.pem"}},
                                      {"type":"shadowsocks","plugin":"v2ray-plugin","plugin_opts":"tls;cert=%ENGINE%/certs/ca.pem"}],
                         "dns":{"servers":[{"type":"https","server":"dns.example.net","path":"/dns-query"},
                                           {"tag":"r","address":"rcode://success"}],
                                "rules":[{"process_path":["/usr/bin/x"],"server":"r"}]},
                         "route":{"rule_set":[{"type":"local","path":"%ENGINE%/rules/own.srs"}]}})"},
    {Engine::mieru, R"({"socks5Port":1080,"httpProxyPort":"8080","socks5ListenLAN":false})"},
    {Engine::naive, R"({"listen":["socks://user:pass@127.0.0.1:1080","http://127.0.0.1:8080/"]})"},
};

void checkOracle()
{
    for (const OracleCase &row : kMustFind)
        if (oracle().violations(row.engine, placed(row.text)).empty())
            fuzz::finding("the oracle is blind to", row.text);
    for (const OracleCase &row : kMustPass)
        if (const auto problems = oracle().violations(row.engine, placed(row.text)); !problems.empty())
            fuzz::finding("the oracle refuses a text root may run", problems.front() + "\n  in: " + row.text);
    // The own tunnel the door keeps, under a name the client gives it.
    Json tunnel = singbox::getTunConfig(true).toJson();
    tunnel["interface_name"] = "utun7";
    Json whole = Json::object();
    whole["inbounds"] = Json::array({tunnel});
    if (!oracle().violations(Engine::singBox, json::write(whole)).empty())
        fuzz::finding("the oracle refuses the client's own tunnel", json::write(whole));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::quiet();
    // The settings store over memory: the filter reads the engine folder from it.
    LocalStorageProvider::prefs = std::make_shared<testing::FakePreferences>();
    SharedStore::setIntegrationPath(QString::fromStdString(doorPlace().engine));
    if (recordedEngineFolder().toStdString() != doorPlace().engine)
        fuzz::finding("set-up", "the engine folder is not recorded");
    checkOracle();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view input(reinterpret_cast<const char *>(data), size);
    const auto newline = input.find('\n');
    if (newline == std::string_view::npos)
        return 0;
    const std::string_view form = input.substr(0, newline);
    const std::string body = placed(input.substr(newline + 1));
    if (form == "ss-plugin") {
        shadowsocksPlugin(body);
        return 0;
    }
    if (form == "naive-listen") {
        naiveListen(body);
        return 0;
    }
    Json document;
    try {
        document = json::parseOrDiscarded(body);
    } catch (const json::LimitError &) {
        return 0;
    }
    if (document.is_discarded())
        return 0;
    if (form == "xray")
        start(Engine::xray, "whole configuration", xrayDoor, std::move(document));
    else if (form == "sing-box")
        start(Engine::singBox, "whole configuration", EngineConfigFilter::singBoxStart, std::move(document));
    else if (form == "xray-outbounds")
        outboundList(Engine::xray, EngineConfigFilter::xrayOutbounds, xrayDoor, std::move(document));
    else if (form == "sing-box-outbounds")
        outboundList(Engine::singBox, EngineConfigFilter::singBoxOutbounds, EngineConfigFilter::singBoxStart,
                     std::move(document));
    else if (form == "mieru")
        start(Engine::mieru, "plug-in configuration", EngineConfigFilter::mieruStart, std::move(document));
    else if (form == "naive")
        start(Engine::naive, "plug-in configuration", EngineConfigFilter::naiveStart, std::move(document));
    return 0;
}
