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

#include <nlohmann/json.hpp>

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

// Selects which reader `violations` imitates: xray and singBox make `Check` match keys under Go
// folding, while mieru and naive match keys by their exact names.
enum class Engine { xray, singBox, mieru, naive };

// Go's encoding/json takes a key for a field when both fold to one name under
// simple case folding; besides ASCII case only U+017F (ſ) and U+212A (K)
// fold into the ASCII letters field names are made of.
inline std::string goFold(std::string_view key)
{
    // Lowers only ASCII letters and maps the two multi-byte sequences to 's' and 'k'; any other
    // byte, including other non-ASCII text, is copied unchanged. For example, "Listen_Port" folds
    // to "listen_port".
    std::string folded;
    for (std::size_t i = 0; i < key.size(); ++i) {
        const char c = key[i];
        if (c >= 'A' && c <= 'Z') {
            folded += static_cast<char>(c - 'A' + 'a');
        } else if (key.substr(i, 2) == "\xC5\xBF") {
            folded += 's';
            // Skips the second byte of the two-byte sequence; the loop's own ++i has already moved
            // past the first.
            i += 1;
        } else if (key.substr(i, 3) == "\xE2\x84\xAA") {
            folded += 'k';
            // Skips the last two bytes of the three-byte sequence, the same way as the two-byte
            // case above.
            i += 2;
        } else {
            folded += c;
        }
    }
    return folded;
}

// Serializes the value compactly for problem lines and cuts anything longer than 120 characters to
// 117 plus "...", so that one huge value cannot swamp the report.
inline std::string shown(const Json &value)
{
    std::string text = value.dump();
    if (text.size() > 120)
        text = text.substr(0, 117) + "...";
    return text;
}

// A listener's port: one port from 1024 up, as a number or a decimal text
// (protobuf's reader also takes an integral float). None (null) is the kernel's choice.
inline std::optional<std::string> portProblem(const Json &value)
{
    // An absent or null port leaves the choice to the kernel, so it raises no problem.
    if (value.is_null())
        return std::nullopt;
    // -1 stays in place for every form not recognised below, such as booleans, objects, malformed
    // text or fractional numbers, so the range check rejects it.
    long long port = -1;
    if (value.is_number_unsigned()) {
        // Caps large unsigned values at 65536 before the signed cast so they cannot wrap. For
        // example, 70000 becomes 65536 and is reported.
        port = value.get<std::uint64_t>() > 65535 ? 65536 : static_cast<long long>(value.get<std::uint64_t>());
    } else if (value.is_number_integer()) {
        // Negative integers stay negative and fail the range check.
        port = value.get<std::int64_t>();
    } else if (value.is_number_float()) {
        const double number = value.get<double>();
        // Accepts only finite, whole numbers under a million in magnitude, so the cast cannot
        // overflow. 8080.0 becomes 8080, while 8080.5 stays -1.
        if (std::isfinite(number) && std::floor(number) == number && std::fabs(number) < 1e6)
            port = static_cast<long long>(number);
    } else if (value.is_string()) {
        const std::string &text = value.get_ref<const std::string &>();
        // Accepts only unsigned decimal digits, at most nine of them so stoll cannot overflow.
        // "08080" reads as 8080, while "", "+80" and " 80" stay -1.
        if (!text.empty() && text.size() <= 9 && text.find_first_not_of("0123456789") == std::string::npos)
            port = std::stoll(text);
    }
    if (port >= 1024 && port <= 65535)
        return std::nullopt;
    // Reports the original value as written, not the number read from it.
    return "listens on " + shown(value) + ", not one port from 1024 up";
}

// "127.0.0.1:<port>" (Xray's API and metrics listeners).
inline std::optional<std::string> hostPortProblem(const Json &value)
{
    // A value that is not text becomes empty text. Empty text has no colon, so it is reported as
    // not on 127.0.0.1.
    const std::string text = value.is_string() ? value.get<std::string>() : std::string();
    const auto colon = text.rfind(':');
    if (colon == std::string::npos || text.substr(0, colon) != "127.0.0.1")
        return "listens on " + shown(value) + ", not on 127.0.0.1";
    return portProblem(Json(text.substr(colon + 1)));
}

// naive's listen URL as Chromium's GURL reads it ("socks" and "redir" are
// registered as standard schemes, like "http"): leading and trailing controls
// and spaces go, tabs and line breaks anywhere; slashes and backslashes after
// the scheme are skipped; the authority ends at "/", "\", "?" or "#"; the user
// part ends at its last "@". No host is 0.0.0.0; no port is 1080, or 80 for http.
inline std::optional<std::string> naiveListenProblem(const Json &value)
{
    if (!value.is_string())
        return "a listen entry that is no text: " + shown(value);
    // Removes tabs and line breaks from anywhere in the text before trimming, as the header
    // describes.
    std::string url;
    for (const char c : value.get_ref<const std::string &>())
        if (c != '\t' && c != '\n' && c != '\r')
            url += c;
    // Trims bytes up to 0x20 from both ends; bytes from 0x80 up are kept.
    while (!url.empty() && static_cast<unsigned char>(url.front()) <= 0x20)
        url.erase(url.begin());
    while (!url.empty() && static_cast<unsigned char>(url.back()) <= 0x20)
        url.pop_back();
    // The scheme ends at the first colon. Without a colon the scheme is empty and is rejected
    // below, so colon + 1 is only used when a colon exists.
    const auto colon = url.find(':');
    std::string scheme = colon == std::string::npos ? std::string() : url.substr(0, colon);
    for (char &c : scheme)
        c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    if (scheme != "socks" && scheme != "http" && scheme != "redir")
        return "listen " + shown(value) + " has no scheme naive takes";
    std::string rest = url.substr(colon + 1);
    // Drops any run of slashes and backslashes. If only slashes follow the scheme, npos clears the
    // whole rest.
    rest.erase(0, rest.find_first_not_of("/\\"));
    // Without a terminator, npos keeps the whole rest as the authority.
    const std::string authority = rest.substr(0, rest.find_first_of("/\\?#"));
    const auto at = authority.rfind('@');
    const std::string hostPort = at == std::string::npos ? authority : authority.substr(at + 1);
    const auto portColon = hostPort.find('[') == std::string::npos ? hostPort.rfind(':') : std::string::npos;
    const std::string host = hostPort.substr(0, portColon);
    if (host != "127.0.0.1")
        return "listen " + shown(value) + " is read with the host \"" + host + "\", not 127.0.0.1";
    const std::string port = portColon == std::string::npos ? std::string() : hostPort.substr(portColon + 1);
    if (port.empty())
        return portProblem(Json(scheme == "http" ? 80 : 1080));
    // Strips leading zeros so that padded text stays within portProblem's nine digits:
    // "00000000001081" is checked as "1081" and an all-zero port as "0". Text that is not digits
    // still fails there.
    return portProblem(Json(
        port.find_first_not_of('0') == std::string::npos ? std::string("0") : port.substr(port.find_first_not_of('0'))));
}

// A Shadowsocks plug-in's options as sing-box reads them (SIP003): "k=v" pairs
// split at ";", a backslash escaping the next byte, a key alone meaning "1".
// None when the engine refuses the text.
inline std::optional<std::vector<std::pair<std::string, std::string>>> pluginOptions(std::string_view text)
{
    // Keeps pairs in text order, and duplicates are kept too, so a caller sees every occurrence of
    // an option.
    std::vector<std::pair<std::string, std::string>> options;
    // Reads from i up to the first byte in `ends`, taking the byte after each backslash literally,
    // even ';' or '='. It leaves i on the terminator or at the end. A backslash as the last byte
    // makes the whole text refused.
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
        // An empty key refuses the whole text: "=x", ";a=1" and "a=1;;b" all give none.
        if (!key || key->empty())
            return std::nullopt;
        // A key with no "=" means "1": "cert;b=2" gives ("cert","1") and ("b","2"). The ++i steps
        // over the ';' or past the end.
        if (i >= text.size() || text[i] != '=') {
            options.emplace_back(*key, "1");
            ++i;
            continue;
        }
        // Steps over the "=". The value then reads only up to ';', so "a=b=c" gives ("a","b=c").
        ++i;
        const std::optional<std::string> value = upTo(i, ";");
        if (!value)
            return std::nullopt;
        options.emplace_back(*key, *value);
        // Steps over the ';' that ended the value, or past the end; a trailing ';' therefore adds
        // no empty option.
        ++i;
    }
    return options;
}

// Built once from the policy tables, then asked about many texts; each call to `violations` gets a
// fresh `Check`, so calls share no state beyond these tables.
class Oracle {
public:
    // `folder`: the engine folder, its links resolved.
    explicit Oracle(std::string folder) : m_folder(std::move(folder))
    {
        // Every place the policy tables name is one this oracle reads: a new
        // one must be taught here, not passed over.
        const std::set<std::pair<std::string, std::string>> places{
            {"xray", "outbound"},       {"xray", "sockopt"},           {"xray", "inbound-settings"},
            {"xray", "reality"},        {"xray", "outbound-settings"}, {"xray", "stream"},
            {"sing-box", "dial"},       {"sing-box", "route"},         {"sing-box", "rule"},
            {"sing-box", "dns-server"}, {"sing-box", "outbound"},      {"sing-box", "endpoint"},
            {"sing-box", "inbound"}};
        // Keys are stored folded so that `never` matches every Go spelling of them. A second key
        // folding to the same text in the same place keeps the first reason.
        for (const auto &never : EngineConfigFilter::shapes::kNever) {
            if (!places.count({never.engine, never.shape}))
                finding("the oracle does not read the place of a key root is never given",
                        std::string(never.engine) + " " + never.shape);
            m_never[{never.engine, never.shape}].emplace(goFold(never.key), never.reason);
        }
        const std::set<std::string> lists{"xray-in", "xray-out", "sing-in", "sing-out", "sing-endpoint", "sing-dns"};
        // Words are stored as written. `mayRun` folds only the config's value, and only for Xray.
        for (const auto &may : EngineConfigFilter::shapes::kMayRun) {
            if (!lists.count(may.list))
                finding("the oracle does not read the kinds of", may.list);
            m_mayRun[may.list].insert(may.word);
        }
        // Keeps both shapes of the client's tunnel inbound, with and without the plug-in running,
        // for `ownTunnel` to compare against.
        for (const bool pluginRuns : {true, false})
            m_ownTunnels.push_back(singbox::getTunConfig(pluginRuns).toJson());
    }

    // One line for each thing the text would let its engine do that it may not.
    std::vector<std::string> violations(Engine engine, const std::string &text) const
    {
        // Go-reading engines fold keys; problems start empty and accumulate through the checks.
        Check check{*this, engine == Engine::xray || engine == Engine::singBox, {}};
        // Parses without exceptions, so malformed text yields a discarded value instead of
        // throwing. The ordered type keeps the members in text order, and problem lines follow it.
        const Json document = Json::parse(text, nullptr, false);
        // An array, a number or unparseable text gets a single line with an empty place: ": the
        // text is no JSON object".
        if (document.is_discarded() || !document.is_object()) {
            check.problem("", "the text is no JSON object");
            return check.problems;
        }
        switch (engine) {
        case Engine::xray:
            check.xray(document);
            break;
        case Engine::singBox:
            check.singBox(document);
            break;
        case Engine::mieru:
            check.mieru(document);
            break;
        case Engine::naive:
            check.naive(document);
            break;
        }
        return check.problems;
    }

private:
    // asGiven: the path is opened as written. inFolder: the path is joined to the engine folder
    // first, as Xray does for its asset files.
    enum class Opened { asGiven, inFolder };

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
        // Joining and normalising means "../x" lands outside the folder and is caught below. A
        // relative path opened as given depends on an unknown working folder, so it is always
        // reported.
        if (opened == Opened::inFolder)
            path = std::filesystem::path(m_folder + "/" + given).lexically_normal().string();
        else if (given.front() != '/')
            return "reads " + given + ", relative to whatever the engine's working folder is";
        // The trailing slash keeps a sibling such as "<folder>-old" from passing as inside. It
        // also means the folder itself never counts as a file inside it.
        const std::string inside = m_folder + "/";
        // The lexical test catches ".." before any lookup: "<folder>/../etc/x" normalises to
        // "/etc/x".
        if (!std::filesystem::path(path).lexically_normal().string().starts_with(inside))
            return "reads " + path + ", outside the engine folder";
        // realpath resolves every link. A missing path means nothing is read when opened as given,
        // but for an asset file it means Xray searches its system folders instead, which is
        // reported.
        char *resolved = ::realpath(path.c_str(), nullptr);
        if (!resolved)
            return opened == Opened::inFolder ? std::optional<std::string>("reads " + path
                                                                           + ", not there: Xray "
                                                                             "looks for it in system folders")
                                              : std::nullopt;
        // Copies the result and then frees the buffer realpath allocated, because it was called
        // with no buffer of its own.
        const std::string real = resolved;
        std::free(resolved);
        // Catches a link inside the folder that points outside it, which the lexical test above
        // cannot see.
        if (!real.starts_with(inside))
            return "reads " + path + ", which leads out of the engine folder to " + real;
        // The error_code overload cannot throw. Any failure counts as not a regular file, as do
        // directories and devices.
        std::error_code error;
        if (!std::filesystem::is_regular_file(real, error))
            return "reads " + path + ", which is no regular file";
        return std::nullopt;
    }

    // Holds one text's check: a reference to the oracle, which must outlive it, the reader's key
    // rule, and the problem lines collected so far.
    struct Check {
        const Oracle &oracle;
        bool folds; // Go's reader: keys under case folding
        std::vector<std::string> problems;

        // Each line reads "place: what", where the place is a path such as "inbounds[0].listen".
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
            for (auto it = object.begin(); it != object.end(); ++it)
                if ((folds ? goFold(it.key()) : it.key()) == wanted)
                    found.emplace_back(it.key(), &it.value());
            return found;
        }
        // The objects of the lists at the field.
        std::vector<std::pair<std::string, const Json *>> entries(const Json &object, std::string_view name,
                                                                  const std::string &where) const
        {
            // Each found entry's place is `where` plus the key and its index, for example
            // "inbounds[0]". Members that are not lists, and items that are not objects, are
            // skipped.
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
            // A single text gives one entry; a list gives its text items and skips the rest; any
            // other value gives none.
            std::vector<std::string> found;
            if (value.is_string())
                found.push_back(value.get<std::string>());
            // An empty temporary array stands in for values that are not lists, so the loop then
            // runs zero times.
            for (const Json &item : value.is_array() ? value : Json::array())
                if (item.is_string())
                    found.push_back(item.get<std::string>());
            return found;
        }

        void never(const Json &object, const char *engine, const char *shape, const std::string &where)
        {
            // A place with no table entry, or a value that is not an object, has nothing to check.
            const auto keys = oracle.m_never.find({engine, shape});
            if (keys == oracle.m_never.end() || !object.is_object())
                return;
            // Each member's key is folded before the lookup, so any Go spelling of a forbidden key
            // is found, and the table's reason is reported with it.
            for (auto it = object.begin(); it != object.end(); ++it)
                if (const auto found = keys->second.find(goFold(it.key())); found != keys->second.end())
                    problem(where + "." + it.key(), std::string("a key root is never given: ") + found->second);
        }

        // The kind an entry names is one root may run; Xray reads its protocol in lower case.
        void mayRun(const Json &entry, std::string_view field, const char *list, const std::string &where,
                    bool lowered = false)
        {
            // A missing kind field is itself a problem, and every spelling present is checked.
            const auto named = fields(entry, field);
            if (named.empty())
                problem(where, "names no " + std::string(field));
            for (const auto &[key, value] : named) {
                std::string kind = value->is_string() ? value->get<std::string>() : value->dump();
                // For Xray the value is folded too, so "VLESS" is looked up as "vless".
                if (lowered)
                    kind = goFold(kind);
                // A kind that is not text is always reported, shown as its serialized value.
                if (!value->is_string() || !oracle.m_mayRun.at(list).count(kind))
                    problem(where + "." + key, "a kind root may not run: " + shown(*value));
            }
        }

        void listener(const Json &entry, std::string_view listenField, std::string_view portField,
                      const std::string &where)
        {
            // A missing address field means the engine listens everywhere.
            const auto listens = fields(entry, listenField);
            if (listens.empty())
                problem(where, "listens on every address (no " + std::string(listenField) + ")");
            for (const auto &[key, value] : listens)
                if (*value != "127.0.0.1")
                    problem(where + "." + key, "listens on " + shown(*value) + ", not on 127.0.0.1");
            // A missing port field is accepted, since the kernel then chooses the port; each
            // spelling present must pass portProblem.
            for (const auto &[key, value] : fields(entry, portField))
                problemIf(where + "." + key, portProblem(*value));
        }

        void files(const Json &value, Opened opened, const std::string &where)
        {
            // Null, text and lists are the accepted forms; anything else is reported as it stands.
            // Items in a list that are not text are skipped by `texts`.
            if (!value.is_string() && !value.is_array() && !value.is_null())
                problem(where, "a file named by " + shown(value));
            for (const std::string &path : texts(value))
                problemIf(where, oracle.fileProblem(path, opened));
        }

        void writes(const Json &value, const std::string &where)
        {
            // Only null, "" and "none" mean no file is written; any other value, even one that is
            // not text, is reported.
            if (!value.is_null() && value != "" && value != "none")
                problem(where, "a file the engine writes: " + shown(value));
        }

        // --- Xray ---------------------------------------------------------

        // "ext:<file>:<list>" (also "ext-domain:", "ext-ip:"): a file joined to the asset folder.
        void geo(const Json &value, const std::string &where)
        {
            // The first 11 bytes, the length of the longest prefix, are folded so that "EXT:" also
            // counts. In "ext:geo.dat:cn" the file is "geo.dat", joined to the folder; with no
            // second colon the whole rest is the file.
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
            // Checks the stream's own keys, then sockopt, then reality, then the TLS certificate
            // and key files (read as given), then the master key log as a write. Last it follows
            // xhttp's download streams.
            if (!stream.is_object())
                return;
            never(stream, "xray", "stream", where);
            for (const auto &[key, sockopt] : fields(stream, "sockopt"))
                never(*sockopt, "xray", "sockopt", where + "." + key);
            for (const auto &[key, reality] : fields(stream, "realitySettings"))
                never(*reality, "xray", "reality", where + "." + key);
            for (const char *tlsName : {"tlsSettings", "xtlsSettings"})
                for (const auto &[key, tls] : fields(stream, tlsName)) {
                    // Places read like "streamSettings.tlsSettings.certificates[0].keyFile".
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

        // Walks nested objects at any depth, but not lists. Each key folding to "downloadsettings"
        // is checked as a full stream, whose own xhttp settings are walked in turn.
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
            // Inbound protocols are folded before the lookup, as Xray reads them.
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
                // Any spelling of the protocol field whose text folds to "wireguard" marks the
                // outbound as WireGuard.
                bool wireGuard = false;
                for (const auto &[key, protocol] : fields(*outbound, "protocol"))
                    wireGuard =
                        wireGuard || (protocol->is_string() && goFold(protocol->get<std::string>()) == "wireguard");
                if (wireGuard) {
                    // User space needs at least one settings field, and in each one every spelling
                    // of noKernelTun must be the boolean true. {"noKernelTun": true} passes; no
                    // settings, no flag, or the text "true" is reported.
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
            // A top-level transport object is checked like any stream, with its own key as the
            // place.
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
            // Rule lists may name "ext:" asset files, each of which must be a regular file in the
            // folder.
            for (const auto &[key, routing] : fields(root, "routing"))
                for (const auto &[where, rule] : entries(*routing, "rules", key + "."))
                    for (const char *list : {"domain", "domains", "ip", "source", "sourceIP", "localIP"})
                        for (const auto &[name, value] : fields(*rule, list))
                            geo(*value, where + "." + name);
            for (const auto &[key, dns] : fields(root, "dns")) {
                // Each key of the hosts map may itself name an asset file; its value is not
                // checked. The key is wrapped as text for `geo`.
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
            // Looks up the exact name, not through `fields`: an inbound is the client's own only
            // in the spelling the client wrote.
            const auto name = inbound.find("interface_name");
            if (name == inbound.end() || !name->is_string())
                return false;
            const std::string &text = name->get_ref<const std::string &>();
            // Accepts "utun" followed by one to four digits: "utun3" passes, while "utun", "utunx"
            // and "utun12345" do not.
            if (!text.starts_with("utun") || text.size() < 5 || text.size() > 8
                || text.find_first_not_of("0123456789", 4) != std::string::npos)
                return false;
            // Copies each stored shape, puts this name into it, and compares the whole inbound.
            // Any member added, dropped or changed makes it an ordinary inbound, checked like
            // every other.
            for (Json own : oracle.m_ownTunnels) {
                own["interface_name"] = text;
                if (own == inbound)
                    return true;
            }
            return false;
        }

        void rules(const Json &rule, const std::string &where)
        {
            // Logical rules nest their own rules lists, so forbidden keys are searched at every
            // depth.
            never(rule, "sing-box", "rule", where);
            for (const auto &[at, inner] : entries(rule, "rules", where + "."))
                rules(*inner, at);
        }

        // An option whose name ends in "_path" names a file (certificates,
        // keys, ECH configurations, an SSH key); a process's path in a rule
        // is matched, not read. Header names and host entries are no options.
        void pathOptions(const Json &value, const std::string &where)
        {
            // Lists are walked item by item, with the index added to the place.
            if (value.is_array())
                for (std::size_t i = 0; i < value.size(); ++i)
                    pathOptions(value[i], where + "[" + std::to_string(i) + "]");
            if (!value.is_object())
                return;
            for (auto it = value.begin(); it != value.end(); ++it) {
                const std::string key = goFold(it.key());
                // Header maps and predefined host entries hold user data, not options, so their
                // whole subtree is skipped.
                if (key == "headers" || key == "predefined")
                    continue;
                // Matching is on the folded key, so "TLS_Key_Path" counts too. A value under such
                // a key is checked as files and not searched further.
                if (key.ends_with("_path") && key != "process_path")
                    files(it.value(), Opened::asGiven, where + "." + it.key());
                else
                    pathOptions(it.value(), where + "." + it.key());
            }
        }

        void singBox(const Json &root)
        {
            for (const auto &[where, inbound] : entries(root, "inbounds", "")) {
                // The client's own tunnel is skipped entirely: no kind, listener or key check.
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
                // The plug-in must be exactly the text "v2ray-plugin"; any spelling of the field
                // name counts.
                bool v2rayPlugin = false;
                for (const auto &[key, plugin] : fields(*outbound, "plugin"))
                    v2rayPlugin = v2rayPlugin || *plugin == "v2ray-plugin";
                // Options are read only for v2ray-plugin and only when given as text. A text the
                // engine refuses yields no options, so nothing is checked; every "cert" option,
                // matched exactly, must be an absolute path to a regular file in the folder.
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
                    // A server whose type is "hosts" reads the file named by its path field.
                    bool hosts = false;
                    bool typed = false;
                    for (const auto &[name, type] : fields(*server, "type")) {
                        hosts = hosts || *type == "hosts";
                        // An empty type is the address form.
                        typed = typed || *type != "";
                    }
                    // Only a server naming a kind other than the empty address form is checked
                    // against the allowed DNS kinds. A null type counts as named and is reported.
                    if (typed)
                        mayRun(*server, "type", "sing-dns", where);
                    for (const auto &[name, address] : fields(*server, "address"))
                        if (address->is_string() && goFold(address->get<std::string>()).starts_with("dhcp:"))
                            problem(where + "." + name, "a DHCP server: binds port 68 on an interface");
                    never(*server, "sing-box", "dns-server", where);
                    never(*server, "sing-box", "dial", where);
                    // The path is a file only on a hosts server; on any other server it is not
                    // read here.
                    for (const auto &[name, path] : fields(*server, "path"))
                        if (hosts)
                            files(*path, Opened::asGiven, where + "." + name);
                }
                for (const auto &[where, rule] : entries(*dns, "rules", key + "."))
                    rules(*rule, where);
            }
            for (const auto &[key, route] : fields(root, "route")) {
                // Route keys are checked first, then rules, then rule sets (their local path and
                // their inline rules), then the geoip and geosite database paths.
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
            // NTP only dials, so only the dial keys apply to it.
            for (const auto &[key, ntp] : fields(root, "ntp"))
                never(*ntp, "sing-box", "dial", key);
            for (const auto &[key, log] : fields(root, "log"))
                for (const auto &[name, output] : fields(*log, "output"))
                    writes(*output, key + "." + name);
            // empty() is true only for null and for an empty object, list or text; so {} passes
            // while any member, and even a number such as 0, is reported.
            for (const auto &[key, value] : fields(root, "experimental"))
                if (!value->is_null() && !value->empty())
                    problem(key, "a cache file, a clash or V2Ray API: files root writes, listeners");
            for (const auto &[key, value] : fields(root, "services"))
                if (!value->is_null() && !value->empty())
                    problem(key, "services: servers root runs");
            // Runs last over the whole text, catching every other "_path" option wherever it sits.
            pathOptions(root, "");
        }

        // --- the plug-ins -------------------------------------------------

        void mieru(const Json &root)
        {
            // mieru reads exact names. Each of the three ports that is present must be one port
            // from 1024 up; a missing or null one is accepted.
            for (const char *port : {"socks5Port", "httpProxyPort", "rpcPort"})
                for (const auto &[key, value] : fields(root, port))
                    problemIf(key, portProblem(*value));
            // Only an absent, null or false flag passes; true, 0 or "false" are all reported.
            for (const char *lan : {"socks5ListenLAN", "httpProxyListenLAN"})
                for (const auto &[key, value] : fields(root, lan))
                    if (!value->is_null() && *value != false)
                        problem(key, "listens beyond this machine: " + shown(*value));
        }

        void naive(const Json &root)
        {
            const auto listens = fields(root, "listen");
            // Without a listen field, naive uses its default address, which is reported.
            if (listens.empty())
                problem("listen", "none: naive listens on 0.0.0.0:1080");
            for (const auto &[key, value] : listens) {
                if (value->is_array() && value->empty())
                    problem(key, "an empty list: naive listens on 0.0.0.0:1080");
                // A single value is checked as a one-item list, and every item must pass the URL
                // rules.
                for (const Json &one : value->is_array() ? *value : Json::array({*value}))
                    problemIf(key, naiveListenProblem(one));
            }
            // The log field passes only when null, "" or "none".
            for (const auto &[key, value] : fields(root, "log"))
                writes(*value, key);
            // These two fields are reported whenever present, whatever their value, even null or
            // "".
            for (const char *file : {"log-net-log", "ssl-key-log-file"})
                for (const auto &[key, value] : fields(root, file))
                    problem(key, "a file naive writes: " + shown(*value));
        }
    };

    // Compared against realpath output, so it must be given with links resolved and without a
    // trailing slash; otherwise the "/" that fileProblem appends would leave nothing inside it.
    std::string m_folder;
    // (engine, place) maps to folded key, which maps to the reason the key is never given.
    std::map<std::pair<std::string, std::string>, std::map<std::string, std::string>> m_never;
    // List name maps to the kinds root may run, stored as written.
    std::map<std::string, std::set<std::string>> m_mayRun;
    // The client's tunnel inbound as built with and without the plug-in, which `ownTunnel`
    // compares against.
    std::vector<Json> m_ownTunnels;
};

} // namespace velmorant::fuzz::door
