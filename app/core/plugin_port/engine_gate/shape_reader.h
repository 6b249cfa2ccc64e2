// The shapes of shapes.h read into trees the gate (gate.h) walks: for each
// object the keys it may hold and the shape of each value.
#pragma once

#include "core/json/field_table.h"
#include "core/plugin_port/engine_gate/value_kinds.h"

#include <deque>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmorant::EngineConfigFilter {

// What a value of the wrong kind costs.
enum class OnWrong { DropKey, DropEntry, Refuse };

// What one kind of value may hold.
struct Shape {
    enum class Kind { Value, Object, AnyKeys, File, Geo, GeoKeys, OwnApi, PluginOptions };
    Kind kind = Kind::Value;
    ValueKind value = ValueKind::Text;
    const Words *words = nullptr; // of a Word
    OnWrong onWrong = OnWrong::DropKey;
    std::map<std::string, const Shape *, std::less<>> members; // of an Object
    std::vector<std::string> required;                         // keys an Object cannot go without
    bool match = false;                                        // an Object kept whole or not at all
    bool bound = false; // an Object in a list whose item that goes takes the entry holding the list
    // The members by the name Go's reader takes them for (goFolded).
    std::map<std::string, const Shape *, std::less<>> folded;
    const Shape *plain = nullptr;                              // a plain value in an Object's place
    const Shape *each = nullptr;                               // the values of AnyKeys
};

inline bool fits(const json::Json &value, const Shape &shape)
{
    return fits(value, shape.value, shape.words);
}

// The word lists of the shapes: what root may run, and the other words.
const Words &wordList(std::string_view name);

// The shapes of one engine, read once from their text.
class Shapes {
public:
    explicit Shapes(const char *text);
    const Shape &operator[](const std::string &name) { return named(name); }

private:
    Shape &named(const std::string &name);
    const Shape *read(const json::Json &written);
    static void fillValue(Shape &shape, std::string_view written);
    void fill(Shape &shape, const json::Json &written);

    std::deque<Shape> m_shapes;
    std::map<std::string, Shape *, std::less<>> m_named;
    std::vector<std::pair<Shape *, std::string>> m_includes;
};

Shapes &xrayShapes();
Shapes &singBoxShapes();
Shapes &mieruShapes();
Shapes &naiveShapes();

} // namespace velmorant::EngineConfigFilter
