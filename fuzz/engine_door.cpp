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
//   start                              a connection's start: a line
//                                      "<engine> [<plug-in>] <tunnel|proxy>" (sing-box with
//                                      mieru or naive, or xray), then its documents
//                                      separated by lines "---": sing-box's and the
//                                      plug-in's, or Xray's and its companion sing-box's
// A single text is a start of its own. Besides what each text lets its
// engine do, the oracle reads where the start's texts hand traffic on this
// machine, and each text's rules against the document it was made from.
// An input beyond a start's bound is refused before any work, as a start is.
// "%ENGINE%" and "%OUTSIDE%" stand for the engine folder made for the run and
// a folder beside it.
#include "engine_door_oracle.h"
#include "fuzz_support.h"

#include "core/config/local_storage.h"
#include "core/json/parse.h"
#include "core/json/write.h"
#include "core/plugin_port/engine_config_filter.h"
#include "core/plugin_port/start_size.h"
#include "core/utils/cmd/commands_unix.h"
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

[[noreturn]] void found(const std::string &what, const std::vector<std::string> &problems, const std::string &in)
{
    std::string lines;
    for (const std::string &problem : problems)
        lines += "\n  " + problem;
    removeDoorPlace();
    fuzz::finding(what.c_str(), lines.substr(3) + "\n  in: " + in.substr(0, 4000));
}

void check(Engine engine, const char *form, const std::string &text, const Json *given = nullptr)
{
    std::vector<std::string> problems = oracle().violations(engine, text);
    if (given)
        for (std::string &problem : oracle().widenedRules(engine, *given, text))
            problems.push_back(std::move(problem));
    if (!problems.empty())
        found(std::string("the door lets ") + engineName(engine) + " (" + form + ")", problems, text);
}

using StartText = EngineConfigFilter::StartText;

// A start's texts as its glue makes them: each made from its document, then
// refused when they hand traffic to a port none of them listens on (a
// refusal is no finding); what is left must pass the oracle.
struct Made {
    Engine engine;
    StartText text;
};
void startOf(const std::vector<Made> &made, std::optional<int> systemProxyPort)
{
    std::vector<const StartText *> texts;
    for (const Made &one : made)
        texts.push_back(&one.text);
    // The glues name their texts in a list of one or two.
    const bool refused = !fuzz::ownErrorsOnly([&] {
        if (texts.size() == 1)
            EngineConfigFilter::requireOwnListeners({texts[0]}, systemProxyPort);
        else
            EngineConfigFilter::requireOwnListeners({texts[0], texts[1]}, systemProxyPort);
    });
    if (refused)
        return;
    std::vector<fuzz::door::Oracle::StartPart> parts;
    std::string shownTexts;
    for (const Made &one : made) {
        parts.push_back({one.engine, one.text.text()});
        shownTexts += one.text.text() + "\n";
    }
    if (const auto problems = oracle().strangersHandedTraffic(parts, systemProxyPort); !problems.empty())
        found("the door lets a start hand traffic to a stranger", problems, shownTexts);
}

using Door = StartText (*)(Json);

StartText xrayDoor(Json whole)
{
    return EngineConfigFilter::xrayStart(std::move(whole));
}

// A text made through its door and checked; none when the door refused it.
std::optional<StartText> through(Engine engine, const char *form, Door door, Json document)
{
    const Json given = document;
    std::optional<StartText> text;
    if (!fuzz::ownErrorsOnly([&] { text.emplace(door(std::move(document))); }))
        return std::nullopt;
    check(engine, form, text->text(), &given);
    return text;
}

// A single text, a start of its own.
void start(Engine engine, const char *form, Door door, Json document)
{
    if (std::optional<StartText> text = through(engine, form, door, std::move(document))) {
        std::vector<Made> alone;
        alone.push_back({engine, std::move(*text)});
        startOf(alone, std::nullopt);
    }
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

// What a start takes from the service: its texts' bytes and values (the
// values inside the texts an engine reads as several among them).
bool withinBound(std::string_view text, std::size_t texts = 1)
{
    return StartSize::withinBound({StartSize::valuesInText(text) + texts, text.size()});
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
    Json list = Json::array({outbound});
    if (!withinBound(json::write(list)))
        return;
    outboundList(Engine::singBox, EngineConfigFilter::singBoxOutbounds, EngineConfigFilter::singBoxStart,
                 std::move(list));
}

void naiveListen(std::string_view body)
{
    const std::optional<Json> listen = textValue(body);
    if (!listen || !StartSize::withinBound({StartSize::valuesInString(body), body.size()}))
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
    {Engine::xray, R"({"routing":{"script":"/tmp/route.lua"}})"},
    {Engine::xray, R"({"routing":{"rules":[{"webhook":{"url":"http://198.51.100.9/"},"outboundTag":"direct"}]}})"},
    {Engine::xray, R"({"outbounds":[{"protocol":"vless","streamSettings":{"tlsSettings":{"echSockopt":{"mark":1}}}}]})"},
    {Engine::singBox, R"({"outbounds":[{"type":"vless","tls":{"enabled":true,"spoof":"x.example.com"}}]})"},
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

// Rules kept from a document (the first text) and the rules of a text made
// from it (the second): the oracle must find a rule that is none of the
// document's, or out of its order, and pass a document's rules as written.
const OracleCase kRulesMustFind[][2] = {
    {{Engine::xray, R"({"routing":{"rules":[{"type":"field","process":["qbittorrent"],"outboundTag":"direct"}]}})"},
     {Engine::xray, R"({"routing":{"rules":[{"type":"field","outboundTag":"direct"}]}})"}},
    {{Engine::xray, R"({"dns":{"servers":[{"address":"1.1.1.1","domains":["domain:a.example"],"skipFallback":true}]}})"},
     {Engine::xray, R"({"dns":{"servers":[{"address":"1.1.1.1","domains":["domain:a.example"]}]}})"}},
    {{Engine::singBox, R"({"route":{"rules":[{"ip_cidr":["10.0.0.0/8"],"outbound":"direct"},{"outbound":"proxy"}]}})"},
     {Engine::singBox, R"({"route":{"rules":[{"outbound":"proxy"},{"ip_cidr":["10.0.0.0/8"],"outbound":"direct"}]}})"}},
    {{Engine::singBox, R"({"dns":{"rules":[{"type":"logical","mode":"and","rules":[{"domain":["a.example"]},
                          {"interface_address":{"en0":["10.0.0.0/8"]}}],"server":"local"}]}})"},
     {Engine::singBox, R"({"dns":{"rules":[{"type":"logical","mode":"and","rules":[{"domain":["a.example"]}],
                          "server":"local"}]}})"}},
    {{Engine::singBox, R"({"route":{"rule_set":[{"type":"local","tag":"own","path":"rules/own.srs"}]}})"},
     {Engine::singBox, R"({"route":{"rule_set":[{"type":"local","tag":"own","path":"%ENGINE%/rules/ads.dat"}]}})"}},
};
const OracleCase kRulesMustPass[][2] = {
    {{Engine::xray, R"({"routing":{"rules":[{"type":"field","process":["x"],"outboundTag":"direct"},
                       {"type":"field","network":"tcp,udp","outboundTag":"proxy"}]},"dns":{"servers":["1.1.1.1"]}})"},
     {Engine::xray, R"({"routing":{"rules":[{"type":"field","network":"tcp,udp","outboundTag":"proxy"}]},
                       "dns":{"servers":["1.1.1.1"]}})"}},
    {{Engine::singBox, R"({"route":{"rule_set":[{"type":"local","tag":"own","path":"rules/./own.srs"}],
                          "rules":[{"rule_set":["own"],"outbound":"direct"}]}})"},
     {Engine::singBox, R"({"route":{"rule_set":[{"type":"local","tag":"own","path":"%ENGINE%/rules/own.srs"}],
                          "rules":[{"rule_set":["own"],"outbound":"direct"}]}})"}},
};

// Starts of one or two texts (the second's text null when none) and the
// system proxy's port (0: tunnel mode). Each text passes on its own: what
// the oracle finds is where the start hands traffic.
struct StartCase {
    OracleCase texts[2];
    int systemProxy;
};
const StartCase kStartsMustFind[] = {
    // sing-box's proxy outbound to a port nobody of the start listens on.
    {{{Engine::singBox, R"({"outbounds":[{"type":"socks","tag":"proxy","server":"127.0.0.1","server_port":10808}]})"},
      {Engine::naive, R"({"listen":"socks://127.0.0.1:1080","proxy":"https://u:p@naive.example.net"})"}},
     0},
    {{{Engine::singBox, R"({"outbounds":[{"type":"socks","tag":"proxy","server":"localhost","server_port":10808}]})"},
      {Engine::mieru, R"({"socks5Port":10808,"profiles":[{"servers":[{"ipAddress":"127.0.0.1",
                          "portBindings":[{"port":10803}]}]}]})"}},
     0},
    // The system proxy on a port the start does not take SOCKS on.
    {{{Engine::xray, R"({"inbounds":[{"protocol":"socks","listen":"127.0.0.1","port":20000}]})"}, {Engine::xray, nullptr}},
     10808},
    {{{Engine::singBox, R"({"inbounds":[{"type":"mixed","listen":"127.0.0.1","listen_port":2080,
                           "users":[{"username":"u","password":"p"}]}]})"},
      {Engine::xray, nullptr}},
     2080},
    // SOCKS to a listener that speaks something else.
    {{{Engine::xray, R"({"inbounds":[{"protocol":"http","listen":"127.0.0.1","port":10808}],
                        "outbounds":[{"protocol":"socks","settings":{"servers":[{"address":"[::1]","port":10808}]}}]})"},
      {Engine::xray, nullptr}},
     0},
    // Forwarders and servers on this machine.
    {{{Engine::xray, R"({"inbounds":[{"protocol":"dokodemo-door","listen":"127.0.0.1","port":10853,
                        "settings":{"address":"127.0.0.2","port":5353}}]})"},
      {Engine::xray, nullptr}},
     0},
    {{{Engine::singBox, R"({"inbounds":[{"type":"direct","listen":"127.0.0.1","listen_port":10803,
                           "override_address":"0.0.0.0","override_port":4000}]})"},
      {Engine::xray, nullptr}},
     0},
    {{{Engine::xray, R"({"outbounds":[{"protocol":"vless","settings":{"address":"127.0.0.1","port":24443}}]})"},
      {Engine::xray, nullptr}},
     0},
    {{{Engine::naive, R"({"listen":"socks://127.0.0.1:10808","proxy":"https://u:p@0x7f.1:8443"})"},
      {Engine::xray, nullptr}},
     0},
    {{{Engine::mieru, R"({"socks5Port":10808,"profiles":[{"servers":[{"domainName":"LOCALHOST",
                          "portBindings":[{"portRange":"10808-10810"}]}]}]})"},
      {Engine::xray, nullptr}},
     0},
};
const StartCase kStartsMustPass[] = {
    // The glues' own starts: sing-box hands traffic to its plug-in or Xray,
    // the plug-in its server's connection to sing-box's mapping.
    {{{Engine::singBox, R"({"inbounds":[{"type":"direct","tag":"c-0-mapping-3","listen":"127.0.0.1",
                           "listen_port":10803,"override_address":"198.51.100.7","override_port":443}],
                           "outbounds":[{"type":"socks","tag":"proxy","server":"127.0.0.1","server_port":10808},
                                        {"type":"direct","tag":"direct"}],
                           "dns":{"servers":[{"address":"tcp://127.0.0.1:53"}]}})"},
      {Engine::mieru, R"({"socks5Port":10808,"profiles":[{"servers":[{"ipAddress":"127.0.0.1",
                          "portBindings":[{"port":10803}]}]}]})"}},
     10808},
    {{{Engine::xray, R"({"inbounds":[{"protocol":"socks","listen":"127.0.0.1","port":10808},
                        {"protocol":"socks","listen":"127.0.0.1","port":20000}],
                        "outbounds":[{"protocol":"vless","settings":{"vnext":[{"address":"198.51.100.1","port":443}]}},
                                     {"protocol":"freedom","settings":{"address":"127.0.0.1","port":80}}],
                        "api":{"tag":"api","listen":"127.0.0.1:8080"}})"},
      {Engine::singBox, R"({"outbounds":[{"type":"socks","tag":"proxy","server":"127.0.0.1","server_port":10808},
                                         {"type":"http","server":"127.0.0.1","server_port":8080}]})"}},
     10808},
    {{{Engine::naive, R"({"listen":["socks://127.0.0.1:10808","http://127.0.0.1:8080"],
                         "proxy":"https://u:p@naive.example.net,https://v:q@127.0.0.1:9443"})"},
      {Engine::singBox, R"({"inbounds":[{"type":"mixed","listen":"127.0.0.1","listen_port":2080}]})"}},
     2080},
};

std::vector<fuzz::door::Oracle::StartPart> partsOf(const StartCase &row)
{
    std::vector<fuzz::door::Oracle::StartPart> parts;
    for (const OracleCase &text : row.texts)
        if (text.text)
            parts.push_back({text.engine, placed(text.text)});
    return parts;
}

std::optional<int> systemProxyOf(const StartCase &row)
{
    return row.systemProxy ? std::optional<int>(row.systemProxy) : std::nullopt;
}

void checkOracle()
{
    for (const OracleCase &row : kMustFind)
        if (oracle().violations(row.engine, placed(row.text)).empty())
            fuzz::finding("the oracle is blind to", row.text);
    for (const OracleCase &row : kMustPass)
        if (const auto problems = oracle().violations(row.engine, placed(row.text)); !problems.empty())
            fuzz::finding("the oracle refuses a text root may run", problems.front() + "\n  in: " + row.text);
    for (const auto &row : kRulesMustFind)
        if (oracle().widenedRules(row[1].engine, Json::parse(placed(row[0].text)), placed(row[1].text)).empty())
            fuzz::finding("the oracle is blind to a rule changed from",
                          std::string(row[0].text) + "\n  to: " + row[1].text);
    for (const auto &row : kRulesMustPass)
        if (const auto problems =
                oracle().widenedRules(row[1].engine, Json::parse(placed(row[0].text)), placed(row[1].text));
            !problems.empty())
            fuzz::finding("the oracle refuses a document's own rules", problems.front() + "\n  in: " + row[1].text);
    for (const StartCase &row : kStartsMustFind) {
        for (const auto &part : partsOf(row))
            if (const auto problems = oracle().violations(part.engine, part.text); !problems.empty())
                fuzz::finding("a start the oracle must find fault with is faulty alone", problems.front());
        if (oracle().strangersHandedTraffic(partsOf(row), systemProxyOf(row)).empty())
            fuzz::finding("the oracle is blind to where a start hands traffic", row.texts[0].text);
    }
    for (const StartCase &row : kStartsMustPass) {
        std::vector<std::string> problems = oracle().strangersHandedTraffic(partsOf(row), systemProxyOf(row));
        for (const auto &part : partsOf(row))
            for (std::string &problem : oracle().violations(part.engine, part.text))
                problems.push_back(std::move(problem));
        if (!problems.empty())
            fuzz::finding("the oracle refuses a start root may run", problems.front() + "\n  in: " + row.texts[0].text);
    }
    // The own tunnel the door keeps, under a name the client gives it.
    Json tunnel = singbox::getTunConfig(true).toJson();
    tunnel["interface_name"] = "utun7";
    Json whole = Json::object();
    whole["inbounds"] = Json::array({tunnel});
    if (!oracle().violations(Engine::singBox, json::write(whole)).empty())
        fuzz::finding("the oracle refuses the client's own tunnel", json::write(whole));
}

std::optional<Json> document(std::string_view text)
{
    Json read;
    try {
        read = json::parseOrDiscarded(text);
    } catch (const json::LimitError &) {
        return std::nullopt;
    }
    if (read.is_discarded())
        return std::nullopt;
    return read;
}

// "<engine> [<plug-in>] <tunnel|proxy>", then the documents, as the glues
// make a connection's texts and check them together.
void connection(std::string_view body)
{
    const auto newline = body.find('\n');
    if (newline == std::string_view::npos)
        return;
    std::vector<std::string> words;
    for (std::string_view line = body.substr(0, newline); !line.empty();) {
        const auto space = line.find(' ');
        words.emplace_back(line.substr(0, space));
        line.remove_prefix(space == std::string_view::npos ? line.size() : space + 1);
    }
    std::vector<Json> documents;
    for (std::string_view rest = body.substr(newline + 1);;) {
        const auto separator = rest.find("\n---\n");
        std::optional<Json> read = document(rest.substr(0, separator));
        if (!read)
            return;
        documents.push_back(std::move(*read));
        if (separator == std::string_view::npos)
            break;
        rest.remove_prefix(separator + 5);
    }
    if (words.size() < 2 || words.size() > 3 || (words.back() != "tunnel" && words.back() != "proxy"))
        return;
    const bool proxyMode = words.back() == "proxy";
    const std::string plugin = words.size() == 3 ? words[1] : std::string();
    std::vector<Made> texts;
    const auto make = [&](Engine engine, Door door, Json one) {
        std::optional<StartText> text = through(engine, "a connection's text", door, std::move(one));
        if (text)
            texts.push_back({engine, std::move(*text)});
        return text.has_value();
    };
    if (words[0] == "sing-box" && (plugin.empty() || plugin == "mieru" || plugin == "naive")
        && documents.size() == (plugin.empty() ? 1u : 2u)) {
        if (!make(Engine::singBox, EngineConfigFilter::singBoxStart, std::move(documents[0])))
            return;
        if (!plugin.empty()
            && !make(plugin == "mieru" ? Engine::mieru : Engine::naive,
                     plugin == "mieru" ? EngineConfigFilter::mieruStart : EngineConfigFilter::naiveStart,
                     std::move(documents[1])))
            return;
        std::optional<int> systemProxy;
        if (proxyMode)
            systemProxy = plugin.empty() ? CommandsUnix::kSingBoxProxyPort : CommandsUnix::kPluginProxyPort;
        startOf(texts, systemProxy);
    } else if (words[0] == "xray" && plugin.empty() && documents.size() == 2) {
        // The connection's Xray takes its traffic at the hand-over port; its
        // companion sing-box runs in tunnel mode only.
        if (!make(
                Engine::xray, [](Json whole) { return EngineConfigFilter::xrayStart(std::move(whole), true); },
                std::move(documents[0]))
            || !make(Engine::singBox, EngineConfigFilter::singBoxStart, std::move(documents[1])))
            return;
        if (proxyMode)
            texts.pop_back();
        startOf(texts, proxyMode ? std::optional<int>(CommandsUnix::kPluginProxyPort) : std::nullopt);
    }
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
    if (body.size() > StartSize::kBound.bytes)
        return 0;
    if (form == "ss-plugin") {
        shadowsocksPlugin(body);
        return 0;
    }
    if (form == "naive-listen") {
        naiveListen(body);
        return 0;
    }
    if (!withinBound(body))
        return 0;
    if (form == "start") {
        connection(body);
        return 0;
    }
    std::optional<Json> read = document(body);
    if (!read)
        return 0;
    if (form == "xray")
        start(Engine::xray, "whole configuration", xrayDoor, std::move(*read));
    else if (form == "sing-box")
        start(Engine::singBox, "whole configuration", EngineConfigFilter::singBoxStart, std::move(*read));
    else if (form == "xray-outbounds")
        outboundList(Engine::xray, EngineConfigFilter::xrayOutbounds, xrayDoor, std::move(*read));
    else if (form == "sing-box-outbounds")
        outboundList(Engine::singBox, EngineConfigFilter::singBoxOutbounds, EngineConfigFilter::singBoxStart,
                     std::move(*read));
    else if (form == "mieru")
        start(Engine::mieru, "plug-in configuration", EngineConfigFilter::mieruStart, std::move(*read));
    else if (form == "naive")
        start(Engine::naive, "plug-in configuration", EngineConfigFilter::naiveStart, std::move(*read));
    return 0;
}
