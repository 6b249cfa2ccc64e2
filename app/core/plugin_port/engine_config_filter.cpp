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
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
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
enum class ValueKind { Address, Net, Cidr, HostPort, Port, Dns, Url, Number, Boolean, Text, Word };

// What a value of the wrong kind costs.
enum class OnWrong { DropKey, DropEntry, Refuse };

// What one kind of value may hold (see engine_config_shapes.h).
struct Shape {
    enum class Kind { Value, Object, AnyKeys, File, Geo, GeoKeys, OwnApi };
    Kind kind = Kind::Value;
    ValueKind value = ValueKind::Text;
    const std::set<std::string, std::less<>> *words = nullptr; // of a Word
    OnWrong onWrong = OnWrong::DropKey;
    std::map<std::string, const Shape *, std::less<>> members; // of an Object
    std::vector<std::string> required;                         // keys an Object cannot go without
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
                if (space != 0)
                    all[entry.list].insert(std::string(words.substr(0, space)));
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
                                                                             {"api", Shape::Kind::OwnApi}};
        static const std::map<std::string, ValueKind, std::less<>> kinds{
            {"addr", ValueKind::Address},      {"net", ValueKind::Net},    {"cidr", ValueKind::Cidr},
            {"hostport", ValueKind::HostPort}, {"port", ValueKind::Port},  {"dns", ValueKind::Dns},
            {"url", ValueKind::Url},           {"num", ValueKind::Number}, {"bool", ValueKind::Boolean},
            {"text", ValueKind::Text},         {"word", ValueKind::Word}};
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
        if (value.is_array()) {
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
        }
        return false;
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
            if (path != given) {
                item = QDir::cleanPath(path).toStdString();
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
    void members(Json &object, const Shape &shape)
    {
        refuseTwins(object);
        eraseMembers(object, [&](const std::string &key, Json &item) {
            const auto found = shape.members.find(key);
            return found != shape.members.end() && allowed(item, *found->second);
        });
        for (const std::string &key : shape.required)
            if (!object.contains(key))
                throw WrongEntry{key};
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

// "scheme://[user@]host[:port][/rest]" with the host replaced by the loopback
// address; none when the text has no scheme.
std::optional<std::string> onLoopback(const std::string &listen)
{
    const auto schemeEnd = listen.find("://");
    if (schemeEnd == std::string::npos || schemeEnd == 0)
        return std::nullopt;
    const std::string rest = listen.substr(schemeEnd + 3);
    const auto slash = rest.find('/');
    std::string authority = rest.substr(0, slash);
    const std::string tail = slash == std::string::npos ? std::string() : rest.substr(slash);
    const auto at = authority.rfind('@');
    const std::string user = at == std::string::npos ? std::string() : authority.substr(0, at + 1);
    const std::string hostPort = at == std::string::npos ? authority : authority.substr(at + 1);
    std::string port;
    if (hostPort.starts_with('[')) {
        const auto close = hostPort.find(']');
        if (close == std::string::npos)
            return std::nullopt;
        if (close + 1 < hostPort.size()) {
            if (hostPort[close + 1] != ':')
                return std::nullopt;
            port = hostPort.substr(close + 1);
        }
    } else if (const auto colon = hostPort.rfind(':'); colon != std::string::npos) {
        port = hostPort.substr(colon);
    }
    if (port == ":"
        || (port.size() > 1 && !std::all_of(port.begin() + 1, port.end(), [](char c) { return c >= '0' && c <= '9'; })))
        return std::nullopt;
    return listen.substr(0, schemeEnd + 3) + user + kLoopback + port + tail;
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

void singBox(Json &whole)
{
    if (whole.is_object())
        requireLists("sing-box", whole, kSingBoxLists);
    rebuildWhole(whole, "sing-box", singBoxShapes(), singBoxListeners);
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

void naive(Json &config)
{
    if (!config.is_object())
        return;
    static Shapes shapes(shapes::kNaive);
    Gate gate("naive", shapes);
    gate.rebuild(config, "root");
    Notes &notes = gate.notes();
    if (const auto listen = config.find("listen"); listen != config.end()) {
        const std::optional<std::string> local =
            listen->is_string() ? onLoopback(listen->get_ref<const std::string &>()) : std::nullopt;
        if (!local) {
            notes.dropped("", "listen");
            config.erase(listen);
        } else if (*local != *listen) {
            notes.changed("", "listen");
            *listen = *local;
        }
    }
}

namespace {

std::string gated(const char *engine, Json document, std::span<const ListAt> lists, void (*filter)(Json &))
{
    requireLists(engine, document, lists);
    filter(document);
    return json::write(std::move(document));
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
    static const QRegularExpression ownName(QStringLiteral("^utun[0-9]{1,4}$"));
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
    return StartText(gated("Xray", std::move(whole), kXrayLists, xray));
}

StartText singBoxStart(Json whole)
{
    return StartText(gated("sing-box", std::move(whole), kSingBoxLists, singBoxWithOwnInbound));
}

StartText mieruStart(Json config)
{
    return StartText(gated("mieru", std::move(config), kMieruLists, mieru));
}

StartText naiveStart(Json config)
{
    return StartText(gated("naive", std::move(config), {}, naive));
}

} // namespace velmorant::EngineConfigFilter
