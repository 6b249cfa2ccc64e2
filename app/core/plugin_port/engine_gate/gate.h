// The rebuild of a document after its shape (shape_reader.h): what the shape
// does not name, in exactly that spelling, or holds a value of another kind,
// goes; files the engine would read are kept only inside the engine folder.
// What went is noted by key name, never by value, and printed once.
#pragma once

#include "core/json/field_table.h"
#include "core/plugin_port/engine_gate/shape_reader.h"

#include <QString>

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace velmorant::EngineConfigFilter {

// What one configuration lost, each name once, printed once: the first few
// dozen names of each list and how many more.
class Notes {
public:
    explicit Notes(const char *engine) : m_engine(engine) {}

    void dropped(std::string_view path, std::string_view key) { m_dropped.add(path, key); }
    void changed(std::string_view path, std::string_view key) { m_changed.add(path, key); }
    void print() const;

    // The names a print shows of each list at most.
    static constexpr std::size_t kShown = 32;

private:
    struct Names {
        void add(std::string_view path, std::string_view key);
        bool empty() const { return m_seen.empty(); }
        std::string joined() const;

        std::vector<std::string> m_first; // in the order noted, up to kShown
        std::unordered_set<std::string> m_seen;
    };

    const char *m_engine;
    Names m_dropped;
    Names m_changed;
};

// A value of a kind whose entry goes with it: the nearest list item holding it.
struct WrongEntry {
    std::string key;
};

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
    bool rebuild(json::Json &value, const std::string &shape, std::string path = {});
    // A file the engine reads, as a file shape takes it.
    bool fileAllowed(json::Json &value);

private:
    const QString &folder();
    // The file system is asked once per file in a pass: a service's routing
    // may name the same few geo files hundreds of thousands of times. Never
    // kept beyond the pass, since a file may change between two starts.
    bool fileInside(const QString &path);
    bool geoEntryAllowed(const std::string &entry);
    // A plain value, or a list of them, of the shape's kind: an item of
    // another kind goes; what else a wrong value costs is the shape's.
    bool plainAllowed(json::Json &value, const Shape &shape);
    // Whether the value may stand where the shape is; objects in it are rebuilt in place.
    bool allowed(json::Json &value, const Shape &shape);
    // A plug-in's options, read as sing-box reads them for the object's
    // "plugin" and kept key by key after its shape: an unknown key goes, and
    // of a key given twice the first, which the engine reads. Options no
    // plug-in reads go; options sing-box refuses take their outbound.
    bool pluginOptions(json::Json &value);
    // Files named by path, one or a list: those that are no regular file
    // inside the engine folder go; a relative path is read from the engine
    // folder and written in full.
    bool files(json::Json &value);
    // An object: two keys the engine would take for one refuse the whole;
    // a key the shape does not name, or whose value it does not allow, goes.
    // A match (a rule, a DNS server) that lost anything goes whole.
    void members(json::Json &object, const Shape &shape);
    // An entry of a kind root may not run goes whole before any of its other
    // values is weighed: a server's inbound on port 443 is dropped, not refused.
    static void entryKept(const json::Json &object, const Shape &shape);
    void refuseTwins(const json::Json &object) const;
    // A key the shape does not name that Go's reader would take for one it does.
    void readAsAnother(const std::string &key, const Shape &shape) const;
    // The key being read, as a note may print it.
    std::string lastKey() const;

    template <class Keep>
    void eraseMembers(json::Json &object, Keep &&keep, const char *shownAs = nullptr);
    template <class Keep>
    void eraseItems(json::Json &array, Keep &&keep);

    Notes m_notes;
    Shapes &m_shapes;
    std::string m_path;
    std::optional<QString> m_folder;
    std::map<QString, bool> m_fileVerdicts;
    std::size_t m_edits = 0;
    std::size_t m_lost = 0; // the edits that took something away (not a path written in full)
    const json::Json *m_object = nullptr; // the object whose members are being read
};

// Each object of the list `list` of the object `whole`.
template <class Each>
void forEachObject(json::Json &whole, const char *list, Each &&each)
{
    const auto found = whole.find(list);
    if (found == whole.end() || !found->is_array())
        return;
    for (json::Json &item : *found)
        if (item.is_object())
            each(item);
}

// An object's "type" when it is a text; else empty.
std::string_view typeOf(const json::Json &object);

} // namespace velmorant::EngineConfigFilter
