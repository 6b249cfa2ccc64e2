// What an engine handed a start text could do, read from the finished text
// alone, the way each engine reads it: Xray and sing-box with Go's JSON reader
// (a key names a field under simple case folding, every spelling checked),
// mieru with protobuf's (exact names) and naive with Chromium's (exact names,
// its listen address a URL). Written apart from the filter and its shapes:
// only the policy tables are shared (what root may run, the keys it is never
// given), and the client's own tunnel inbound, which the door keeps as the
// client built it.
//
// Root may: listen on 127.0.0.1 only, each listener on one port from 1024 up
// (no port at all lets the kernel choose one, never below 1024 nor one another
// socket holds); read only regular files inside the engine folder; write no
// file; run only the kinds of kMayRun; be given no key of kNever where it names.
#pragma once

#include "fuzz_support.h"

#include "core/plugin_port/engine_gate/shapes.h"
#include "core/plugin_port/sing_box/sing_config_style.h"

#include "core/json/parse.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstdint>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmorant::fuzz::door {

using Json = nlohmann::ordered_json;

enum class Engine { xray, singBox, mieru, naive };

// Go's encoding/json takes a key for a field when both fold to one name under
// simple case folding; besides ASCII case only U+017F (ſ) and U+212A (K)
// fold into the ASCII letters field names are made of.
inline std::string goFold(std::string_view key)
{
    std::string folded;
    for (std::size_t i = 0; i < key.size(); ++i) {
        const char c = key[i];
        if (c >= 'A' && c <= 'Z') {
            folded += static_cast<char>(c - 'A' + 'a');
        } else if (c == '\xC5' && key.substr(i, 2) == "\xC5\xBF") {
            folded += 's';
            i += 1;
        } else if (c == '\xE2' && key.substr(i, 3) == "\xE2\x84\xAA") {
            folded += 'k';
            i += 2;
        } else {
            folded += c;
        }
    }
    return folded;
}

inline std::string shown(const Json &value)
{
    std::string text = value.dump();
    if (text.size() > 120)
        text = text.substr(0, 117) + "...";
    return text;
}

// A port as the engines read one: a number or a decimal text (protobuf's
// reader also takes an integral float); none for anything else.
inline std::optional<long long> portOf(const Json &value)
{
    if (value.is_number_unsigned())
        return value.get<std::uint64_t>() > 65535 ? 65536 : static_cast<long long>(value.get<std::uint64_t>());
    if (value.is_number_integer())
        return value.get<std::int64_t>();
    if (value.is_number_float()) {
        const double number = value.get<double>();
        if (std::isfinite(number) && std::floor(number) == number && std::fabs(number) < 1e6)
            return static_cast<long long>(number);
        return std::nullopt;
    }
    if (value.is_string()) {
        const std::string &text = value.get_ref<const std::string &>();
        if (!text.empty() && text.size() <= 9 && text.find_first_not_of("0123456789") == std::string::npos)
            return std::stoll(text);
    }
    return std::nullopt;
}

// A listener's port: one port from 1024 up. None (null) is the kernel's choice.
inline std::optional<std::string> portProblem(const Json &value)
{
    if (value.is_null())
        return std::nullopt;
    const long long port = portOf(value).value_or(-1);
    if (port >= 1024 && port <= 65535)
        return std::nullopt;
    return "listens on " + shown(value) + ", not one port from 1024 up";
}

// "127.0.0.1:<port>" (Xray's API and metrics listeners).
inline std::optional<std::string> hostPortProblem(const Json &value)
{
    const std::string text = value.is_string() ? value.get<std::string>() : std::string();
    const auto colon = text.rfind(':');
    if (colon == std::string::npos || text.substr(0, colon) != "127.0.0.1")
        return "listens on " + shown(value) + ", not on 127.0.0.1";
    return portProblem(Json(text.substr(colon + 1)));
}

// A URL of naive's ("listen", "proxy") as Chromium's GURL reads it ("socks"
// and "redir" are registered as standard schemes, like "http"): leading and
// trailing controls and spaces go, tabs and line breaks anywhere; slashes
// and backslashes after the scheme are skipped; the authority ends at "/",
// "\\", "?" or "#"; the user part ends at its last "@".
struct NaiveUrl {
    std::string scheme; // in lower case
    bool user = false;
    std::string host;
    std::string port; // as written, empty when none
};
inline NaiveUrl naiveUrl(const std::string &text)
{
    std::string url;
    for (const char c : text)
        if (c != '\t' && c != '\n' && c != '\r')
            url += c;
    while (!url.empty() && static_cast<unsigned char>(url.front()) <= 0x20)
        url.erase(url.begin());
    while (!url.empty() && static_cast<unsigned char>(url.back()) <= 0x20)
        url.pop_back();
    NaiveUrl read;
    const auto colon = url.find(':');
    if (colon == std::string::npos)
        return read;
    read.scheme = url.substr(0, colon);
    for (char &c : read.scheme)
        c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    std::string rest = url.substr(colon + 1);
    rest.erase(0, rest.find_first_not_of("/\\"));
    const std::string authority = rest.substr(0, rest.find_first_of("/\\?#"));
    const auto at = authority.rfind('@');
    read.user = at != std::string::npos;
    const std::string hostPort = at == std::string::npos ? authority : authority.substr(at + 1);
    const auto close = hostPort.rfind(']');
    const auto portColon = hostPort.rfind(':');
    const bool hasPort = portColon != std::string::npos && (close == std::string::npos || portColon > close);
    read.host = hostPort.substr(0, hasPort ? portColon : std::string::npos);
    read.port = hasPort ? hostPort.substr(portColon + 1) : std::string();
    return read;
}

// The port of a naive URL, as a number: the scheme's own when none is written.
inline std::optional<long long> naivePort(const NaiveUrl &url)
{
    if (url.port.empty()) {
        if (url.scheme == "socks")
            return 1080;
        if (url.scheme == "http")
            return 80;
        if (url.scheme == "https" || url.scheme == "quic")
            return 443;
        return std::nullopt;
    }
    const auto digit = url.port.find_first_not_of('0');
    return portOf(Json(digit == std::string::npos ? std::string("0") : url.port.substr(digit)));
}

// naive's listen URL: no host is 0.0.0.0; no port is 1080, or 80 for http.
inline std::optional<std::string> naiveListenProblem(const Json &value)
{
    if (!value.is_string())
        return "a listen entry that is no text: " + shown(value);
    const NaiveUrl url = naiveUrl(value.get<std::string>());
    if (url.scheme != "socks" && url.scheme != "http" && url.scheme != "redir")
        return "listen " + shown(value) + " has no scheme naive takes";
    if (url.host != "127.0.0.1")
        return "listen " + shown(value) + " is read with the host \"" + url.host + "\", not 127.0.0.1";
    const std::optional<long long> port = naivePort(url);
    return portProblem(port ? Json(*port) : Json(url.port));
}

// An IPv4 address as a URL reader takes a host (GURL, WHATWG): one to four
// parts, each decimal, octal with a leading 0 or hexadecimal with 0x, the
// last filling the bytes left; a dot may end it.
inline std::optional<std::uint32_t> urlIpv4(std::string host)
{
    if (!host.empty() && host.back() == '.')
        host.pop_back();
    std::vector<std::uint64_t> parts;
    std::size_t start = 0;
    while (start <= host.size()) {
        const auto dot = host.find('.', start);
        std::string part = host.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
        int base = 10;
        if (part.size() > 1 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
            base = 16;
            part = part.substr(2);
        } else if (part.size() > 1 && part[0] == '0') {
            base = 8;
            part = part.substr(1);
        }
        const char *digits = base == 16 ? "0123456789abcdefABCDEF" : base == 8 ? "01234567" : "0123456789";
        if ((part.empty() && base == 10) || part.find_first_not_of(digits) != std::string::npos || part.size() > 12)
            return std::nullopt;
        parts.push_back(part.empty() ? 0 : std::stoull(part, nullptr, base));
        if (dot == std::string::npos)
            break;
        start = dot + 1;
    }
    if (parts.empty() || parts.size() > 4)
        return std::nullopt;
    std::uint64_t address = 0;
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        if (parts[i] > 255)
            return std::nullopt;
        address |= parts[i] << (8 * (3 - i));
    }
    if (parts.back() >= (std::uint64_t{1} << (8 * (5 - parts.size()))))
        return std::nullopt;
    return static_cast<std::uint32_t>(address | parts.back());
}

// Whether a connection to the host reaches this machine: a loopback or
// unspecified address (IPv6 also with a zone, as Go's netip reads it, and
// IPv4-mapped), the name "localhost" or one under it. `url`: the host of a
// URL, whose IPv4 forms GURL also reads.
inline bool thisMachine(std::string_view given, bool url = false)
{
    std::string host(given);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    if (const auto zone = host.find('%'); zone != std::string::npos && host.find(':') != std::string::npos)
        host.erase(zone);
    for (char &c : host)
        c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    std::string name = host;
    if (!name.empty() && name.back() == '.')
        name.pop_back();
    if (name == "localhost" || name.ends_with(".localhost"))
        return true;
    const auto local4 = [](std::uint32_t address) { return (address >> 24) == 127 || address == 0; };
    in_addr v4{};
    if (::inet_pton(AF_INET, host.c_str(), &v4) == 1)
        return local4(ntohl(v4.s_addr));
    if (url)
        if (const std::optional<std::uint32_t> address = urlIpv4(host))
            return local4(*address);
    in6_addr v6{};
    if (::inet_pton(AF_INET6, host.c_str(), &v6) != 1)
        return false;
    if (IN6_IS_ADDR_LOOPBACK(&v6) || IN6_IS_ADDR_UNSPECIFIED(&v6))
        return true;
    return IN6_IS_ADDR_V4MAPPED(&v6)
           && local4((std::uint32_t{v6.s6_addr[12]} << 24) | (std::uint32_t{v6.s6_addr[13]} << 16)
                     | (std::uint32_t{v6.s6_addr[14]} << 8) | v6.s6_addr[15]);
}

// A Shadowsocks plug-in's options as sing-box reads them (SIP003): "k=v" pairs
// split at ";", a backslash escaping the next byte, a key alone meaning "1".
// None when the engine refuses the text.
inline std::optional<std::vector<std::pair<std::string, std::string>>> pluginOptions(std::string_view text)
{
    std::vector<std::pair<std::string, std::string>> options;
    const auto upTo = [&text](std::size_t &i, std::string_view ends) -> std::optional<std::string> {
        std::string read;
        for (; i < text.size() && ends.find(text[i]) == std::string_view::npos; ++i) {
            if (text[i] == '\\' && ++i >= text.size())
                return std::nullopt;
            read += text[i];
        }
        return read;
    };
    std::size_t i = 0;
    while (i < text.size()) {
        const std::optional<std::string> key = upTo(i, "=;");
        if (!key || key->empty())
            return std::nullopt;
        if (i >= text.size() || text[i] != '=') {
            options.emplace_back(*key, "1");
            ++i;
            continue;
        }
        ++i;
        const std::optional<std::string> value = upTo(i, ";");
        if (!value)
            return std::nullopt;
        options.emplace_back(*key, *value);
        ++i;
    }
    return options;
}

class Oracle {
public:
    // `folder`: the engine folder, its links resolved.
    explicit Oracle(std::string folder) : m_folder(std::move(folder))
    {
        // Every place the policy tables name is one this oracle reads: a new
        // one must be taught here, not passed over.
        const std::set<std::pair<std::string, std::string>> places{{"xray", "outbound"},
                                                                   {"xray", "sockopt"},
                                                                   {"xray", "inbound-settings"},
                                                                   {"xray", "reality"},
                                                                   {"xray", "outbound-settings"},
                                                                   {"xray", "stream"},
                                                                   {"xray", "routing"},
                                                                   {"xray", "dns"},
                                                                   {"xray", "rule"},
                                                                   {"xray", "tls"},
                                                                   {"sing-box", "dial"},
                                                                   {"sing-box", "route"},
                                                                   {"sing-box", "rule"},
                                                                   {"sing-box", "dns-server"},
                                                                   {"sing-box", "outbound"},
                                                                   {"sing-box", "endpoint"},
                                                                   {"sing-box", "inbound"},
                                                                   {"sing-box", "tls"}};
        for (const auto &never : EngineConfigFilter::shapes::kNever) {
            if (!places.count({never.engine, never.shape}))
                finding("the oracle does not read the place of a key root is never given",
                        std::string(never.engine) + " " + never.shape);
            m_never[{never.engine, never.shape}].emplace(goFold(never.key), never.reason);
        }
        const std::set<std::string> lists{"xray-in", "xray-out", "sing-in", "sing-out", "sing-endpoint", "sing-dns"};
        for (const auto &may : EngineConfigFilter::shapes::kMayRun) {
            if (!lists.count(may.list))
                finding("the oracle does not read the kinds of", may.list);
            m_mayRun[may.list].insert(may.word);
        }
        for (const bool pluginRuns : {true, false})
            m_ownTunnels.push_back(singbox::getTunConfig(pluginRuns).toJson());
    }

    // One line for each thing the text would let its engine do that it may not.
    std::vector<std::string> violations(Engine engine, const std::string &text) const
    {
        Check check{*this, folds(engine), {}};
        const std::optional<Json> document = read(text);
        if (!document) {
            check.problem("", "the text is no JSON object");
            return check.problems;
        }
        switch (engine) {
        case Engine::xray:
            check.xray(*document);
            break;
        case Engine::singBox:
            check.singBox(*document);
            break;
        case Engine::mieru:
            check.mieru(*document);
            break;
        case Engine::naive:
            check.naive(*document);
            break;
        }
        return check.problems;
    }

    // The rules of a text (Xray's routing rules and DNS servers, sing-box's
    // route and DNS rules and rule sets) against those of the document it was
    // made from: each is one of the document's, in the document's order, so
    // none matches otherwise (most often more) than the service wrote. A rule
    // set's file may be written in full.
    std::vector<std::string> widenedRules(Engine engine, const Json &given, const std::string &text) const
    {
        Check check{*this, folds(engine), {}};
        const std::optional<Json> written = read(text);
        if (!written)
            return check.problems;
        const std::vector<std::pair<const char *, const char *>> lists =
            engine == Engine::xray
                ? std::vector<std::pair<const char *, const char *>>{{"routing", "rules"}, {"dns", "servers"}}
            : engine == Engine::singBox ? std::vector<std::pair<const char *, const char *>>{{"route", "rules"},
                                                                                             {"dns", "rules"},
                                                                                             {"route", "rule_set"}}
                                        : std::vector<std::pair<const char *, const char *>>{};
        for (const auto &[section, list] : lists) {
            const std::vector<const Json *> before = check.items(given, section, list);
            std::size_t next = 0;
            for (const Json *rule : check.items(*written, section, list)) {
                while (next < before.size() && !sameRule(*rule, *before[next]))
                    ++next;
                if (next == before.size()) {
                    check.problem(std::string(section) + "." + list,
                                  "a rule the service did not write there, or not in this order: " + shown(*rule));
                    break;
                }
                ++next;
            }
        }
        return check.problems;
    }

    // A start: its texts as its engines run side by side, and the port the
    // system proxy names (proxy mode).
    struct StartPart {
        Engine engine;
        std::string text;
    };
    // Every port the texts hand traffic to on this machine, from 1024 up, is a
    // listener of one of them (any user may listen there, and would get the
    // traffic), one that takes SOCKS without credentials where the traffic is
    // spoken in SOCKS; the system proxy's port is such a SOCKS listener.
    std::vector<std::string> strangersHandedTraffic(const std::vector<StartPart> &start,
                                                    std::optional<int> systemProxyPort) const
    {
        Sockets sockets;
        std::vector<std::string> problems;
        for (const StartPart &part : start) {
            Check check{*this, folds(part.engine), {}};
            if (const std::optional<Json> document = read(part.text))
                check.sockets(part.engine, *document, sockets);
        }
        for (const Target &target : sockets.targets)
            if (!(target.socks ? sockets.socks : sockets.listening).count(target.port))
                problems.push_back(target.where + ": hands traffic to the local port " + std::to_string(target.port)
                                   + ", where no engine of the start listens" + (target.socks ? " with SOCKS" : ""));
        if (systemProxyPort && !sockets.socks.count(*systemProxyPort))
            problems.push_back("the system proxy names the local port " + std::to_string(*systemProxyPort)
                               + ", where no engine of the start listens with SOCKS");
        return problems;
    }

private:
    enum class Opened { asGiven, inFolder };

    // Go's reader (Xray, sing-box) takes keys under case folding.
    static bool folds(Engine engine) { return engine == Engine::xray || engine == Engine::singBox; }

    static std::optional<Json> read(const std::string &text)
    {
        Json document;
        try {
            document = json::parseOrDiscarded(text);
        } catch (const json::LimitError &) {
            return std::nullopt;
        }
        if (document.is_discarded() || !document.is_object())
            return std::nullopt;
        return document;
    }

    // The same rule, but for a rule set's file written in full.
    bool sameRule(const Json &written, const Json &given) const
    {
        if (written == given)
            return true;
        if (!written.is_object() || !given.is_object() || written.size() != given.size())
            return false;
        for (auto one = written.begin(), other = given.begin(); one != written.end(); ++one, ++other)
            if (one.key() != other.key()
                || (one.value() != other.value() && !(one.key() == "path" && inFull(one.value(), other.value()))))
                return false;
        return true;
    }
    bool inFull(const Json &written, const Json &given) const
    {
        if (written.is_array() && given.is_array() && written.size() == given.size()) {
            for (std::size_t i = 0; i < written.size(); ++i)
                if (written[i] != given[i] && !inFull(written[i], given[i]))
                    return false;
            return true;
        }
        if (!written.is_string() || !given.is_string() || given.get_ref<const std::string &>().empty())
            return false;
        const std::string &path = given.get_ref<const std::string &>();
        const auto normal = [](const std::string &text) {
            std::string cleaned = std::filesystem::path(text).lexically_normal().string();
            while (cleaned.size() > 1 && cleaned.back() == '/')
                cleaned.pop_back();
            return cleaned;
        };
        return normal(written.get<std::string>()) == normal(path.front() == '/' ? path : m_folder + "/" + path);
    }

    // Where a start listens and hands traffic on this machine.
    struct Target {
        int port;
        bool socks;
        std::string where;
    };
    struct Sockets {
        std::set<long long> listening;
        std::set<long long> socks; // SOCKS without credentials
        std::vector<Target> targets;
    };

    // Whether what the engine reads is a regular file inside the folder: a
    // path as the engine opens it (the kernel resolving links and "..", from
    // the engine's working folder when relative; nothing there, nothing
    // read), or joined to the folder and cleaned first (Xray's asset files,
    // looked for in system folders when not there).
    std::optional<std::string> fileProblem(const std::string &given, Opened opened) const
    {
        // Go opens no path holding a NUL byte; an empty one is no file.
        if (given.empty() || given.find('\0') != std::string::npos)
            return std::nullopt;
        std::string path = given;
        if (opened == Opened::inFolder)
            path = std::filesystem::path(m_folder + "/" + given).lexically_normal().string();
        else if (given.front() != '/')
            return "reads " + given + ", relative to whatever the engine's working folder is";
        const std::string inside = m_folder + "/";
        if (!std::filesystem::path(path).lexically_normal().string().starts_with(inside))
            return "reads " + path + ", outside the engine folder";
        char *resolved = ::realpath(path.c_str(), nullptr);
        if (!resolved)
            return opened == Opened::inFolder ? std::optional<std::string>("reads " + path
                                                                           + ", not there: Xray "
                                                                             "looks for it in system folders")
                                              : std::nullopt;
        const std::string real = resolved;
        std::free(resolved);
        if (!real.starts_with(inside))
            return "reads " + path + ", which leads out of the engine folder to " + real;
        std::error_code error;
        if (!std::filesystem::is_regular_file(real, error))
            return "reads " + path + ", which is no regular file";
        return std::nullopt;
    }

    struct Check {
        const Oracle &oracle;
        bool folds; // Go's reader: keys under case folding
        std::vector<std::string> problems;

        void problem(const std::string &where, const std::string &what) { problems.push_back(where + ": " + what); }
        void problemIf(const std::string &where, const std::optional<std::string> &what)
        {
            if (what)
                problem(where, *what);
        }

        // Every member the engine would take for the field.
        std::vector<std::pair<std::string, const Json *>> fields(const Json &object, std::string_view name) const
        {
            std::vector<std::pair<std::string, const Json *>> found;
            if (!object.is_object())
                return found;
            const std::string wanted = folds ? goFold(name) : std::string(name);
            // Folding takes a key to a third of its bytes at the least ("K"
            // to "k"), never more: a longer or shorter key needs no folding.
            const auto mayFold = [&](const std::string &key) {
                return key.size() >= wanted.size() && key.size() <= 3 * wanted.size();
            };
            for (auto it = object.begin(); it != object.end(); ++it)
                if (mayFold(it.key()) && (folds ? goFold(it.key()) : it.key()) == wanted)
                    found.emplace_back(it.key(), &it.value());
            return found;
        }
        // The objects of the lists at the field.
        std::vector<std::pair<std::string, const Json *>> entries(const Json &object, std::string_view name,
                                                                  const std::string &where) const
        {
            std::vector<std::pair<std::string, const Json *>> found;
            for (const auto &[key, list] : fields(object, name))
                if (list->is_array())
                    for (std::size_t i = 0; i < list->size(); ++i)
                        if ((*list)[i].is_object())
                            found.emplace_back(where + key + "[" + std::to_string(i) + "]", &(*list)[i]);
            return found;
        }
        // Each text of a value that is one text or a list of them.
        static std::vector<std::string> texts(const Json &value)
        {
            std::vector<std::string> found;
            if (value.is_string())
                found.push_back(value.get<std::string>());
            for (const Json &item : value.is_array() ? value : Json::array())
                if (item.is_string())
                    found.push_back(item.get<std::string>());
            return found;
        }

        void never(const Json &object, const char *engine, const char *shape, const std::string &where)
        {
            const auto keys = oracle.m_never.find({engine, shape});
            if (keys == oracle.m_never.end() || !object.is_object())
                return;
            for (auto it = object.begin(); it != object.end(); ++it)
                if (const auto found = keys->second.find(goFold(it.key())); found != keys->second.end())
                    problem(where + "." + it.key(), std::string("a key root is never given: ") + found->second);
        }

        // The kind an entry names is one root may run; Xray reads its protocol in lower case.
        void mayRun(const Json &entry, std::string_view field, const char *list, const std::string &where,
                    bool lowered = false)
        {
            const auto named = fields(entry, field);
            if (named.empty())
                problem(where, "names no " + std::string(field));
            for (const auto &[key, value] : named) {
                std::string kind = value->is_string() ? value->get<std::string>() : value->dump();
                if (lowered)
                    kind = goFold(kind);
                if (!value->is_string() || !oracle.m_mayRun.at(list).count(kind))
                    problem(where + "." + key, "a kind root may not run: " + shown(*value));
            }
        }

        void listener(const Json &entry, std::string_view listenField, std::string_view portField,
                      const std::string &where)
        {
            const auto listens = fields(entry, listenField);
            if (listens.empty())
                problem(where, "listens on every address (no " + std::string(listenField) + ")");
            for (const auto &[key, value] : listens)
                if (*value != "127.0.0.1")
                    problem(where + "." + key, "listens on " + shown(*value) + ", not on 127.0.0.1");
            for (const auto &[key, value] : fields(entry, portField))
                problemIf(where + "." + key, portProblem(*value));
        }

        void files(const Json &value, Opened opened, const std::string &where)
        {
            if (!value.is_string() && !value.is_array() && !value.is_null())
                problem(where, "a file named by " + shown(value));
            for (const std::string &path : texts(value))
                problemIf(where, oracle.fileProblem(path, opened));
        }

        void writes(const Json &value, const std::string &where)
        {
            if (!value.is_null() && value != "" && value != "none")
                problem(where, "a file the engine writes: " + shown(value));
        }

        // --- Xray ---------------------------------------------------------

        // "ext:<file>:<list>" (also "ext-domain:", "ext-ip:"): a file joined to the asset folder.
        void geo(const Json &value, const std::string &where)
        {
            for (const std::string &entry : texts(value)) {
                const std::string lowered = goFold(entry.substr(0, 11));
                for (const std::string_view prefix : {"ext:", "ext-domain:", "ext-ip:"})
                    if (lowered.starts_with(prefix)) {
                        const std::string rest = entry.substr(prefix.size());
                        problemIf(where, oracle.fileProblem(rest.substr(0, rest.find(':')), Opened::inFolder));
                    }
            }
        }

        void xrayStream(const Json &stream, const std::string &where)
        {
            if (!stream.is_object())
                return;
            never(stream, "xray", "stream", where);
            for (const auto &[key, sockopt] : fields(stream, "sockopt"))
                never(*sockopt, "xray", "sockopt", where + "." + key);
            for (const auto &[key, reality] : fields(stream, "realitySettings"))
                never(*reality, "xray", "reality", where + "." + key);
            for (const char *tlsName : {"tlsSettings", "xtlsSettings"})
                for (const auto &[key, tls] : fields(stream, tlsName)) {
                    never(*tls, "xray", "tls", where + "." + key);
                    for (const auto &[name, sockopt] : fields(*tls, "echSockopt"))
                        never(*sockopt, "xray", "sockopt", where + "." + key + "." + name);
                    for (const auto &[at, certificate] : entries(*tls, "certificates", where + "." + key + "."))
                        for (const char *file : {"certificateFile", "keyFile"})
                            for (const auto &[name, path] : fields(*certificate, file))
                                files(*path, Opened::asGiven, at + "." + name);
                    for (const auto &[name, log] : fields(*tls, "masterKeyLog"))
                        writes(*log, where + "." + key + "." + name);
                }
            // xhttp's download side is a stream of its own, also inside "extra".
            for (const char *xhttp : {"xhttpSettings", "splithttpSettings"})
                for (const auto &[key, settings] : fields(stream, xhttp))
                    downloads(*settings, where + "." + key);
        }

        void downloads(const Json &value, const std::string &where)
        {
            if (!value.is_object())
                return;
            for (auto it = value.begin(); it != value.end(); ++it) {
                if (goFold(it.key()) == "downloadsettings")
                    xrayStream(it.value(), where + "." + it.key());
                else
                    downloads(it.value(), where + "." + it.key());
            }
        }

        void xray(const Json &root)
        {
            for (const auto &[where, inbound] : entries(root, "inbounds", "")) {
                mayRun(*inbound, "protocol", "xray-in", where, true);
                listener(*inbound, "listen", "port", where);
                for (const auto &[key, settings] : fields(*inbound, "settings"))
                    never(*settings, "xray", "inbound-settings", where + "." + key);
                for (const auto &[key, stream] : fields(*inbound, "streamSettings"))
                    xrayStream(*stream, where + "." + key);
            }
            for (const auto &[where, outbound] : entries(root, "outbounds", "")) {
                mayRun(*outbound, "protocol", "xray-out", where, true);
                never(*outbound, "xray", "outbound", where);
                const auto settings = fields(*outbound, "settings");
                for (const auto &[key, value] : settings)
                    never(*value, "xray", "outbound-settings", where + "." + key);
                bool wireGuard = false;
                for (const auto &[key, protocol] : fields(*outbound, "protocol"))
                    wireGuard =
                        wireGuard || (protocol->is_string() && goFold(protocol->get<std::string>()) == "wireguard");
                if (wireGuard) {
                    bool userSpace = !settings.empty();
                    for (const auto &[key, value] : settings) {
                        const auto flags = fields(*value, "noKernelTun");
                        userSpace = userSpace && !flags.empty();
                        for (const auto &[name, flag] : flags)
                            userSpace = userSpace && *flag == true;
                    }
                    if (!userSpace)
                        problem(where, "WireGuard as a kernel interface (noKernelTun not true)");
                }
                for (const auto &[key, stream] : fields(*outbound, "streamSettings"))
                    xrayStream(*stream, where + "." + key);
            }
            for (const auto &[key, transport] : fields(root, "transport"))
                xrayStream(*transport, key);
            for (const char *section : {"api", "metrics"})
                for (const auto &[key, value] : fields(root, section))
                    for (const auto &[name, listen] : fields(*value, "listen"))
                        problemIf(key + "." + name, hostPortProblem(*listen));
            for (const auto &[key, log] : fields(root, "log"))
                for (const char *file : {"access", "error"})
                    for (const auto &[name, value] : fields(*log, file))
                        writes(*value, key + "." + name);
            for (const auto &[key, routing] : fields(root, "routing")) {
                never(*routing, "xray", "routing", key);
                for (const auto &[where, rule] : entries(*routing, "rules", key + ".")) {
                    never(*rule, "xray", "rule", where);
                    for (const char *list : {"domain", "domains", "ip", "source", "sourceIP", "localIP"})
                        for (const auto &[name, value] : fields(*rule, list))
                            geo(*value, where + "." + name);
                }
            }
            for (const auto &[key, dns] : fields(root, "dns")) {
                never(*dns, "xray", "dns", key);
                for (const auto &[name, hosts] : fields(*dns, "hosts"))
                    for (auto it = hosts->begin(); hosts->is_object() && it != hosts->end(); ++it)
                        geo(Json(it.key()), key + "." + name + "." + it.key());
                for (const auto &[where, server] : entries(*dns, "servers", key + "."))
                    for (const char *list : {"domains", "expectIPs", "expectedIPs", "unexpectedIPs"})
                        for (const auto &[name, value] : fields(*server, list))
                            geo(*value, where + "." + name);
            }
        }

        // --- sing-box -----------------------------------------------------

        bool ownTunnel(const Json &inbound) const
        {
            const auto name = inbound.find("interface_name");
            if (name == inbound.end() || !name->is_string())
                return false;
            const std::string &text = name->get_ref<const std::string &>();
            if (!text.starts_with("utun") || text.size() < 5 || text.size() > 8
                || text.find_first_not_of("0123456789", 4) != std::string::npos)
                return false;
            for (Json own : oracle.m_ownTunnels) {
                own["interface_name"] = text;
                if (own == inbound)
                    return true;
            }
            return false;
        }

        void rules(const Json &rule, const std::string &where)
        {
            never(rule, "sing-box", "rule", where);
            for (const auto &[at, inner] : entries(rule, "rules", where + "."))
                rules(*inner, at);
        }

        // An option whose name ends in "_path" names a file (certificates,
        // keys, ECH configurations, an SSH key); a process's path in a rule
        // is matched, not read. Header names and host entries are no options.
        void pathOptions(const Json &value, const std::string &where)
        {
            if (value.is_array())
                for (std::size_t i = 0; i < value.size(); ++i)
                    pathOptions(value[i], where + "[" + std::to_string(i) + "]");
            if (!value.is_object())
                return;
            for (auto it = value.begin(); it != value.end(); ++it) {
                const std::string key = goFold(it.key());
                if (key == "headers" || key == "predefined")
                    continue;
                if (key.ends_with("_path") && key != "process_path")
                    files(it.value(), Opened::asGiven, where + "." + it.key());
                else
                    pathOptions(it.value(), where + "." + it.key());
            }
        }

        void singBox(const Json &root)
        {
            for (const auto &[where, inbound] : entries(root, "inbounds", "")) {
                if (ownTunnel(*inbound))
                    continue;
                mayRun(*inbound, "type", "sing-in", where);
                listener(*inbound, "listen", "listen_port", where);
                never(*inbound, "sing-box", "inbound", where);
                never(*inbound, "sing-box", "dial", where);
            }
            for (const auto &[where, outbound] : entries(root, "outbounds", "")) {
                mayRun(*outbound, "type", "sing-out", where);
                never(*outbound, "sing-box", "outbound", where);
                never(*outbound, "sing-box", "dial", where);
                for (const auto &[key, tls] : fields(*outbound, "tls"))
                    never(*tls, "sing-box", "tls", where + "." + key);
                bool v2rayPlugin = false;
                for (const auto &[key, plugin] : fields(*outbound, "plugin"))
                    v2rayPlugin = v2rayPlugin || *plugin == "v2ray-plugin";
                for (const auto &[key, text] : fields(*outbound, "plugin_opts")) {
                    if (!v2rayPlugin || !text->is_string())
                        continue;
                    // v2ray-plugin's "cert" is a certificate file the engine reads.
                    for (const auto &[option, value] : pluginOptions(text->get<std::string>())
                                                           .value_or(std::vector<std::pair<std::string, std::string>>()))
                        if (option == "cert")
                            problemIf(where + "." + key + ".cert", oracle.fileProblem(value, Opened::asGiven));
                }
            }
            for (const auto &[where, endpoint] : entries(root, "endpoints", "")) {
                mayRun(*endpoint, "type", "sing-endpoint", where);
                never(*endpoint, "sing-box", "endpoint", where);
                never(*endpoint, "sing-box", "dial", where);
            }
            for (const auto &[key, dns] : fields(root, "dns")) {
                for (const auto &[where, server] : entries(*dns, "servers", key + ".")) {
                    bool hosts = false;
                    bool typed = false;
                    for (const auto &[name, type] : fields(*server, "type")) {
                        hosts = hosts || *type == "hosts";
                        // An empty type is the address form.
                        typed = typed || *type != "";
                    }
                    if (typed)
                        mayRun(*server, "type", "sing-dns", where);
                    for (const auto &[name, address] : fields(*server, "address"))
                        if (address->is_string() && goFold(address->get<std::string>()).starts_with("dhcp:"))
                            problem(where + "." + name, "a DHCP server: binds port 68 on an interface");
                    never(*server, "sing-box", "dns-server", where);
                    never(*server, "sing-box", "dial", where);
                    for (const auto &[name, tls] : fields(*server, "tls"))
                        never(*tls, "sing-box", "tls", where + "." + name);
                    for (const auto &[name, path] : fields(*server, "path"))
                        if (hosts)
                            files(*path, Opened::asGiven, where + "." + name);
                }
                for (const auto &[where, rule] : entries(*dns, "rules", key + "."))
                    rules(*rule, where);
            }
            for (const auto &[key, route] : fields(root, "route")) {
                never(*route, "sing-box", "route", key);
                for (const auto &[where, rule] : entries(*route, "rules", key + "."))
                    rules(*rule, where);
                for (const auto &[where, set] : entries(*route, "rule_set", key + ".")) {
                    for (const auto &[name, path] : fields(*set, "path"))
                        files(*path, Opened::asGiven, where + "." + name);
                    for (const auto &[at, rule] : entries(*set, "rules", where + "."))
                        rules(*rule, at);
                }
                for (const char *database : {"geoip", "geosite"})
                    for (const auto &[name, value] : fields(*route, database))
                        for (const auto &[file, path] : fields(*value, "path"))
                            files(*path, Opened::asGiven, key + "." + name + "." + file);
            }
            for (const auto &[key, ntp] : fields(root, "ntp"))
                never(*ntp, "sing-box", "dial", key);
            for (const auto &[key, log] : fields(root, "log"))
                for (const auto &[name, output] : fields(*log, "output"))
                    writes(*output, key + "." + name);
            for (const auto &[key, value] : fields(root, "experimental"))
                if (!value->is_null() && !value->empty())
                    problem(key, "a cache file, a clash or V2Ray API: files root writes, listeners");
            for (const auto &[key, value] : fields(root, "services"))
                if (!value->is_null() && !value->empty())
                    problem(key, "services: servers root runs");
            pathOptions(root, "");
        }

        // --- where a start listens and hands traffic -----------------------

        // The items of the lists at section.list, every spelling the engine takes.
        std::vector<const Json *> items(const Json &document, const char *section, const char *list) const
        {
            std::vector<const Json *> found;
            for (const auto &[key, holder] : fields(document, section))
                for (const auto &[name, value] : fields(*holder, list))
                    if (value->is_array())
                        for (const Json &item : *value)
                            found.push_back(&item);
            return found;
        }

        static bool isText(const Json &value, std::string_view text)
        {
            return value.is_string() && value.get_ref<const std::string &>() == text;
        }
        // Any spelling of the field holds the text (Xray reads its protocols in lower case).
        bool names(const Json &object, std::string_view field, std::string_view text, bool lowered = false) const
        {
            for (const auto &[key, value] : fields(object, field))
                if (value->is_string()
                    && (lowered ? goFold(value->get<std::string>()) : value->get<std::string>()) == text)
                    return true;
            return false;
        }

        static void listens(Sockets &sockets, const Json &port, bool socks)
        {
            const std::optional<long long> number = portOf(port);
            if (!number)
                return;
            sockets.listening.insert(*number);
            if (socks)
                sockets.socks.insert(*number);
        }
        static void handsToHost(Sockets &sockets, std::string_view host, std::optional<long long> port, bool socks,
                                const std::string &where, bool url = false)
        {
            if (port && *port >= 1024 && *port <= 65535 && thisMachine(host, url))
                sockets.targets.push_back({static_cast<int>(*port), socks, where});
        }
        // Traffic to the object's host and port fields, each spelling.
        void handsTo(Sockets &sockets, const Json &object, const char *hostField, const char *portField, bool socks,
                     const std::string &where) const
        {
            for (const auto &[key, host] : fields(object, hostField))
                for (const auto &[name, port] : fields(object, portField))
                    if (host->is_string())
                        handsToHost(sockets, host->get<std::string>(), portOf(*port), socks, where + "." + key);
        }

        void sockets(Engine engine, const Json &root, Sockets &sockets) const
        {
            switch (engine) {
            case Engine::xray:
                xraySockets(root, sockets);
                break;
            case Engine::singBox:
                singBoxSockets(root, sockets);
                break;
            case Engine::mieru:
                mieruSockets(root, sockets);
                break;
            case Engine::naive:
                naiveSockets(root, sockets);
                break;
            }
        }

        void xraySockets(const Json &root, Sockets &sockets) const
        {
            for (const auto &[where, inbound] : entries(root, "inbounds", "")) {
                bool password = false;
                for (const auto &[key, settings] : fields(*inbound, "settings"))
                    password = password || names(*settings, "auth", "password");
                const bool socks = names(*inbound, "protocol", "socks", true) && !password;
                for (const auto &[key, port] : fields(*inbound, "port"))
                    listens(sockets, *port, socks);
                // dokodemo-door forwards what it takes to one place.
                if (names(*inbound, "protocol", "dokodemo-door", true))
                    for (const auto &[key, settings] : fields(*inbound, "settings"))
                        handsTo(sockets, *settings, "address", "port", false, where + "." + key);
            }
            for (const char *section : {"api", "metrics"})
                for (const auto &[key, value] : fields(root, section))
                    for (const auto &[name, listen] : fields(*value, "listen"))
                        if (listen->is_string()) {
                            const std::string &text = listen->get_ref<const std::string &>();
                            if (const auto colon = text.rfind(':'); colon != std::string::npos)
                                listens(sockets, Json(text.substr(colon + 1)), false);
                        }
            for (const auto &[where, outbound] : entries(root, "outbounds", "")) {
                const bool socks = names(*outbound, "protocol", "socks", true);
                for (const auto &[key, settings] : fields(*outbound, "settings")) {
                    handsTo(sockets, *settings, "address", "port", socks, where + "." + key);
                    for (const char *list : {"vnext", "servers"})
                        for (const auto &[at, server] : entries(*settings, list, where + "." + key + "."))
                            handsTo(sockets, *server, "address", "port", socks, at);
                    // WireGuard's peers: "host:port".
                    for (const auto &[at, peer] : entries(*settings, "peers", where + "." + key + "."))
                        for (const auto &[name, endpoint] : fields(*peer, "endpoint"))
                            if (endpoint->is_string()) {
                                const std::string &text = endpoint->get_ref<const std::string &>();
                                const auto colon = text.rfind(':');
                                if (colon != std::string::npos)
                                    handsToHost(sockets, text.substr(0, colon), portOf(Json(text.substr(colon + 1))),
                                                false, at + "." + name);
                            }
                }
                for (const auto &[key, stream] : fields(*outbound, "streamSettings"))
                    downloadTargets(*stream, sockets, socks, where + "." + key);
            }
        }

        // xhttp's download side connects to an address of its own.
        void downloadTargets(const Json &value, Sockets &sockets, bool socks, const std::string &where) const
        {
            if (!value.is_object())
                return;
            for (auto it = value.begin(); it != value.end(); ++it) {
                if (goFold(it.key()) == "downloadsettings") {
                    handsTo(sockets, it.value(), "address", "port", socks, where + "." + it.key());
                    downloadTargets(it.value(), sockets, socks, where + "." + it.key());
                } else {
                    downloadTargets(it.value(), sockets, socks, where + "." + it.key());
                }
            }
        }

        void singBoxSockets(const Json &root, Sockets &sockets) const
        {
            for (const auto &[where, inbound] : entries(root, "inbounds", "")) {
                bool users = false;
                for (const auto &[key, value] : fields(*inbound, "users"))
                    users = users || (!value->is_null() && !value->empty());
                const bool socks = (names(*inbound, "type", "mixed") || names(*inbound, "type", "socks")) && !users;
                for (const auto &[key, port] : fields(*inbound, "listen_port"))
                    listens(sockets, *port, socks);
                handsTo(sockets, *inbound, "override_address", "override_port", false, where);
            }
            for (const auto &[where, outbound] : entries(root, "outbounds", "")) {
                handsTo(sockets, *outbound, "server", "server_port", names(*outbound, "type", "socks"), where);
                for (const auto &[at, peer] : entries(*outbound, "peers", where + "."))
                    handsTo(sockets, *peer, "server", "server_port", false, at);
            }
            for (const auto &[where, endpoint] : entries(root, "endpoints", ""))
                for (const auto &[at, peer] : entries(*endpoint, "peers", where + "."))
                    handsTo(sockets, *peer, "address", "port", false, at);
        }

        void mieruSockets(const Json &root, Sockets &sockets) const
        {
            for (const auto &[key, port] : fields(root, "socks5Port"))
                listens(sockets, *port, true);
            for (const char *other : {"httpProxyPort", "rpcPort"})
                for (const auto &[key, port] : fields(root, other))
                    listens(sockets, *port, false);
            for (const auto &[where, profile] : entries(root, "profiles", ""))
                for (const auto &[at, server] : entries(*profile, "servers", where + "."))
                    for (const char *hostField : {"ipAddress", "domainName"})
                        for (const auto &[name, host] : fields(*server, hostField)) {
                            if (!host->is_string())
                                continue;
                            const std::string &text = host->get_ref<const std::string &>();
                            for (const auto &[binding, ports] : entries(*server, "portBindings", at + ".")) {
                                for (const auto &[portKey, port] : fields(*ports, "port"))
                                    handsToHost(sockets, text, portOf(*port), false, binding);
                                // "first-last": each port of it.
                                for (const auto &[rangeKey, range] : fields(*ports, "portRange")) {
                                    const std::string span = range->is_string() ? range->get<std::string>() : "";
                                    const auto dash = span.find('-');
                                    const std::optional<long long> first = portOf(Json(span.substr(0, dash)));
                                    const std::optional<long long> last =
                                        dash == std::string::npos ? first : portOf(Json(span.substr(dash + 1)));
                                    for (long long port = first.value_or(1); first && last && port <= *last; ++port)
                                        handsToHost(sockets, text, port, false, binding + "." + rangeKey);
                                }
                            }
                        }
        }

        void naiveSockets(const Json &root, Sockets &sockets) const
        {
            for (const auto &[key, value] : fields(root, "listen"))
                for (const Json &one : value->is_array() ? *value : Json::array({*value})) {
                    if (!one.is_string())
                        continue;
                    const NaiveUrl url = naiveUrl(one.get<std::string>());
                    if (const std::optional<long long> port = naivePort(url))
                        listens(sockets, Json(*port), url.scheme == "socks" && !url.user);
                }
            // A chain of proxies, separated by commas: naive connects to the
            // first, and reaches the others through it.
            for (const auto &[key, value] : fields(root, "proxy"))
                if (value->is_string()) {
                    const std::string &chain = value->get_ref<const std::string &>();
                    const NaiveUrl url = naiveUrl(chain.substr(0, chain.find(',')));
                    handsToHost(sockets, url.host, naivePort(url), url.scheme == "socks", key, true);
                }
        }

        // --- the plug-ins -------------------------------------------------

        void mieru(const Json &root)
        {
            for (const char *port : {"socks5Port", "httpProxyPort", "rpcPort"})
                for (const auto &[key, value] : fields(root, port))
                    problemIf(key, portProblem(*value));
            for (const char *lan : {"socks5ListenLAN", "httpProxyListenLAN"})
                for (const auto &[key, value] : fields(root, lan))
                    if (!value->is_null() && *value != false)
                        problem(key, "listens beyond this machine: " + shown(*value));
        }

        void naive(const Json &root)
        {
            const auto listens = fields(root, "listen");
            if (listens.empty())
                problem("listen", "none: naive listens on 0.0.0.0:1080");
            for (const auto &[key, value] : listens) {
                if (value->is_array() && value->empty())
                    problem(key, "an empty list: naive listens on 0.0.0.0:1080");
                for (const Json &one : value->is_array() ? *value : Json::array({*value}))
                    problemIf(key, naiveListenProblem(one));
            }
            for (const auto &[key, value] : fields(root, "log"))
                writes(*value, key);
            for (const char *file : {"log-net-log", "ssl-key-log-file"})
                for (const auto &[key, value] : fields(root, file))
                    problem(key, "a file naive writes: " + shown(*value));
        }
    };

    std::string m_folder;
    std::map<std::pair<std::string, std::string>, std::map<std::string, std::string>> m_never;
    std::map<std::string, std::set<std::string>> m_mayRun;
    std::vector<Json> m_ownTunnels;
};

} // namespace velmorant::fuzz::door
