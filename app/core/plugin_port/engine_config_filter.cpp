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

#include <algorithm>
#include <deque>
#include <map>
#include <memory>
#include <optional>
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

// What one kind of value may hold (see engine_config_shapes.h).
struct Shape {
    enum class Kind { Plain, Object, AnyKeys, File, Geo, GeoKeys, OwnApi };
    Kind kind = Kind::Plain;
    std::map<std::string, const Shape *, std::less<>> members; // of an Object
    const Shape *each = nullptr;                               // the values of AnyKeys
};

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

    void fill(Shape &shape, const Json &written)
    {
        if (written.is_string()) {
            static const std::map<std::string, Shape::Kind, std::less<>> kinds{{"file", Shape::Kind::File},
                                                                               {"geo", Shape::Kind::Geo},
                                                                               {"geomap", Shape::Kind::GeoKeys},
                                                                               {"api", Shape::Kind::OwnApi}};
            shape.kind = kinds.at(written.get_ref<const std::string &>());
            return;
        }
        if (!written.is_object())
            return;
        if (const auto any = written.find("*"); any != written.end()) {
            shape.kind = Shape::Kind::AnyKeys;
            shape.each = read(*any);
            return;
        }
        shape.kind = Shape::Kind::Object;
        for (auto it = written.begin(); it != written.end(); ++it) {
            if (it.key() != "+") {
                shape.members.emplace(it.key(), read(it.value()));
                continue;
            }
            for (const Json &part : it.value())
                m_includes.emplace_back(&shape, part.get<std::string>().substr(1));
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

bool holdsObject(const Json &value)
{
    if (value.is_object())
        return true;
    if (value.is_array())
        return std::any_of(value.begin(), value.end(), holdsObject);
    return false;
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

// Whether the absolute path lies inside the folder: lexically, and the nearest
// existing part of it with its symbolic links resolved.
bool insideFolder(const QString &path, const QString &folder)
{
    if (folder.isEmpty())
        return false;
    const QString cleaned = QDir::cleanPath(path);
    const QString prefix = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
    if (!cleaned.startsWith(prefix))
        return false;
    QString existing = cleaned;
    while (!QFileInfo(existing).exists() && !QFileInfo(existing).isSymLink() && existing.size() > prefix.size())
        existing = QFileInfo(existing).path();
    const QString real = QFileInfo(existing).canonicalFilePath();
    return !real.isEmpty() && (real == folder || real.startsWith(prefix));
}

// A geo entry "ext:<file>:<tag>" (or another "ext...:" kind) names a file in
// the engine folder, which the engine joins to the folder's path and reads
// as the configuration loads: it must be there.
bool geoEntryAllowed(const std::string &entry, const QString &folder)
{
    const auto colon = entry.find(':');
    if (colon == std::string::npos || colon < 3)
        return true;
    for (std::size_t i = 0; i < colon; ++i) {
        const char c = static_cast<char>(entry[i] | 0x20);
        if (!((c >= 'a' && c <= 'z') || entry[i] == '-'))
            return true;
    }
    if (goFolded(entry.substr(0, 3)) != "ext")
        return true;
    const auto end = entry.find(':', colon + 1);
    const std::string file = entry.substr(colon + 1, end == std::string::npos ? std::string::npos : end - colon - 1);
    const QString path = folder + QLatin1Char('/') + QString::fromStdString(file);
    return insideFolder(path, folder) && QFileInfo(path).isFile();
}

// Rebuilds a document after its shape: what the shape does not name, in
// exactly that spelling, goes.
class Gate {
public:
    Gate(const char *engine, Shapes &shapes) : m_notes(engine), m_shapes(shapes) {}
    ~Gate() { m_notes.print(); }
    Gate(const Gate &) = delete;
    Gate &operator=(const Gate &) = delete;

    Notes &notes() { return m_notes; }
    // How many keys, items and paths it changed so far.
    std::size_t edits() const { return m_edits; }
    void rebuild(Json &value, const std::string &shape, std::string path = {})
    {
        m_path = std::move(path);
        if (!allowed(value, m_shapes[shape])) {
            m_notes.dropped(m_path, "[all]");
            value = Json();
        }
    }
    // A file the engine reads, as a file shape takes it.
    bool fileAllowed(Json &value) { return allowed(value, fileShape()); }

private:
    static const Shape &fileShape()
    {
        static const Shape shape{Shape::Kind::File, {}, nullptr};
        return shape;
    }

    const QString &folder()
    {
        if (!m_folder)
            m_folder = canonicalEngineFolder();
        return *m_folder;
    }

    // Whether the value may stand where the shape is; objects in it are rebuilt in place.
    bool allowed(Json &value, const Shape &shape)
    {
        switch (shape.kind) {
        case Shape::Kind::Plain:
            return !holdsObject(value);
        case Shape::Kind::Object:
            if (value.is_object())
                members(value, shape);
            else if (value.is_array())
                // An item left empty (a certificate that named only files) would only make the engine fail.
                eraseItems(value, [&](Json &item) {
                    if (!item.is_object())
                        return !item.is_array() || !holdsObject(item);
                    const bool given = !item.empty();
                    members(item, shape);
                    return !given || !item.empty();
                });
            return true;
        case Shape::Kind::AnyKeys:
            if (!value.is_object())
                return !holdsObject(value);
            eraseMembers(value, [&](const std::string &, Json &item) { return allowed(item, *shape.each); });
            return true;
        case Shape::Kind::File:
            return files(value);
        case Shape::Kind::Geo:
            if (value.is_string())
                return geoEntryAllowed(value.get_ref<const std::string &>(), folder());
            if (!value.is_array())
                return !holdsObject(value);
            eraseItems(value, [&](Json &item) {
                return item.is_string() ? geoEntryAllowed(item.get_ref<const std::string &>(), folder())
                                        : !holdsObject(item);
            });
            return true;
        case Shape::Kind::GeoKeys:
            if (!value.is_object())
                return !holdsObject(value);
            // The key names a file: it is not printed.
            eraseMembers(
                value,
                [&](const std::string &key, Json &item) { return geoEntryAllowed(key, folder()) && !holdsObject(item); },
                "[entry]");
            return true;
        case Shape::Kind::OwnApi:
            return value == ownStatsApi();
        }
        return false;
    }

    // Files named by path, one or a list: those outside the engine folder go;
    // a relative path is read from the engine folder and written in full.
    bool files(Json &value)
    {
        const auto one = [this](Json &item) {
            if (!item.is_string())
                return false;
            const QString given = QString::fromStdString(item.get_ref<const std::string &>());
            const QString path = QDir::isAbsolutePath(given) ? given : folder() + QLatin1Char('/') + given;
            if (!insideFolder(path, folder()))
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

// What a sing-box configuration's inbounds and endpoints may do besides their shape.
void singBoxListeners(Json &whole, Gate &gate)
{
    forEachObject(whole, "inbounds", [&gate](Json &inbound) {
        // The tunnel is an interface, not a port: it gets no listen address, but keeps none it was given.
        if (typeOf(inbound) != "tun" || inbound.contains("listen"))
            force(inbound, "listen", kLoopback, "inbounds.", gate.notes());
    });
    // WireGuard is a client connection; other endpoints keep state folders or listen.
    if (const auto endpoints = whole.find("endpoints"); endpoints != whole.end() && endpoints->is_array())
        std::erase_if(endpoints->get_ref<Json::array_t &>(), [&gate](const Json &endpoint) {
            if (endpoint.is_object() && typeOf(endpoint) == "wireguard")
                return false;
            gate.notes().dropped("endpoints", "[not wireguard]");
            return true;
        });
    // A hosts server reads the files it names.
    if (const auto dns = whole.find("dns"); dns != whole.end() && dns->is_object())
        forEachObject(*dns, "servers", [&gate](Json &server) {
            const auto path = server.find("path");
            if (typeOf(server) == "hosts" && path != server.end() && !gate.fileAllowed(*path)) {
                gate.notes().dropped("dns.servers.", "path");
                server.erase(path);
            }
        });
}

void xrayListeners(Json &whole, Gate &gate)
{
    forEachObject(whole, "inbounds",
                  [&gate](Json &inbound) { force(inbound, "listen", kLoopback, "inbounds.", gate.notes()); });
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
void rebuildPart(Json &part, const char *engine, Shapes &shapes, const char *shape, const char *path)
{
    Gate gate(engine, shapes);
    gate.rebuild(part, shape, path);
}

} // namespace

void singBox(Json &whole)
{
    rebuildWhole(whole, "sing-box", singBoxShapes(), singBoxListeners);
}

void singBoxOutbounds(Json &list)
{
    rebuildPart(list, "sing-box", singBoxShapes(), "outbound", "outbounds.");
}

void singBoxRoute(Json &route)
{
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
    for (std::unique_ptr<Record> &record : *records) {
        if (!record)
            continue;
        Json written = record->toJson();
        const std::size_t before = gate.edits();
        gate.rebuild(written, shape, path);
        if (gate.edits() != before)
            record = Record::fromJson(written);
    }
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
    rebuildWhole(whole, "Xray", xrayShapes(), xrayListeners);
}

void xrayOutbounds(Json &list)
{
    rebuildPart(list, "Xray", xrayShapes(), "outbound", "outbounds.");
}

void xrayRouting(Json &routing)
{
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

std::string gated(const char *engine, Json document, std::span<const ListAt> lists, void (*filter)(Json &))
{
    requireLists(engine, document, lists);
    filter(document);
    return json::write(std::move(document));
}

// The client's own mixed inbound sets the system proxy in proxy mode, which the
// service may not ask for: an inbound that is exactly it stays out of the gate
// and is put back where it stood.
void singBoxWithOwnInbound(Json &whole)
{
    static const Json own = singbox::getMixedInbound().toJson();
    std::vector<std::size_t> at;
    if (const auto inbounds = whole.find("inbounds"); inbounds != whole.end() && inbounds->is_array()) {
        auto &items = inbounds->get_ref<Json::array_t &>();
        for (std::size_t i = items.size(); i-- > 0;)
            if (items[i] == own) {
                at.push_back(i);
                items.erase(items.begin() + static_cast<std::ptrdiff_t>(i));
            }
    }
    singBox(whole);
    if (at.empty())
        return;
    Json &list = whole["inbounds"];
    if (!list.is_array())
        list = Json::array();
    auto &items = list.get_ref<Json::array_t &>();
    for (auto i = at.rbegin(); i != at.rend(); ++i)
        items.insert(items.begin() + static_cast<std::ptrdiff_t>(std::min(*i, items.size())), own);
}

} // namespace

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
