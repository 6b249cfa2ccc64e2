/*
 * Builds an engine's shapes from its JSON text. Each top-level key names a shape, values are read
 * recursively into nested shapes, and a string "$name" stands for a named shape, whether it is
 * defined before or after. Includes are merged once every named shape is filled, and then every
 * shape gets its members indexed by folded name. Word lists come from two tables and are built
 * once; each engine's shapes are built on first use and kept.
 */
#include "core/plugin_port/engine_gate/shape_reader.h"

#include "core/plugin_port/engine_gate/shapes.h"

#include <map>

namespace velmorant::EngineConfigFilter {

using json::Json;

const Words &wordList(std::string_view name)
{
    // Built once on first call. A list may gather words from both tables, and a word given twice
    // is kept once.
    static const std::map<std::string, Words, std::less<>> lists = [] {
        std::map<std::string, Words, std::less<>> all;
        for (const shapes::MayRun &entry : shapes::kMayRun)
            all[entry.list].insert(entry.word);
        for (const shapes::Words &entry : shapes::kWords) {
            std::string_view words = entry.words;
            while (!words.empty()) {
                const auto space = words.find(' ');
                // "" stands for the empty word.
                const std::string_view word = words.substr(0, space);
                // Runs of spaces give empty pieces, which are skipped. Example: the words a "" b
                // give "a", the empty word and "b".
                if (!word.empty())
                    all[entry.list].insert(word == "\"\"" ? std::string() : std::string(word));
                words = space == std::string_view::npos ? std::string_view() : words.substr(space + 1);
            }
        }
        return all;
    }();
    // A list that no table names makes at throw std::out_of_range.
    return lists.at(std::string(name));
}

Shapes::Shapes(const char *text)
{
    const Json written = Json::parse(text);
    // Every named shape is filled before the merge below, so each include finds its source
    // complete. insert there keeps a key already present, whether it is the shape's own or comes
    // from an earlier include.
    for (auto it = written.begin(); it != written.end(); ++it)
        fill(named(it.key()), it.value());
    // Shapes named as parts of others are complete only now.
    for (const auto &[into, from] : m_includes)
        for (const auto &member : named(from).members)
            into->members.insert(member);
    // Folding runs after the merge, so included members are found too. Of two members that fold
    // alike, emplace keeps the first in name order.
    for (Shape &shape : m_shapes)
        for (const auto &[name, member] : shape.members)
            shape.folded.emplace(goFolded(name), member);
}

Shape &Shapes::named(const std::string &name)
{
    auto found = m_named.find(name);
    // A name first met as a reference gets an empty shape, filled when its definition is read. The
    // deque keeps each shape's address fixed as more are added.
    if (found == m_named.end())
        found = m_named.emplace(name, &m_shapes.emplace_back()).first;
    return *found->second;
}

const Shape *Shapes::read(const Json &written)
{
    // "$name" refers to a named shape; any other value becomes an unnamed shape of its own.
    if (written.is_string() && written.get_ref<const std::string &>().starts_with('$'))
        return &named(written.get_ref<const std::string &>().substr(1));
    Shape &shape = m_shapes.emplace_back();
    fill(shape, written);
    return &shape;
}

void Shapes::fillValue(Shape &shape, std::string_view written)
{
    static const std::map<std::string, Shape::Kind, std::less<>> special{{"file", Shape::Kind::File},
                                                                         {"geo", Shape::Kind::Geo},
                                                                         {"geomap", Shape::Kind::GeoKeys},
                                                                         {"api", Shape::Kind::OwnApi},
                                                                         {"sip003", Shape::Kind::PluginOptions}};
    static const std::map<std::string, ValueKind, std::less<>> kinds{
        {"addr", ValueKind::Address},     {"net", ValueKind::Net},
        {"cidr", ValueKind::Cidr},        {"hostport", ValueKind::HostPort},
        {"port", ValueKind::Port},        {"lport", ValueKind::LocalPort},
        {"dns", ValueKind::Dns},          {"url", ValueKind::Url},
        {"num", ValueKind::Number},       {"bool", ValueKind::Boolean},
        {"text", ValueKind::Text},        {"word", ValueKind::Word},
        {"pin", ValueKind::Pin},          {"ech", ValueKind::Ech},

        {"proxy", ValueKind::NaiveProxy}, {"hostrules", ValueKind::HostRules},
        {"hexpins", ValueKind::HexPins},  {"b64url", ValueKind::Base64Url}};
    // A trailing '^' drops the entry holding a wrong value and '!' refuses it. With neither, the
    // default DropKey stands and only the key goes.
    if (written.ends_with('^') || written.ends_with('!')) {
        shape.onWrong = written.ends_with('^') ? OnWrong::DropEntry : OnWrong::Refuse;
        written.remove_suffix(1);
    }
    if (const auto found = special.find(written); found != special.end()) {
        shape.kind = found->second;
        return;
    }
    // Other kinds are written "kind" or "kind:list", so "word:name" is a Word checked against
    // wordList("name"). An unknown kind throws from at.
    const auto colon = written.find(':');
    shape.kind = Shape::Kind::Value;
    shape.value = kinds.at(std::string(written.substr(0, colon)));
    if (shape.value == ValueKind::Word)
        shape.words = &wordList(written.substr(colon + 1));
}

void Shapes::fill(Shape &shape, const Json &written)
{
    if (written.is_string()) {
        fillValue(shape, written.get_ref<const std::string &>());
        return;
    }
    // An object holding "*" takes any key, each value having the "*" shape. An "=" beside it
    // allows a plain value in the object's place, and its other keys are ignored.
    if (const auto any = written.find("*"); any != written.end()) {
        shape.kind = Shape::Kind::AnyKeys;
        shape.each = read(*any);
        if (const auto plain = written.find("="); plain != written.end())
            shape.plain = read(*plain);
        return;
    }
    shape.kind = Shape::Kind::Object;
    // The markers "=", "&", "?", "^" and "+" set the object's rules, and every other key is a
    // member. Includes are only recorded here and resolved by the constructor.
    for (auto it = written.begin(); it != written.end(); ++it) {
        if (it.key() == "=") {
            shape.plain = read(it.value());
        } else if (it.key() == "&") {
            shape.required = it.value().get<std::vector<std::string>>();
        } else if (it.key() == "?") {
            shape.match = it.value().get<bool>();
        } else if (it.key() == "^") {
            shape.bound = it.value().get<bool>();
        } else if (it.key() != "+") {
            shape.members.emplace(it.key(), read(it.value()));
        } else {
            // Each part is written "$name" and kept without its first character.
            for (const Json &part : it.value())
                m_includes.emplace_back(&shape, part.get<std::string>().substr(1));
        }
    }
}

Shapes &xrayShapes()
{
    // Built on the first call for each engine and kept, so later calls share the same trees.
    static Shapes shapes(shapes::kXray);
    return shapes;
}
Shapes &singBoxShapes()
{
    static Shapes shapes(shapes::kSingBox);
    return shapes;
}

Shapes &mieruShapes()
{
    static Shapes shapes(shapes::kMieru);
    return shapes;
}
Shapes &naiveShapes()
{
    static Shapes shapes(shapes::kNaive);
    return shapes;
}

} // namespace velmorant::EngineConfigFilter
