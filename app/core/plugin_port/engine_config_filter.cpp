#include "core/plugin_port/engine_config_filter.h"

#include "core/json/write.h"
#include "core/plugin_port/engine_config_shapes.h"
#include "core/plugin_port/sing_box/inbound/tun_inbound.h"
#include "core/plugin_port/sing_box/sing_config_style.h"
#include "core/plugin_port/sing_box/sing_box_core_config.h"
#include "core/plugin_port/v2ray/v2_config_injector.h"
#include "core/utils/app_print.h"
#include "core/utils/desktop_utils.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <arpa/inet.h>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmorant::EngineConfigFilter {

using json::Json;

namespace {

// Key names from the service as they may be printed: short, on one line.
std::string printable(std::string_view key, std::size_t limit = 48)
{
    std::string name;
    for (const char c : key.substr(0, limit))
        name += (c >= 0x20 && c < 0x7f) ? c : '?';
    return name;
}

// What one configuration lost, printed once by key name.
class Notes {
public:
    explicit Notes(const char *engine) : m_engine(engine) {}

    void dropped(std::string_view path, std::string_view key) { add(m_dropped, path, key); }
    void changed(std::string_view path, std::string_view key) { add(m_changed, path, key); }

    void print() const
    {
        if (m_dropped.empty() && m_changed.empty())
            return;
        std::string line = std::string("vesk ") + m_engine + " configuration from the service:";
        if (!m_dropped.empty())
            line += " dropped " + joined(m_dropped) + ";";
        if (!m_changed.empty())
            line += " changed " + joined(m_changed) + ";";
        appPrint(logConnection(), QString::fromStdString(line));
    }

private:
    // Key names come from the service too: kept short and on one line.
    static void add(std::vector<std::string> &list, std::string_view path, std::string_view key)
    {
        std::string name = printable(path, 160) + printable(key);
        if (std::find(list.begin(), list.end(), name) == list.end())
            list.push_back(std::move(name));
    }

    static std::string joined(const std::vector<std::string> &names)
    {
        std::string text;
        for (const std::string &name : names)
            text += (text.empty() ? "" : ", ") + name;
        return text;
    }

    const char *m_engine;
    std::vector<std::string> m_dropped;
    std::vector<std::string> m_changed;
};

// Go's JSON reader takes a key for a field when the two are equal under
// Unicode simple case folding. Field names are ASCII: besides ASCII letters,
// only U+017F (long s) and U+212A (Kelvin sign) fold into one of them.
std::string goFolded(std::string_view key)
{
    std::string folded;
    folded.reserve(key.size());
    for (std::size_t i = 0; i < key.size(); ++i) {
        const char c = key[i];
        if (c >= 'A' && c <= 'Z') {
            folded += static_cast<char>(c - 'A' + 'a');
        } else if (key.substr(i, 2) == "\xC5\xBF") {
            folded += 's';
            i += 1;
        } else if (key.substr(i, 3) == "\xE2\x84\xAA") {
            folded += 'k';
            i += 2;
        } else {
            folded += c;
        }
    }
    return folded;
}

// The kinds of plain values (see engine_config_shapes.h).
enum class ValueKind {
    Address,
    Net,
    Cidr,
    HostPort,
    Port,
    LocalPort,
    Dns,
    Url,
    Number,
    Boolean,
    Text,
    Word,
    Pin,
    Ech,
    NaiveListen,
    NaiveProxy,
    HostRules
};

// What a value of the wrong kind costs.
enum class OnWrong { DropKey, DropEntry, Refuse };

// What one kind of value may hold (see engine_config_shapes.h).
struct Shape {
    enum class Kind { Value, Object, AnyKeys, File, Geo, GeoKeys, OwnApi, PluginOptions };
    // A key of an object's match: losing it, or every item of its list (or,
    // with `anyItem`, any item), takes the object.
    struct Condition {
        std::string key;
        bool anyItem = false;
    };
    Kind kind = Kind::Value;
    ValueKind value = ValueKind::Text;
    const std::set<std::string, std::less<>> *words = nullptr; // of a Word
    OnWrong onWrong = OnWrong::DropKey;
    std::map<std::string, const Shape *, std::less<>> members; // of an Object
    std::vector<std::string> required;                         // keys an Object cannot go without
    std::vector<Condition> conditions;                         // an Object's match
    const Shape *plain = nullptr;                              // a plain value in an Object's place
    const Shape *each = nullptr;                               // the values of AnyKeys
};

// The word lists of the shapes: what root may run, and the other words.
const std::set<std::string, std::less<>> &wordList(std::string_view name)
{
    static const std::map<std::string, std::set<std::string, std::less<>>, std::less<>> lists = [] {
        std::map<std::string, std::set<std::string, std::less<>>, std::less<>> all;
        for (const shapes::MayRun &entry : shapes::kMayRun)
            all[entry.list].insert(entry.word);
        for (const shapes::Words &entry : shapes::kWords) {
            std::string_view words = entry.words;
            while (!words.empty()) {
                const auto space = words.find(' ');
                // "" stands for the empty word.
                const std::string_view word = words.substr(0, space);
                if (!word.empty())
                    all[entry.list].insert(word == "\"\"" ? std::string() : std::string(word));
                words = space == std::string_view::npos ? std::string_view() : words.substr(space + 1);
            }
        }
        return all;
    }();
    return lists.at(std::string(name));
}

// The shapes of one engine, read once from their text.
class Shapes {
public:
    explicit Shapes(const char *text)
    {
        const Json written = Json::parse(text);
        for (auto it = written.begin(); it != written.end(); ++it)
            fill(named(it.key()), it.value());
        // Shapes named as parts of others are complete only now.
        for (const auto &[into, from] : m_includes)
            for (const auto &member : named(from).members)
                into->members.insert(member);
    }

    const Shape &operator[](const std::string &name) { return named(name); }

private:
    Shape &named(const std::string &name)
    {
        auto found = m_named.find(name);
        if (found == m_named.end())
            found = m_named.emplace(name, &m_shapes.emplace_back()).first;
        return *found->second;
    }

    const Shape *read(const Json &written)
    {
        if (written.is_string() && written.get_ref<const std::string &>().starts_with('$'))
            return &named(written.get_ref<const std::string &>().substr(1));
        Shape &shape = m_shapes.emplace_back();
        fill(shape, written);
        return &shape;
    }

    static void fillValue(Shape &shape, std::string_view written)
    {
        static const std::map<std::string, Shape::Kind, std::less<>> special{{"file", Shape::Kind::File},
                                                                             {"geo", Shape::Kind::Geo},
                                                                             {"geomap", Shape::Kind::GeoKeys},
                                                                             {"api", Shape::Kind::OwnApi},
                                                                             {"sip003", Shape::Kind::PluginOptions}};
        static const std::map<std::string, ValueKind, std::less<>> kinds{{"addr", ValueKind::Address},
                                                                         {"net", ValueKind::Net},
                                                                         {"cidr", ValueKind::Cidr},
                                                                         {"hostport", ValueKind::HostPort},
                                                                         {"port", ValueKind::Port},
                                                                         {"lport", ValueKind::LocalPort},
                                                                         {"dns", ValueKind::Dns},
                                                                         {"url", ValueKind::Url},
                                                                         {"num", ValueKind::Number},
                                                                         {"bool", ValueKind::Boolean},
                                                                         {"text", ValueKind::Text},
                                                                         {"word", ValueKind::Word},
                                                                         {"pin", ValueKind::Pin},
                                                                         {"ech", ValueKind::Ech},
                                                                         {"listen", ValueKind::NaiveListen},
                                                                         {"proxy", ValueKind::NaiveProxy},
                                                                         {"hostrules", ValueKind::HostRules}};
        if (const auto found = special.find(written); found != special.end()) {
            shape.kind = found->second;
            return;
        }
        if (written.ends_with('^') || written.ends_with('!')) {
            shape.onWrong = written.ends_with('^') ? OnWrong::DropEntry : OnWrong::Refuse;
            written.remove_suffix(1);
        }
        const auto colon = written.find(':');
        shape.kind = Shape::Kind::Value;
        shape.value = kinds.at(std::string(written.substr(0, colon)));
        if (shape.value == ValueKind::Word)
            shape.words = &wordList(written.substr(colon + 1));
    }

    void fill(Shape &shape, const Json &written)
    {
        if (written.is_string()) {
            fillValue(shape, written.get_ref<const std::string &>());
            return;
        }
        if (const auto any = written.find("*"); any != written.end()) {
            shape.kind = Shape::Kind::AnyKeys;
            shape.each = read(*any);
            return;
        }
        shape.kind = Shape::Kind::Object;
        for (auto it = written.begin(); it != written.end(); ++it) {
            if (it.key() == "=") {
                shape.plain = read(it.value());
            } else if (it.key() == "&") {
                shape.required = it.value().get<std::vector<std::string>>();
            } else if (it.key() == "?") {
                for (std::string key : it.value().get<std::vector<std::string>>()) {
                    const bool anyItem = key.ends_with('!');
                    if (anyItem)
                        key.pop_back();
                    shape.conditions.push_back({std::move(key), anyItem});
                }
            } else if (it.key() != "+") {
                shape.members.emplace(it.key(), read(it.value()));
            } else {
                for (const Json &part : it.value())
                    m_includes.emplace_back(&shape, part.get<std::string>().substr(1));
            }
        }
    }

    std::deque<Shape> m_shapes;
    std::map<std::string, Shape *, std::less<>> m_named;
    std::vector<std::pair<Shape *, std::string>> m_includes;
};

Shapes &xrayShapes()
{
    static Shapes shapes(shapes::kXray);
    return shapes;
}
Shapes &singBoxShapes()
{
    static Shapes shapes(shapes::kSingBox);
    return shapes;
}

bool isIpLiteral(std::string_view text)
{
    if (text.starts_with('[') && text.ends_with(']'))
        text = text.substr(1, text.size() - 2);
    const std::string copy(text);
    unsigned char address[16];
    return inet_pton(AF_INET, copy.c_str(), address) == 1 || inet_pton(AF_INET6, copy.c_str(), address) == 1;
}

// A host name of two labels or more whose last is not a number: a single
// label may be an interface's name, and a path, "@name" or "unix:" form has
// characters no label holds.
bool isHostName(std::string_view text)
{
    if (text.ends_with('.'))
        text.remove_suffix(1);
    if (text.empty() || text.size() > 253)
        return false;
    std::size_t labels = 0;
    std::string_view last;
    while (true) {
        const auto dot = text.find('.');
        const std::string_view label = text.substr(0, dot);
        if (label.empty() || label.size() > 63)
            return false;
        for (const char c : label)
            if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_'))
                return false;
        ++labels;
        last = label;
        if (dot == std::string_view::npos)
            break;
        text = text.substr(dot + 1);
    }
    return labels >= 2 && std::any_of(last.begin(), last.end(), [](char c) { return c < '0' || c > '9'; });
}

bool isAddress(std::string_view text)
{
    return isIpLiteral(text) || isHostName(text);
}

bool isDecimal(std::string_view text, unsigned long max)
{
    if (text.empty() || text.size() > 10)
        return false;
    unsigned long value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + static_cast<unsigned long>(c - '0');
    }
    return value <= max;
}

bool isCidr(std::string_view text)
{
    const auto slash = text.find('/');
    if (slash == std::string_view::npos)
        return isIpLiteral(text);
    const std::string_view ip = text.substr(0, slash);
    return isIpLiteral(ip) && isDecimal(text.substr(slash + 1), ip.find(':') == std::string_view::npos ? 32 : 128);
}

// "host:port", the host an address (an IPv6 literal in brackets).
bool isHostPort(std::string_view text)
{
    const auto colon = text.rfind(':');
    if (colon == std::string_view::npos || colon == 0)
        return false;
    return isAddress(text.substr(0, colon)) && isDecimal(text.substr(colon + 1), 65535);
}

// A port, a range "a-b" or "a:b", or a comma list of them.
bool isPortText(std::string_view text)
{
    if (text.empty())
        return false;
    while (true) {
        const auto comma = text.find(',');
        std::string_view piece = text.substr(0, comma);
        while (piece.starts_with(' '))
            piece.remove_prefix(1);
        while (piece.ends_with(' '))
            piece.remove_suffix(1);
        const auto dash = piece.find_first_of("-:");
        if (dash == std::string_view::npos
                ? !isDecimal(piece, 65535)
                : !isDecimal(piece.substr(0, dash), 65535) || !isDecimal(piece.substr(dash + 1), 65535))
            return false;
        if (comma == std::string_view::npos)
            return true;
        text = text.substr(comma + 1);
    }
}

// "scheme://host[:port][/rest]" of one of the schemes, the host an address.
bool isServerUrl(std::string_view text, std::initializer_list<std::string_view> schemes)
{
    const auto end = text.find("://");
    if (end == std::string_view::npos || std::find(schemes.begin(), schemes.end(), text.substr(0, end)) == schemes.end())
        return false;
    std::string_view authority = text.substr(end + 3);
    authority = authority.substr(0, authority.find_first_of("/?#"));
    if (isAddress(authority))
        return true;
    return isHostPort(authority);
}

// A DNS server as Xray and sing-box write one; never DHCP.
bool isDnsServer(std::string_view text)
{
    static const std::set<std::string, std::less<>> named{"localhost", "local", "fakedns", "fakeip"};
    static const std::set<std::string, std::less<>> codes{"success",    "format_error",    "server_failure",
                                                          "name_error", "not_implemented", "refused"};
    if (named.count(text) || isAddress(text) || isHostPort(text))
        return true;
    if (text.starts_with("rcode://"))
        return codes.count(text.substr(8)) != 0;
    return isServerUrl(text,
                       {"tcp", "tcp+local", "udp", "tls", "https", "https+local", "h2c", "h3", "quic", "quic+local"});
}

// One port as a number or its decimal text; none for anything else (a range, a list, "env:" names).
std::optional<int> portNumber(const Json &value)
{
    if (value.is_number_integer()) {
        const bool inRange = value.is_number_unsigned()
                                 ? value.get<std::uint64_t>() <= 65535
                                 : value.get<std::int64_t>() >= 0 && value.get<std::int64_t>() <= 65535;
        return inRange ? std::optional<int>(value.get<int>()) : std::nullopt;
    }
    if (!value.is_string() || !isDecimal(value.get_ref<const std::string &>(), 65535))
        return std::nullopt;
    return std::stoi(value.get_ref<const std::string &>());
}

// Only root may bind a port below this one: the service's listeners stay at or above it.
constexpr int kFirstUserPort = 1024;

bool isBase64Char(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

// Standard base64 with its padding.
bool isBase64(std::string_view text)
{
    if (text.empty() || text.size() % 4 != 0)
        return false;
    for (int i = 0; i < 2 && text.ends_with('='); ++i)
        text.remove_suffix(1);
    return std::all_of(text.begin(), text.end(), isBase64Char);
}

// A SHA-256 digest in standard base64: 43 characters and one "=".
bool isBase64Sha256(std::string_view text)
{
    return text.size() == 44 && isBase64(text) && text[43] == '=' && text[42] != '=';
}

// Xray's ECH configuration list: the list itself in base64, or a DNS server
// Xray asks for it, "[name+]https|h2c|udp://address[:port][/path]".
bool isEchConfig(std::string_view text)
{
    if (text.find("://") == std::string_view::npos)
        return isBase64(text);
    if (const auto plus = text.find('+'); plus != std::string_view::npos) {
        if (text.find('+', plus + 1) != std::string_view::npos || !isHostName(text.substr(0, plus)))
            return false;
        text = text.substr(plus + 1);
    }
    return isServerUrl(text, {"https", "h2c", "udp"});
}

bool isPrintableAscii(std::string_view text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return c > 0x20 && c < 0x7f; });
}

// naive's proxy chain: "http|https|quic://[user:pass@]address[:port][/]",
// comma-separated, or one "socks://address[:port]".
bool isNaiveProxy(std::string_view text)
{
    std::size_t count = 0;
    bool socks = false;
    while (true) {
        const auto comma = text.find(',');
        const std::string_view uri = text.substr(0, comma);
        const auto end = uri.find("://");
        if (end == std::string_view::npos)
            return false;
        const std::string_view scheme = uri.substr(0, end);
        if (scheme != "http" && scheme != "https" && scheme != "quic" && scheme != "socks")
            return false;
        const std::string_view rest = uri.substr(end + 3);
        const auto authorityEnd = rest.find_first_of("/\\?#");
        std::string_view authority = rest.substr(0, authorityEnd);
        if (authorityEnd != std::string_view::npos && rest.substr(authorityEnd) != "/")
            return false;
        if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
            if (scheme == "socks" || !isPrintableAscii(authority.substr(0, at)))
                return false;
            authority = authority.substr(at + 1);
        }
        if (!isAddress(authority) && !isHostPort(authority))
            return false;
        ++count;
        socks = socks || scheme == "socks";
        if (comma == std::string_view::npos)
            return !socks || count == 1;
        text = text.substr(comma + 1);
    }
}

// Chromium's host rules, comma-separated "MAP <pattern> <address>[:port]" or
// "EXCLUDE <pattern>" (an empty piece is none).
bool isHostRules(std::string_view text)
{
    while (!text.empty()) {
        const auto comma = text.find(',');
        std::vector<std::string_view> words;
        std::string_view rule = text.substr(0, comma);
        while (!rule.empty()) {
            const auto start = rule.find_first_not_of(" \t");
            if (start == std::string_view::npos)
                break;
            rule.remove_prefix(start);
            const auto end = rule.find_first_of(" \t");
            words.push_back(rule.substr(0, end));
            rule = end == std::string_view::npos ? std::string_view() : rule.substr(end);
        }
        const auto is = [&](std::string_view word) { return goFolded(words[0]) == word; };
        const bool fine =
            words.empty() || (words.size() == 2 && is("exclude"))
            || (words.size() == 3 && is("map")
                && (isAddress(words[2]) || isHostPort(words[2]) || words[2] == "~NOTFOUND" || words[2] == "^NOTFOUND"));
        if (!fine)
            return false;
        text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
    }
    return true;
}

// naive's listen address as naive reads it (a URL of a special scheme: "/",
// "\\", "?" and "#" end its authority, whose last "@" ends the user part),
// of the parts it may keep: a scheme for a local port (not "redir", which
// takes the machine's redirected traffic), a user and password, a port from
// 1024 up. The address is never read: it is always the loopback address.
struct NaiveListen {
    std::string scheme;
    std::string user;
    std::string password;
    unsigned port = 0;
};

std::optional<NaiveListen> readNaiveListen(std::string_view text)
{
    // Spaces and controls, which the URL reader drops or stops at, are not guessed at.
    if (!isPrintableAscii(text))
        return std::nullopt;
    const auto schemeEnd = text.find("://");
    if (schemeEnd == std::string_view::npos)
        return std::nullopt;
    NaiveListen listen;
    listen.scheme = text.substr(0, schemeEnd);
    if (listen.scheme != "socks" && listen.scheme != "http")
        return std::nullopt;
    const std::string_view rest = text.substr(schemeEnd + 3);
    const std::string_view authority = rest.substr(0, rest.find_first_of("/\\?#"));
    std::string_view hostPort = authority;
    if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
        const std::string_view userinfo = authority.substr(0, at);
        const auto colon = userinfo.find(':');
        listen.user = userinfo.substr(0, colon);
        if (colon != std::string_view::npos)
            listen.password = userinfo.substr(colon + 1);
        hostPort = authority.substr(at + 1);
    }
    const auto colon = hostPort.rfind(':');
    const auto open = hostPort.find('[');
    const auto close = hostPort.rfind(']');
    if (open != std::string_view::npos && (close == std::string_view::npos || close < open))
        return std::nullopt;
    if (colon == std::string_view::npos || (close != std::string_view::npos && colon < close))
        return std::nullopt; // without a port naive takes its own, not necessarily a free one
    const std::string_view port = hostPort.substr(colon + 1);
    if (!isDecimal(port, 65535) || port.size() > 5)
        return std::nullopt;
    for (const char c : port)
        listen.port = listen.port * 10 + static_cast<unsigned>(c - '0');
    if (listen.port < kFirstUserPort)
        return std::nullopt;
    return listen;
}

// A user or password as it may stand in the authority: what is not a letter,
// digit, "-._~" or a percent escape is escaped (naive unescapes it again).
std::string userinfoEscaped(std::string_view text)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    const auto isHex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); };
    std::string escaped;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'
                           || c == '.' || c == '_' || c == '~';
        if (plain || (c == '%' && i + 2 < text.size() && isHex(text[i + 1]) && isHex(text[i + 2]))) {
            escaped += c;
            continue;
        }
        const auto byte = static_cast<unsigned char>(c);
        escaped += '%';
        escaped += hex[byte >> 4];
        escaped += hex[byte & 0xf];
    }
    return escaped;
}

// "scheme://[user[:password]@]127.0.0.1:port"
std::string writtenNaiveListen(const NaiveListen &listen)
{
    std::string text = listen.scheme + "://";
    if (!listen.user.empty() || !listen.password.empty()) {
        text += userinfoEscaped(listen.user);
        if (!listen.password.empty())
            text += ":" + userinfoEscaped(listen.password);
        text += '@';
    }
    return text + kLoopback + ":" + std::to_string(listen.port);
}

bool isNumber(const Json &value)
{
    if (value.is_number())
        return true;
    if (!value.is_string())
        return false;
    std::string_view text = value.get_ref<const std::string &>();
    if (text.starts_with('-'))
        text.remove_prefix(1);
    const auto point = text.find('.');
    return isDecimal(text.substr(0, point), ~0ul)
           && (point == std::string_view::npos || isDecimal(text.substr(point + 1), ~0ul));
}

// Whether one plain value (not a list) is of the kind.
bool fits(const Json &value, const Shape &shape)
{
    if (value.is_null())
        return true;
    switch (shape.value) {
    case ValueKind::Number:
        return isNumber(value);
    case ValueKind::Boolean:
        return value.is_boolean();
    case ValueKind::Text:
        return value.is_string() || value.is_number() || value.is_boolean();
    case ValueKind::Port:
        if (value.is_number_integer())
            return value.get<std::int64_t>() >= 0 && value.get<std::int64_t>() <= 65535;
        return value.is_string() && isPortText(value.get_ref<const std::string &>());
    case ValueKind::LocalPort:
        return portNumber(value).value_or(0) >= kFirstUserPort;
    default:
        break;
    }
    if (!value.is_string())
        return false;
    const std::string_view text = value.get_ref<const std::string &>();
    switch (shape.value) {
    case ValueKind::Address:
        return text.empty() || isAddress(text);
    case ValueKind::Net:
        return text.empty() || isAddress(text) || isCidr(text);
    case ValueKind::Cidr:
        return isCidr(text);
    case ValueKind::HostPort:
        return isHostPort(text);
    case ValueKind::Dns:
        return isDnsServer(text);
    case ValueKind::Url:
        return text.empty() || isServerUrl(text, {"http", "https"});
    case ValueKind::Word:
        return shape.words->count(text) != 0;
    case ValueKind::Pin:
        return isBase64Sha256(text);
    case ValueKind::Ech:
        return isEchConfig(text);
    case ValueKind::NaiveListen:
        return readNaiveListen(text).has_value();
    case ValueKind::NaiveProxy:
        return isNaiveProxy(text);
    case ValueKind::HostRules:
        return isHostRules(text);
    default:
        return false;
    }
}

// The client's own statistics API (the traffic reports), as the injector writes it.
const Json &ownStatsApi()
{
    static const Json api = V2ConfigInjector::statsApi().toJson();
    return api;
}

// The engine folder with its links resolved; empty when none is recorded.
QString canonicalEngineFolder()
{
    const QString recorded = recordedEngineFolder();
    return recorded.isEmpty() ? QString() : QFileInfo(recorded).canonicalFilePath();
}

// Whether the absolute path names a regular file inside the folder:
// lexically, and with its symbolic links resolved. A FIFO, a device or a
// folder would block or mislead the engine as it loads its configuration.
bool regularFileInside(const QString &path, const QString &folder)
{
#if VELMORANT_TEST_HOOKS
    ++fileChecks();
#endif
    if (folder.isEmpty())
        return false;
    const QString cleaned = QDir::cleanPath(path);
    const QString prefix = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
    if (!cleaned.startsWith(prefix))
        return false;
    const QString real = QFileInfo(cleaned).canonicalFilePath();
    if (real.isEmpty() || !real.startsWith(prefix))
        return false;
    std::error_code error;
    return std::filesystem::is_regular_file(std::filesystem::path(real.toStdString()), error);
}

// A geo entry "ext:<file>:<tag>" (or another "ext...:" kind) names a file in
// the engine folder, which the engine joins to the folder's path and reads
// as the configuration loads: it must be a regular file there. None for an
// entry that names no file.
std::optional<std::string> geoEntryFile(const std::string &entry)
{
    const auto colon = entry.find(':');
    if (colon == std::string::npos || colon < 3)
        return std::nullopt;
    for (std::size_t i = 0; i < colon; ++i) {
        const char c = static_cast<char>(entry[i] | 0x20);
        if (!((c >= 'a' && c <= 'z') || entry[i] == '-'))
            return std::nullopt;
    }
    if (goFolded(entry.substr(0, 3)) != "ext")
        return std::nullopt;
    const auto end = entry.find(':', colon + 1);
    return entry.substr(colon + 1, end == std::string::npos ? std::string::npos : end - colon - 1);
}

// A value of a kind whose entry goes with it: the nearest list item holding it.
struct WrongEntry {
    std::string key;
};

// One option of a plug-in's options text.
struct PluginOption {
    std::string key;
    std::string value;
    bool valued = true; // "key=value"; else "key" alone, which the engine reads as "1"
};

// The options as sing-box reads them: "key=value" or "key" separated by ";",
// a backslash taking the next character as it is. None when sing-box refuses
// them (an empty key, a backslash at the end).
std::optional<std::vector<PluginOption>> readPluginOptions(std::string_view text)
{
    std::vector<PluginOption> options;
    // Up to the next unescaped terminator; none when the text ends in a backslash.
    const auto until = [&text](std::size_t &at, std::string_view terminators) -> std::optional<std::string> {
        std::string read;
        for (; at < text.size() && terminators.find(text[at]) == std::string_view::npos; ++at) {
            if (text[at] == '\\' && ++at == text.size())
                return std::nullopt;
            read += text[at];
        }
        return read;
    };
    for (std::size_t at = 0; at < text.size();) {
        std::optional<std::string> key = until(at, "=;");
        if (!key || key->empty())
            return std::nullopt;
        if (at >= text.size() || text[at] != '=') {
            options.push_back({std::move(*key), "1", false});
            ++at;
            continue;
        }
        ++at;
        std::optional<std::string> value = until(at, ";");
        if (!value)
            return std::nullopt;
        options.push_back({std::move(*key), std::move(*value), true});
        ++at;
    }
    return options;
}

// The options written back: every "\\", ";" and "=" escaped, so that no value
// reads as more than itself.
std::string writtenPluginOptions(const std::vector<PluginOption> &options)
{
    const auto escaped = [](const std::string &text) {
        std::string out;
        for (const char c : text) {
            if (c == '\\' || c == ';' || c == '=')
                out += '\\';
            out += c;
        }
        return out;
    };
    std::string text;
    for (const PluginOption &option : options) {
        text += (text.empty() ? "" : ";") + escaped(option.key);
        if (option.valued)
            text += "=" + escaped(option.value);
    }
    return text;
}

// Rebuilds a document after its shape: what the shape does not name, in
// exactly that spelling, or holds a value of another kind, goes.
class Gate {
public:
    Gate(const char *engine, Shapes &shapes) : m_notes(engine), m_shapes(shapes) {}
    ~Gate() { m_notes.print(); }
    Gate(const Gate &) = delete;
    Gate &operator=(const Gate &) = delete;

    Notes &notes() { return m_notes; }
    // How many keys, items and paths it changed so far.
    std::size_t edits() const { return m_edits; }
    // Whether anything of the value is left: an entry of a kind root may not
    // run leaves nothing.
    bool rebuild(Json &value, const std::string &shape, std::string path = {})
    {
        m_path = std::move(path);
        const std::string at = m_path;
        try {
            if (allowed(value, m_shapes[shape]))
                return true;
            m_notes.dropped(m_path, "[all]");
        } catch (const WrongEntry &wrong) {
            m_notes.dropped(at, "[entry by " + wrong.key + "]");
        }
        ++m_edits;
        value = Json();
        return false;
    }
    // A file the engine reads, as a file shape takes it.
    bool fileAllowed(Json &value) { return allowed(value, fileShape()); }

private:
    static const Shape &fileShape()
    {
        static const Shape shape = [] {
            Shape file;
            file.kind = Shape::Kind::File;
            return file;
        }();
        return shape;
    }

    const QString &folder()
    {
        if (!m_folder)
            m_folder = canonicalEngineFolder();
        return *m_folder;
    }

    // The file system is asked once per file in a pass: a service's routing
    // may name the same few geo files hundreds of thousands of times. Never
    // kept beyond the pass, since a file may change between two starts.
    bool fileInside(const QString &path)
    {
        const auto [verdict, added] = m_fileVerdicts.try_emplace(path, false);
        if (added)
            verdict->second = regularFileInside(path, folder());
        return verdict->second;
    }

    bool geoEntryAllowed(const std::string &entry)
    {
        const std::optional<std::string> file = geoEntryFile(entry);
        return !file || fileInside(folder() + QLatin1Char('/') + QString::fromStdString(*file));
    }

    // A plain value, or a list of them, of the shape's kind: an item of
    // another kind goes; what else a wrong value costs is the shape's.
    bool plainAllowed(Json &value, const Shape &shape)
    {
        bool right = true;
        // A listener takes one port: a list of them is wrong as a whole.
        if (value.is_array() && shape.value != ValueKind::LocalPort) {
            eraseItems(value, [&](Json &item) {
                const bool fitting = fits(item, shape);
                right = right && fitting;
                return fitting;
            });
        } else {
            right = fits(value, shape);
        }
        if (right || shape.onWrong == OnWrong::DropKey)
            return right || value.is_array();
        const std::string key = m_path.empty() ? std::string() : m_path.substr(0, m_path.size() - 1);
        const auto dot = key.rfind('.');
        if (shape.onWrong == OnWrong::DropEntry)
            throw WrongEntry{printable(dot == std::string::npos ? key : key.substr(dot + 1))};
        throw RefusedConfiguration("the value at \"" + printable(key, 160) + "\" is not of its kind");
    }

    // Whether the value may stand where the shape is; objects in it are rebuilt in place.
    bool allowed(Json &value, const Shape &shape)
    {
        switch (shape.kind) {
        case Shape::Kind::Value:
            return plainAllowed(value, shape);
        case Shape::Kind::Object:
            if (value.is_object()) {
                members(value, shape);
                return true;
            }
            if (value.is_array()) {
                // An item left empty (a certificate that named only files) would only make the engine fail.
                eraseItems(value, [&](Json &item) {
                    if (!item.is_object())
                        return shape.plain && !item.is_array() && fits(item, *shape.plain);
                    const bool given = !item.empty();
                    const std::string at = m_path;
                    try {
                        members(item, shape);
                    } catch (const WrongEntry &wrong) {
                        m_path = at;
                        m_notes.dropped(m_path, "[entry by " + wrong.key + "]");
                        return false;
                    }
                    return !given || !item.empty();
                });
                return true;
            }
            return value.is_null() || (shape.plain && plainAllowed(value, *shape.plain));
        case Shape::Kind::AnyKeys:
            if (!value.is_object())
                return value.is_null();
            eraseMembers(value, [&](const std::string &, Json &item) { return allowed(item, *shape.each); });
            return true;
        case Shape::Kind::File:
            return files(value);
        case Shape::Kind::Geo:
            if (value.is_string())
                return geoEntryAllowed(value.get_ref<const std::string &>());
            if (!value.is_array())
                return value.is_null();
            eraseItems(value, [&](Json &item) {
                return item.is_string() && geoEntryAllowed(item.get_ref<const std::string &>());
            });
            return true;
        case Shape::Kind::GeoKeys: {
            if (!value.is_object())
                return value.is_null();
            static const Shape addresses = [] {
                Shape address;
                address.value = ValueKind::Address;
                return address;
            }();
            // The key names a file: it is not printed.
            eraseMembers(
                value,
                [&](const std::string &key, Json &item) { return geoEntryAllowed(key) && plainAllowed(item, addresses); },
                "[entry]");
            return true;
        }
        case Shape::Kind::OwnApi:
            return value == ownStatsApi();
        case Shape::Kind::PluginOptions:
            return pluginOptions(value);
        }
        return false;
    }

    // A plug-in's options, read as sing-box reads them for the object's
    // "plugin" and kept key by key after its shape: an unknown key goes, and
    // of a key given twice the first, which the engine reads. Options no
    // plug-in reads go; options sing-box refuses take their outbound.
    bool pluginOptions(Json &value)
    {
        if (!value.is_string())
            return value.is_null();
        if (!m_object)
            return false;
        const auto plugin = m_object->find("plugin");
        if (plugin == m_object->end() || !plugin->is_string())
            return false;
        const auto &plugins = m_shapes["sip003"].members;
        const auto shape = plugins.find(plugin->get_ref<const std::string &>());
        if (shape == plugins.end())
            return false;
        std::optional<std::vector<PluginOption>> options = readPluginOptions(value.get_ref<const std::string &>());
        if (!options)
            throw WrongEntry{"plugin_opts"};
        std::vector<PluginOption> kept;
        std::set<std::string, std::less<>> seen;
        bool changed = false;
        for (PluginOption &option : *options) {
            const auto member = shape->second->members.find(option.key);
            Json read = option.value;
            const std::size_t edits = m_edits;
            if (!seen.insert(option.key).second || member == shape->second->members.end()
                || !allowed(read, *member->second)) {
                m_notes.dropped(m_path, printable(option.key));
                changed = true;
                continue;
            }
            if (m_edits != edits) {
                option.value = read.get<std::string>();
                changed = true;
            }
            kept.push_back(std::move(option));
        }
        if (changed) {
            value = writtenPluginOptions(kept);
            ++m_edits;
        }
        return true;
    }

    // Files named by path, one or a list: those that are no regular file
    // inside the engine folder go; a relative path is read from the engine
    // folder and written in full.
    bool files(Json &value)
    {
        const auto one = [this](Json &item) {
            if (!item.is_string())
                return false;
            const QString given = QString::fromStdString(item.get_ref<const std::string &>());
            const QString path = QDir::isAbsolutePath(given) ? given : folder() + QLatin1Char('/') + given;
            if (!fileInside(path))
                return false;
            // Written as checked: the engine's own open follows a link before
            // a "..", where the check took the cleaned path.
            if (const QString cleaned = QDir::cleanPath(path); cleaned != given) {
                item = cleaned.toStdString();
                ++m_edits;
            }
            return true;
        };
        if (!value.is_array())
            return one(value);
        eraseItems(value, one);
        return !value.empty();
    }

    // An object: two keys the engine would take for one refuse the whole;
    // a key the shape does not name, or whose value it does not allow, goes.
    // One that lost a condition of its match goes whole.
    void members(Json &object, const Shape &shape)
    {
        refuseTwins(object);
        entryKept(object, shape);
        struct Given {
            const Shape::Condition *condition;
            std::optional<std::size_t> items; // of a list
        };
        std::vector<Given> given;
        for (const Shape::Condition &condition : shape.conditions)
            if (const auto found = object.find(condition.key); found != object.end() && !found->is_null())
                given.push_back({&condition, found->is_array() ? std::optional(found->size()) : std::nullopt});
        const Json *outer = std::exchange(m_object, &object);
        try {
            eraseMembers(object, [&](const std::string &key, Json &item) {
                const auto found = shape.members.find(key);
                return found != shape.members.end() && allowed(item, *found->second);
            });
        } catch (...) {
            m_object = outer;
            throw;
        }
        m_object = outer;
        for (const std::string &key : shape.required)
            if (!object.contains(key))
                throw WrongEntry{key};
        for (const Given &was : given) {
            const auto now = object.find(was.condition->key);
            const bool lost =
                now == object.end()
                || (was.items && now->is_array()
                    && (was.condition->anyItem ? now->size() < *was.items : now->empty() && *was.items > 0));
            if (lost)
                throw WrongEntry{was.condition->key};
        }
    }

    // An entry of a kind root may not run goes whole before any of its other
    // values is weighed: a server's inbound on port 443 is dropped, not refused.
    static void entryKept(const Json &object, const Shape &shape)
    {
        for (const std::string &key : shape.required)
            if (!object.contains(key))
                throw WrongEntry{key};
        for (const auto &[key, member] : shape.members) {
            if (member->kind != Shape::Kind::Value || member->onWrong != OnWrong::DropEntry)
                continue;
            const auto found = object.find(key);
            if (found != object.end() && !found->is_array() && !fits(*found, *member))
                throw WrongEntry{printable(key)};
        }
    }

    void refuseTwins(const Json &object) const
    {
        if (object.size() < 2)
            return;
        std::vector<std::pair<std::string, std::string_view>> folded;
        folded.reserve(object.size());
        for (auto it = object.begin(); it != object.end(); ++it)
            folded.emplace_back(goFolded(it.key()), it.key());
        std::sort(folded.begin(), folded.end());
        for (std::size_t i = 1; i < folded.size(); ++i)
            if (folded[i].first == folded[i - 1].first)
                throw RefusedConfiguration("the engine would read the keys \"" + printable(m_path, 160)
                                           + printable(folded[i - 1].second) + "\" and \"" + printable(folded[i].second)
                                           + "\" as one");
    }

    template <class Keep>
    void eraseMembers(Json &object, Keep &&keep, const char *shownAs = nullptr)
    {
        for (auto it = object.begin(); it != object.end();) {
            const std::string &key = it.key();
            const std::size_t depth = m_path.size();
            m_path += key;
            m_path += '.';
            const bool kept = keep(key, it.value());
            m_path.resize(depth);
            if (kept) {
                ++it;
                continue;
            }
            m_notes.dropped(m_path, shownAs ? shownAs : key);
            ++m_edits;
            it = object.erase(it);
        }
    }

    template <class Keep>
    void eraseItems(Json &array, Keep &&keep)
    {
        auto &items = array.get_ref<Json::array_t &>();
        const std::size_t before = items.size();
        std::erase_if(items, [&](Json &item) { return !keep(item); });
        if (items.size() != before) {
            m_notes.dropped(m_path, "[item]");
            ++m_edits;
        }
    }

    Notes m_notes;
    Shapes &m_shapes;
    std::string m_path;
    std::optional<QString> m_folder;
    std::map<QString, bool> m_fileVerdicts;
    std::size_t m_edits = 0;
    const Json *m_object = nullptr; // the object whose members are being read
};

template <class Each>
void forEachObject(Json &whole, const char *list, Each &&each)
{
    const auto found = whole.find(list);
    if (found == whole.end() || !found->is_array())
        return;
    for (Json &item : *found)
        if (item.is_object())
            each(item);
}

std::string_view typeOf(const Json &object)
{
    const auto found = object.find("type");
    return found != object.end() && found->is_string() ? std::string_view(found->get_ref<const std::string &>())
                                                       : std::string_view();
}

// Sets `key` to `value` unless it holds it already; an absent key is appended.
void force(Json &object, const char *key, const Json &value, std::string_view path, Notes &notes)
{
    const auto found = object.find(key);
    if (found != object.end() && *found == value)
        return;
    notes.changed(path, key);
    object[key] = value;
}

} // namespace

namespace {

// What a sing-box configuration may do besides its shape: its inbounds (a
// tunnel is never the service's) listen on this machine only, and a hosts
// server reads only files inside the engine folder.
void singBoxListeners(Json &whole, Gate &gate)
{
    forEachObject(whole, "inbounds",
                  [&gate](Json &inbound) { force(inbound, "listen", kLoopback, "inbounds.", gate.notes()); });
    if (const auto dns = whole.find("dns"); dns != whole.end() && dns->is_object())
        forEachObject(*dns, "servers", [&gate](Json &server) {
            const auto path = server.find("path");
            if (typeOf(server) == "hosts" && path != server.end() && !gate.fileAllowed(*path)) {
                gate.notes().dropped("dns.servers.", "path");
                server.erase(path);
            }
        });
}

void userSpaceWireGuard(Json &outbound, Notes &notes);

// Xray's inbounds listen on this machine only, and its WireGuard stays in
// user space: as root on Linux it would make a kernel interface.
void xrayListeners(Json &whole, Gate &gate)
{
    forEachObject(whole, "inbounds",
                  [&gate](Json &inbound) { force(inbound, "listen", kLoopback, "inbounds.", gate.notes()); });
    forEachObject(whole, "outbounds", [&gate](Json &outbound) { userSpaceWireGuard(outbound, gate.notes()); });
}

void userSpaceWireGuard(Json &outbound, Notes &notes)
{
    const auto protocol = outbound.find("protocol");
    if (protocol == outbound.end() || *protocol != "wireguard")
        return;
    Json &settings = outbound["settings"];
    if (!settings.is_object())
        settings = Json::object();
    force(settings, "noKernelTun", true, "outbounds.settings.", notes);
}

// A whole configuration, rebuilt after its shape; then its listeners stay on this machine.
void rebuildWhole(Json &whole, const char *engine, Shapes &shapes, void (*listeners)(Json &, Gate &))
{
    if (!whole.is_object())
        return;
    Gate gate(engine, shapes);
    gate.rebuild(whole, "root");
    listeners(whole, gate);
}

// A part of a configuration (an outbound list, a route), rebuilt after its shape.
void rebuildPart(Json &part, const char *engine, Shapes &shapes, const char *shape, const char *path,
                 void (*after)(Json &, Notes &) = nullptr)
{
    Gate gate(engine, shapes);
    gate.rebuild(part, shape, path);
    if (after && part.is_array())
        for (Json &item : part)
            if (item.is_object())
                after(item, gate.notes());
}

// Sections the engines read only as lists: the Go reader fails on anything
// else, and the gate above would read an object there as one entry of the list.
struct ListAt {
    const char *section; // empty: the top level
    const char *key;
};
constexpr ListAt kXrayLists[] = {
    {"", "inbounds"}, {"", "outbounds"}, {"routing", "rules"}, {"routing", "balancers"}, {"dns", "servers"}};
constexpr ListAt kSingBoxLists[] = {{"", "inbounds"},      {"", "outbounds"},  {"", "endpoints"}, {"route", "rules"},
                                    {"route", "rule_set"}, {"dns", "servers"}, {"dns", "rules"},  {"ntp", "servers"}};
constexpr ListAt kMieruLists[] = {{"", "profiles"}};

void requireLists(const char *engine, const Json &document, std::span<const ListAt> lists)
{
    if (!document.is_object())
        throw RefusedConfiguration(std::string(engine) + " configuration that is not an object");
    for (const ListAt &at : lists) {
        const Json *holder = &document;
        if (*at.section) {
            const auto section = document.find(at.section);
            if (section == document.end() || !section->is_object())
                continue;
            holder = &*section;
        }
        const auto list = holder->find(at.key);
        if (list != holder->end() && !list->is_array() && !list->is_null())
            throw RefusedConfiguration(std::string(engine) + " configuration whose \"" + at.section
                                       + (*at.section ? "." : "") + at.key + "\" is not a list");
    }
}

// A list from the service (outbounds) in another form is refused, as in a whole configuration.
void requireList(const char *engine, const Json &list, const char *key)
{
    if (!list.is_array() && !list.is_null())
        throw RefusedConfiguration(std::string(engine) + " configuration whose \"" + key + "\" is not a list");
}

constexpr ListAt kXrayRoutingLists[] = {{"", "rules"}, {"", "balancers"}};
constexpr ListAt kSingBoxRouteLists[] = {{"", "rules"}, {"", "rule_set"}};

} // namespace

namespace {

std::set<std::string, std::less<>> dnsServerTags(const Json &whole)
{
    std::set<std::string, std::less<>> tags;
    const auto dns = whole.find("dns");
    if (dns == whole.end() || !dns->is_object())
        return tags;
    if (const auto servers = dns->find("servers"); servers != dns->end() && servers->is_array())
        for (const Json &server : *servers) {
            if (!server.is_object())
                continue;
            if (const auto tag = server.find("tag"); tag != server.end() && tag->is_string())
                tags.insert(tag->get<std::string>());
        }
    return tags;
}

// What names a DNS server that went goes with it, as the server would if the
// filter had never seen it: a rule sending names to it (they reach the other
// rules and servers), the final server, a server that finds its own address
// through it (and so on), a domain resolver. Nothing is left pointing at a
// server the engine does not have.
void forgetDnsServers(Json &whole, std::set<std::string, std::less<>> gone, Notes &notes)
{
    const auto dns = whole.find("dns");
    if (gone.empty() || dns == whole.end() || !dns->is_object())
        return;
    const auto names = [&gone](const Json &value) {
        return value.is_string() && gone.count(value.get_ref<const std::string &>()) != 0;
    };
    const auto named = [&names](const Json &object, const char *key) {
        const auto found = object.is_object() ? object.find(key) : object.end();
        return object.is_object() && found != object.end() && names(*found);
    };
    const auto eraseNaming = [&](const char *list, const char *key, auto &&also) {
        const auto found = dns->find(list);
        if (found == dns->end() || !found->is_array())
            return false;
        const std::size_t before = found->size();
        std::erase_if(found->get_ref<Json::array_t &>(), [&](const Json &item) {
            if (!named(item, key))
                return false;
            also(item);
            return true;
        });
        if (found->size() == before)
            return false;
        notes.dropped(std::string("dns.") + list + ".", std::string("[entry by ") + key + "]");
        return true;
    };
    const auto goneToo = [&gone](const Json &server) {
        if (const auto tag = server.find("tag"); tag != server.end() && tag->is_string())
            gone.insert(tag->get<std::string>());
    };
    while (eraseNaming("servers", "address_resolver", goneToo)) {
    }
    eraseNaming("rules", "server", [](const Json &) {});
    if (named(*dns, "final")) {
        dns->erase("final");
        notes.dropped("dns.", "final");
    }
    // A domain resolver that went: the default one resolves instead.
    const auto forgetResolver = [&](Json &object, const char *key, const std::string &path) {
        const auto found = object.is_object() ? object.find(key) : object.end();
        if (!object.is_object() || found == object.end() || !(names(*found) || named(*found, "server")))
            return;
        object.erase(found);
        notes.dropped(path, key);
    };
    for (const char *list : {"outbounds", "endpoints"})
        forEachObject(whole, list, [&](Json &item) { forgetResolver(item, "domain_resolver", std::string(list) + "."); });
    forEachObject(*dns, "servers", [&](Json &server) { forgetResolver(server, "domain_resolver", "dns.servers."); });
    if (const auto route = whole.find("route"); route != whole.end())
        forgetResolver(*route, "default_domain_resolver", "route.");
}

} // namespace

void singBox(Json &whole)
{
    if (!whole.is_object())
        return;
    requireLists("sing-box", whole, kSingBoxLists);
    const std::set<std::string, std::less<>> given = dnsServerTags(whole);
    Gate gate("sing-box", singBoxShapes());
    gate.rebuild(whole, "root");
    singBoxListeners(whole, gate);
    const std::set<std::string, std::less<>> kept = dnsServerTags(whole);
    std::set<std::string, std::less<>> gone;
    std::set_difference(given.begin(), given.end(), kept.begin(), kept.end(), std::inserter(gone, gone.end()));
    forgetDnsServers(whole, std::move(gone), gate.notes());
}

void singBoxOutbounds(Json &list)
{
    requireList("sing-box", list, "outbounds");
    rebuildPart(list, "sing-box", singBoxShapes(), "outbound", "outbounds.");
}

void singBoxRoute(Json &route)
{
    if (route.is_object())
        requireLists("sing-box", route, kSingBoxRouteLists);
    rebuildPart(route, "sing-box", singBoxShapes(), "route", "route.");
}

namespace {

// Records write their own keys, but their values are the service's: each goes
// through the same gate as a text, and is read again when it lost anything.
template <class Record>
void gateRecords(std::optional<std::vector<std::unique_ptr<Record>>> &records, Gate &gate, const char *shape,
                 const char *path)
{
    if (!records)
        return;
    // A record of a kind root may not run goes.
    std::erase_if(*records, [&](std::unique_ptr<Record> &record) {
        if (!record)
            return false;
        Json written = record->toJson();
        const std::size_t before = gate.edits();
        if (!gate.rebuild(written, shape, path))
            return true;
        if (gate.edits() != before)
            record = Record::fromJson(written);
        return false;
    });
}

} // namespace

void singBoxRecords(singbox::SingBoxCoreConfig &config)
{
    Gate gate("sing-box", singBoxShapes());
    gateRecords(config.outbounds, gate, "outbound", "outbounds.");
    gateRecords(config.inbounds, gate, "inbound", "inbounds.");
    Notes &notes = gate.notes();
    if (config.experimental) {
        config.experimental.reset();
        notes.dropped("", "experimental");
    }
    if (config.inbounds)
        for (const auto &inbound : *config.inbounds) {
            if (!inbound || dynamic_cast<const singbox::TunInbound *>(inbound.get()))
                continue;
            std::optional<singbox::ListenFields> *listening = inbound->listening();
            if (!listening)
                continue;
            if (!*listening)
                listening->emplace();
            if ((*listening)->listen != kLoopback) {
                (*listening)->listen = kLoopback;
                notes.changed("inbounds.", "listen");
            }
        }
}

void xray(Json &whole)
{
    if (whole.is_object())
        requireLists("Xray", whole, kXrayLists);
    rebuildWhole(whole, "Xray", xrayShapes(), xrayListeners);
}

void xrayOutbounds(Json &list)
{
    requireList("Xray", list, "outbounds");
    rebuildPart(list, "Xray", xrayShapes(), "outbound", "outbounds.", userSpaceWireGuard);
}

void xrayRouting(Json &routing)
{
    if (routing.is_object())
        requireLists("Xray", routing, kXrayRoutingLists);
    rebuildPart(routing, "Xray", xrayShapes(), "routing", "routing.");
}

void mieru(Json &config)
{
    if (!config.is_object())
        return;
    static Shapes shapes(shapes::kMieru);
    Gate gate("mieru", shapes);
    gate.rebuild(config, "root");
    for (const char *key : {"socks5ListenLAN", "httpProxyListenLAN"})
        if (const auto found = config.find(key); found != config.end() && *found != false)
            force(config, key, false, "", gate.notes());
}

std::string ownNaiveListen()
{
    return std::string("socks://") + kLoopback + ":" + std::to_string(singbox::pluginSocksPort);
}

void naive(Json &config)
{
    if (!config.is_object())
        return;
    static Shapes shapes(shapes::kNaive);
    Gate gate("naive", shapes);
    gate.rebuild(config, "root");
    // Without "listen" naive listens on every address: one is always written,
    // from the parts read on the loopback address, else the client's own.
    const auto listen = config.find("listen");
    std::optional<NaiveListen> parts;
    if (listen != config.end() && listen->is_string())
        parts = readNaiveListen(listen->get_ref<const std::string &>());
    const std::string written = parts ? writtenNaiveListen(*parts) : ownNaiveListen();
    if (listen != config.end() && *listen == written)
        return;
    gate.notes().changed("", "listen");
    if (listen != config.end()) {
        *listen = written;
        return;
    }
    Json first = Json::object();
    first["listen"] = written;
    for (auto it = config.begin(); it != config.end(); ++it)
        first[it.key()] = std::move(it.value());
    config = std::move(first);
}

namespace {

// Refuses a document the engine would read otherwise, filters it in place.
void gated(const char *engine, Json &document, std::span<const ListAt> lists, void (*filter)(Json &))
{
    requireLists(engine, document, lists);
    filter(document);
}

// The ports a finished document has its engine listen on, each once, in increasing order.
class ListeningPorts {
public:
    void add(const Json *value)
    {
        if (const std::optional<int> port = value ? portNumber(*value) : std::nullopt; port && *port > 0)
            m_ports.insert(*port);
    }
    // The port of "host:port", or of "scheme://[user@]host[:port]" as a URL
    // reader takes it: the authority ends at "/", "?", "#" or "\\", the user
    // at its last "@"; `otherwise` when the text names none.
    void addFromText(std::string_view text, int otherwise)
    {
        if (const auto scheme = text.find("://"); scheme != std::string_view::npos)
            text.remove_prefix(scheme + 3);
        text = text.substr(0, text.find_first_of("/?#\\"));
        if (const auto at = text.rfind('@'); at != std::string_view::npos)
            text.remove_prefix(at + 1);
        const auto close = text.rfind(']');
        const auto colon = text.rfind(':');
        if (colon == std::string_view::npos || (close != std::string_view::npos && colon < close)) {
            if (otherwise > 0)
                m_ports.insert(otherwise);
            return;
        }
        const Json port = std::string(text.substr(colon + 1));
        add(&port);
    }
    std::vector<int> ports() const { return {m_ports.begin(), m_ports.end()}; }

private:
    std::set<int> m_ports;
};

const Json *keyOf(const Json &object, const char *key)
{
    const auto found = object.is_object() ? object.find(key) : object.end();
    return found == object.end() ? nullptr : &*found;
}

void addInboundPorts(ListeningPorts &listening, const Json &document, const char *key)
{
    if (const Json *inbounds = keyOf(document, "inbounds"); inbounds && inbounds->is_array())
        for (const Json &inbound : *inbounds)
            listening.add(keyOf(inbound, key));
}

// The client's own inbound of the adapter mode: the mixed inbound sets the
// system proxy in proxy mode and the tunnel makes an interface, neither of
// which the service may ask for. An inbound that is exactly one of them (the
// tunnel under any name the client gives it) stays out of the gate and is put
// back where it stood.
bool ownInbound(const Json &inbound)
{
    static const Json mixed = singbox::getMixedInbound().toJson();
    static const Json tunnels[] = {singbox::getTunConfig(true).toJson(), singbox::getTunConfig(false).toJson()};
    if (inbound == mixed)
        return true;
    const auto name = inbound.find("interface_name");
    if (!inbound.is_object() || name == inbound.end() || !name->is_string())
        return false;
    // Anchored at the very end: "$" also takes a name ending in a line break.
    static const QRegularExpression ownName(QRegularExpression::anchoredPattern(QStringLiteral("utun[0-9]{1,4}")));
    if (!ownName.match(QString::fromStdString(name->get_ref<const std::string &>())).hasMatch())
        return false;
    return std::any_of(std::begin(tunnels), std::end(tunnels), [&](Json tunnel) {
        tunnel["interface_name"] = *name;
        return tunnel == inbound;
    });
}

void singBoxWithOwnInbound(Json &whole)
{
    std::vector<std::pair<std::size_t, Json>> own;
    if (const auto inbounds = whole.find("inbounds"); inbounds != whole.end() && inbounds->is_array()) {
        auto &items = inbounds->get_ref<Json::array_t &>();
        for (std::size_t i = items.size(); i-- > 0;)
            if (ownInbound(items[i])) {
                own.emplace_back(i, std::move(items[i]));
                items.erase(items.begin() + static_cast<std::ptrdiff_t>(i));
            }
    }
    singBox(whole);
    if (own.empty())
        return;
    Json &list = whole["inbounds"];
    if (!list.is_array())
        list = Json::array();
    auto &items = list.get_ref<Json::array_t &>();
    for (auto i = own.rbegin(); i != own.rend(); ++i)
        items.insert(items.begin() + static_cast<std::ptrdiff_t>(std::min(i->first, items.size())), std::move(i->second));
}

} // namespace

std::size_t &fileChecks()
{
    static std::size_t checks = 0;
    return checks;
}

StartText xrayStart(Json whole)
{
    gated("Xray", whole, kXrayLists, xray);
    ListeningPorts listening;
    addInboundPorts(listening, whole, "port");
    const Json *api = keyOf(whole, "api");
    if (const Json *listen = api ? keyOf(*api, "listen") : nullptr; listen && listen->is_string())
        listening.addFromText(listen->get_ref<const std::string &>(), 0);
    return StartText(json::write(std::move(whole)), listening.ports());
}

StartText singBoxStart(Json whole)
{
    gated("sing-box", whole, kSingBoxLists, singBoxWithOwnInbound);
    ListeningPorts listening;
    addInboundPorts(listening, whole, "listen_port");
    return StartText(json::write(std::move(whole)), listening.ports());
}

StartText mieruStart(Json config)
{
    gated("mieru", config, kMieruLists, mieru);
    ListeningPorts listening;
    for (const char *key : {"socks5Port", "httpProxyPort", "rpcPort"})
        listening.add(keyOf(config, key));
    return StartText(json::write(std::move(config)), listening.ports());
}

StartText naiveStart(Json config)
{
    gated("naive", config, {}, naive);
    // naive listens on its default port when "listen" names none, or is not given.
    constexpr int kNaiveDefaultPort = 1080;
    ListeningPorts listening;
    const Json *listen = keyOf(config, "listen");
    listening.addFromText(listen && listen->is_string() ? std::string_view(listen->get_ref<const std::string &>())
                                                        : std::string_view(),
                          kNaiveDefaultPort);
    return StartText(json::write(std::move(config)), listening.ports());
}

} // namespace velmorant::EngineConfigFilter
