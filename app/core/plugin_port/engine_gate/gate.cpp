/*
 * Filters an engine document against a tree of Shape descriptions and keeps only what they allow.
 * allowed dispatches on the kind of a shape; members walks an object's keys; plainAllowed, files,
 * the geo checks and pluginOptions decide single values. A failure drops the narrowest part its
 * shape permits: the key, the entry holding it (a thrown WrongEntry, caught by the list that
 * erases that entry or by rebuild), or the whole document (RefusedConfiguration). m_path holds the
 * dotted path of the current key for notes and messages, m_edits and m_lost count changes and
 * losses, and file verdicts and the engine folder are cached on the Gate.
 */
#include "core/plugin_port/engine_gate/gate.h"

#include "core/plugin_port/engine_gate/option_texts.h"
#include "core/plugin_port/v2ray/v2_config_injector.h"
#include "core/utils/app_print.h"
#include "core/utils/desktop_utils.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <filesystem>
#include <set>

namespace velmorant::EngineConfigFilter {

using json::Json;

namespace {

// The client's own statistics API (the traffic reports), as the injector writes it.
const Json &ownStatsApi()
{
    // Built once; OwnApi shapes accept only a value equal to it.
    static const Json api = V2ConfigInjector::statsApi().toJson();
    return api;
}

// The engine folder with its links resolved; empty when none is recorded.
QString canonicalEngineFolder()
{
    const QString recorded = recordedEngineFolder();
    // A recorded folder that does not exist resolves to empty, and every file check then fails.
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
    // An empty folder would make the prefix "/", so it is refused outright.
    if (folder.isEmpty())
        return false;
    const QString cleaned = QDir::cleanPath(path);
    // The trailing slash keeps "/eng/x" from passing for a sibling folder such as "/engine2/x".
    const QString prefix = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
    if (!cleaned.startsWith(prefix))
        return false;
    // The lexical check above catches ".." on the cleaned path; this one catches a link leading
    // out of the folder, and a missing file resolves to empty.
    const QString real = QFileInfo(cleaned).canonicalFilePath();
    if (real.isEmpty() || !real.startsWith(prefix))
        return false;
    std::error_code error;
    // The error_code form reports failure as false instead of throwing.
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
        // OR-ing with 0x20 folds ASCII capitals, so "EXT" passes the letter test; the dash is
        // tested on the raw byte.
        const char c = static_cast<char>(entry[i] | 0x20);
        if (!((c >= 'a' && c <= 'z') || entry[i] == '-'))
            return std::nullopt;
    }
    if (goFolded(entry.substr(0, 3)) != "ext")
        return std::nullopt;
    const auto end = entry.find(':', colon + 1);
    // Example: "ext:geo.dat:cn" names "geo.dat", "ext-x:f.dat" names "f.dat", and "geosite:cn"
    // names none.
    return entry.substr(colon + 1, end == std::string::npos ? std::string::npos : end - colon - 1);
}

const Shape &fileShape()
{
    // A File shape carrying the defaults of every other field.
    static const Shape shape = [] {
        Shape file;
        file.kind = Shape::Kind::File;
        return file;
    }();
    return shape;
}

} // namespace

void Notes::Names::add(std::string_view path, std::string_view key)
{
    // Key names come from the service too: kept short and on one line.
    std::string name = printable(path, 160) + printable(key);
    // Only the first kShown distinct names are kept for showing, while every distinct name is
    // counted.
    if (m_first.size() < kShown && !m_seen.contains(name))
        m_first.push_back(name);
    m_seen.insert(std::move(name));
}

std::string Notes::Names::joined() const
{
    std::string text;
    for (const std::string &name : m_first)
        text += (text.empty() ? "" : ", ") + name;
    // Example: five distinct names with three shown read "a, b, c and 2 more".
    if (m_seen.size() > m_first.size())
        text += " and " + std::to_string(m_seen.size() - m_first.size()) + " more";
    return text;
}

void Notes::print() const
{
    // Prints nothing when the service's document went through unchanged.
    if (m_dropped.empty() && m_changed.empty())
        return;
    std::string line = std::string("vesk ") + m_engine + " configuration from the service:";
    if (!m_dropped.empty())
        line += " dropped " + m_dropped.joined() + ";";
    if (!m_changed.empty())
        line += " changed " + m_changed.joined() + ";";
    appPrint(logConnection(), QString::fromStdString(line));
}

template <class Keep>
void Gate::eraseMembers(Json &object, Keep &&keep, const char *shownAs)
{
    // What stays is decided in order, then the object is rebuilt once: an
    // ordered object's erase moves every later member, which made a pass
    // over many unknown keys quadratic.
    std::vector<bool> stays;
    stays.reserve(object.size());
    // While keep runs, m_path ends with "key." so nested notes and messages name the full path; if
    // keep throws, the path is left extended and the catcher resets it.
    for (auto it = object.begin(); it != object.end(); ++it) {
        const std::string &key = it.key();
        const std::size_t depth = m_path.size();
        m_path += key;
        m_path += '.';
        const bool kept = keep(key, it.value());
        m_path.resize(depth);
        stays.push_back(kept);
        if (!kept) {
            // shownAs stands in for the key in the note when the key itself must not be printed.
            m_notes.dropped(m_path, shownAs ? shownAs : key);
            ++m_edits;
            ++m_lost;
        }
    }
    // When every member stays, the object is left exactly as it was.
    if (std::find(stays.begin(), stays.end(), false) == stays.end())
        return;
    Json rebuilt = Json::object();
    auto &kept = rebuilt.get_ref<Json::object_t &>();
    auto &given = object.get_ref<Json::object_t &>();
    kept.reserve(given.size());
    auto member = given.begin();
    // stays was filled in member order, so it walks in step with the members.
    for (const bool stay : stays) {
        if (stay)
            kept.emplace_back(member->first, std::move(member->second));
        ++member;
    }
    object = std::move(rebuilt);
}

template <class Keep>
void Gate::eraseItems(Json &array, Keep &&keep)
{
    auto &items = array.get_ref<Json::array_t &>();
    const std::size_t before = items.size();
    std::erase_if(items, [&](Json &item) { return !keep(item); });
    // One note and one count per list however many items go; m_path here is the list's own path.
    if (items.size() != before) {
        m_notes.dropped(m_path, "[item]");
        ++m_edits;
        ++m_lost;
    }
}

void Gate::readAsAnother(const std::string &key, const Shape &shape) const
{
    // Go's reader takes the key for the member it folds to: one that may
    // never go alone takes its entry, or refuses, as a wrong value would.
    const auto twin = shape.folded.find(goFolded(key));
    // A key whose fold matches no member, or one that may simply be dropped, is left for the
    // caller to drop.
    if (twin == shape.folded.end() || twin->second->onWrong == OnWrong::DropKey)
        return;
    if (twin->second->onWrong == OnWrong::DropEntry)
        throw WrongEntry{printable(key)};
    throw RefusedConfiguration("the engine would read the key \"" + printable(m_path, 160) + printable(key)
                               + "\" as another");
}

std::string Gate::lastKey() const
{
    // Example: "outbounds.settings.port." gives "port"; an empty path gives an empty name.
    const std::string key = m_path.empty() ? std::string() : m_path.substr(0, m_path.size() - 1);
    const auto dot = key.rfind('.');
    return printable(dot == std::string::npos ? key : key.substr(dot + 1));
}

bool Gate::fileAllowed(Json &value)
{
    return allowed(value, fileShape());
}

bool Gate::rebuild(Json &value, const std::string &shape, std::string path)
{
    m_path = std::move(path);
    // Kept apart because allowed may throw with m_path still extended into the value.
    const std::string at = m_path;
    try {
        if (allowed(value, m_shapes[shape]))
            return true;
        m_notes.dropped(m_path, "[all]");
    } catch (const WrongEntry &wrong) {
        m_notes.dropped(at, "[entry by " + wrong.key + "]");
    }
    ++m_edits;
    ++m_lost;
    // A value that fails is emptied to null rather than left half filtered, and the caller learns
    // of it from the false result.
    value = Json();
    return false;
}

const QString &Gate::folder()
{
    // Resolved once per Gate, and an empty result is cached too.
    if (!m_folder)
        m_folder = canonicalEngineFolder();
    return *m_folder;
}

bool Gate::fileInside(const QString &path)
{
    // Each path text is checked on the filesystem only once; later lookups reuse the verdict.
    const auto [verdict, added] = m_fileVerdicts.try_emplace(path, false);
    if (added)
        verdict->second = regularFileInside(path, folder());
    return verdict->second;
}

bool Gate::geoEntryAllowed(const std::string &entry)
{
    const std::optional<std::string> file = geoEntryFile(entry);
    // The file is always taken under the folder: "ext:../x.dat:t" cleans to a path outside it and
    // is refused.
    return !file || fileInside(folder() + QLatin1Char('/') + QString::fromStdString(*file));
}

bool Gate::plainAllowed(Json &value, const Shape &shape)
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
    if (shape.onWrong == OnWrong::DropEntry)
        throw WrongEntry{lastKey()};
    // The trailing dot of m_path is cut off for the message.
    throw RefusedConfiguration("the value at \"" + printable(m_path.substr(0, m_path.size() - !m_path.empty()), 160)
                               + "\" is not of its kind");
}

bool Gate::allowed(Json &value, const Shape &shape)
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
                // A non-object item survives only when the shape has a plain alternative that the
                // item fits.
                if (!item.is_object())
                    return shape.plain && !item.is_array() && fits(item, *shape.plain);
                const bool given = !item.empty();
                const std::string at = m_path;
                try {
                    members(item, shape);
                } catch (const WrongEntry &wrong) {
                    // A bound item cannot go alone: its WrongEntry climbs to the entry holding the
                    // list.
                    if (shape.bound)
                        throw;
                    // members may have left the path extended when it threw.
                    m_path = at;
                    m_notes.dropped(m_path, "[entry by " + wrong.key + "]");
                    return false;
                }
                if (shape.bound && given && item.empty())
                    throw WrongEntry{lastKey()};
                // An item the service gave empty stays; one emptied by the filter goes, or under a
                // bound shape takes its entry with it.
                return !given || !item.empty();
            });
            return true;
        }
        // Null passes as an absent object; any other value needs the shape's plain alternative.
        return value.is_null() || (shape.plain && plainAllowed(value, *shape.plain));
    case Shape::Kind::AnyKeys:
        if (!value.is_object())
            return value.is_null() || (shape.plain && !value.is_array() && plainAllowed(value, *shape.plain));
        eraseMembers(value, [&](const std::string &, Json &item) { return allowed(item, *shape.each); });
        return true;
    case Shape::Kind::File: {
        const std::size_t lost = m_lost;
        const bool kept = files(value);
        // A file that restricts whom the engine trusts is never lost alone.
        if (shape.onWrong == OnWrong::DropEntry && (!kept || m_lost != lost))
            throw WrongEntry{lastKey()};
        return kept;
    }
    case Shape::Kind::Geo:
        if (value.is_string())
            return geoEntryAllowed(value.get_ref<const std::string &>());
        if (!value.is_array())
            return value.is_null();
        eraseItems(value,
                   [&](Json &item) { return item.is_string() && geoEntryAllowed(item.get_ref<const std::string &>()); });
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

bool Gate::pluginOptions(Json &value)
{
    if (!value.is_string())
        return value.is_null();
    // Options can be judged only against the "plugin" member of the object being walked; members
    // sets m_object, and eraseMembers rebuilds only after every decision, so the sibling is still
    // there whichever key comes first.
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
    // Options text that does not parse takes its entry with it.
    if (!options)
        throw WrongEntry{"plugin_opts"};
    std::vector<PluginOption> kept;
    std::set<std::string, std::less<>> seen;
    bool changed = false;
    for (PluginOption &option : *options) {
        const auto member = shape->second->members.find(option.key);
        Json read = option.value;
        const std::size_t edits = m_edits;
        // Duplicate and unknown options are dropped like wrong ones, and each drop is noted.
        if (!seen.insert(option.key).second || member == shape->second->members.end() || !allowed(read, *member->second)) {
            m_notes.dropped(m_path, printable(option.key));
            changed = true;
            continue;
        }
        // allowed changed the value in place, so its new text replaces the option's.
        if (m_edits != edits) {
            option.value = read.get<std::string>();
            changed = true;
        }
        kept.push_back(std::move(option));
    }
    // The text is rewritten, and counted as one edit, only when something changed.
    if (changed) {
        value = writtenPluginOptions(kept);
        ++m_edits;
    }
    return true;
}

bool Gate::files(Json &value)
{
    const auto one = [this](Json &item) {
        if (!item.is_string())
            return false;
        const QString given = QString::fromStdString(item.get_ref<const std::string &>());
        // A relative path is taken under the engine folder.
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
    // A list left empty counts as failed.
    return !value.empty();
}

void Gate::members(Json &object, const Shape &shape)
{
    // Key clashes are refused and whole-entry failures thrown before any member is edited or
    // noted.
    refuseTwins(object);
    entryKept(object, shape);
    const Json *outer = std::exchange(m_object, &object);
    // The first member of a match that lost anything: its name for the note.
    std::optional<std::string> changed;
    try {
        eraseMembers(object, [&](const std::string &key, Json &item) {
            const std::size_t before = m_lost;
            const auto found = shape.members.find(key);
            if (found == shape.members.end())
                readAsAnother(key, shape);
            const bool kept = found != shape.members.end() && allowed(item, *found->second);
            if (shape.match && !changed && (!kept || m_lost != before))
                changed = printable(key);
            return kept;
        });
    } catch (...) {
        m_object = outer;
        throw;
    }
    m_object = outer;
    // Required keys are checked again here, because filtering may have dropped one.
    for (const std::string &key : shape.required)
        if (!object.contains(key))
            throw WrongEntry{key};
    // A match that lost a key, a value or an item would match otherwise,
    // often more: it goes whole.
    if (changed)
        throw WrongEntry{*changed};
}

void Gate::entryKept(const Json &object, const Shape &shape)
{
    for (const std::string &key : shape.required)
        if (!object.contains(key))
            throw WrongEntry{key};
    for (const auto &[key, member] : shape.members) {
        // Only plain members that take their entry with them are checked ahead; lists are skipped,
        // being judged item by item later.
        if (member->kind != Shape::Kind::Value || member->onWrong != OnWrong::DropEntry)
            continue;
        const auto found = object.find(key);
        if (found != object.end() && !found->is_array() && !fits(*found, *member))
            throw WrongEntry{printable(key)};
    }
}

void Gate::refuseTwins(const Json &object) const
{
    // Fewer than two keys cannot clash.
    if (object.size() < 2)
        return;
    std::vector<std::pair<std::string, std::string_view>> folded;
    folded.reserve(object.size());
    for (auto it = object.begin(); it != object.end(); ++it)
        folded.emplace_back(goFolded(it.key()), it.key());
    // After sorting, two keys that goFolded maps to the same text sit side by side, and the
    // message names both as given.
    std::sort(folded.begin(), folded.end());
    for (std::size_t i = 1; i < folded.size(); ++i)
        if (folded[i].first == folded[i - 1].first)
            throw RefusedConfiguration("the engine would read the keys \"" + printable(m_path, 160)
                                       + printable(folded[i - 1].second) + "\" and \"" + printable(folded[i].second)
                                       + "\" as one");
}

std::string_view typeOf(const Json &object)
{
    const auto found = object.find("type");
    // An empty view when "type" is missing or not text.
    return found != object.end() && found->is_string() ? std::string_view(found->get_ref<const std::string &>())
                                                       : std::string_view();
}

std::size_t &fileChecks()
{
    // Counts regularFileInside calls, which only builds with VELMORANT_TEST_HOOKS increment.
    static std::size_t checks = 0;
    return checks;
}

} // namespace velmorant::EngineConfigFilter
