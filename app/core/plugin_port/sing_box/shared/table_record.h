// Glue between the sing-box records and the field-table helper: the plain
// records derive from TableRecord and list their keys once in table().
#pragma once

#include "core/json/field_table.h"

#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace velmorant::singbox {

using json::Field;
using json::Json;
using json::Presence;

template <class R>
struct TableRecord {
    Json toJson() const { return json::writeFields(static_cast<const R &>(*this), R::table()); }
    void writeTo(json::Writer &w) const { json::writeObject(static_cast<const R &>(*this), R::table(), w); }
    // Whether toJson() gives an empty object.
    bool writesNothing() const { return json::writesNothing(static_cast<const R &>(*this), R::table()); }
    static R fromJson(const Json &object)
    {
        R record;
        json::readFields(record, object, R::table());
        return record;
    }
};

// The entries of `object` whose keys the table does not name (null values left out).
template <class R>
Json unknownKeys(const Json &object, const std::vector<Field<R>> &table);
// Appends the kept entries after the modelled ones (a key already written wins).
inline void appendUnknown(Json &into, const Json &extra);

// A record that keeps the keys its table does not name and writes them back
// after its own, so that a key this model does not know is never lost.
template <class R>
struct OpenTableRecord {
    Json otherKeys = Json::object();

    Json toJson() const
    {
        Json out = json::writeFields(static_cast<const R &>(*this), R::table());
        appendUnknown(out, otherKeys);
        return out;
    }
    void writeTo(json::Writer &w) const
    {
        const R &self = static_cast<const R &>(*this);
        w.beginObject();
        json::writeMembers(self, R::table(), w);
        for (auto it = otherKeys.begin(); it != otherKeys.end(); ++it) {
            if (json::detail::written(self, R::table(), it.key()))
                continue;
            w.key(it.key());
            w.value(it.value());
        }
        w.endObject();
    }
    // Whether toJson() gives an empty object.
    bool writesNothing() const
    {
        return otherKeys.empty() && json::writesNothing(static_cast<const R &>(*this), R::table());
    }
    static R fromJson(const Json &object)
    {
        R record;
        json::readFields(record, object, R::table());
        record.otherKeys = unknownKeys(object, R::table());
        return record;
    }
};

// A failure of the engine format itself (an entry without its "type").
class SingFormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The index of the entry's "type" among the wire names (compared exactly; a
// "type" that is not a text matches none). An absent or null "type" throws
// SingFormatError: `message` directly followed by the entry's compact JSON.
template <class Names>
std::optional<std::size_t> typeIndex(const Json &entry, const Names &wireNames, const std::string &message)
{
    if (!entry.is_object())
        json::throwTypeError("object", entry);
    const auto type = entry.find("type");
    if (type == entry.end() || type->is_null())
        throw SingFormatError(message + entry.dump());
    for (std::size_t i = 0; i < std::size(wireNames); ++i) {
        if (*type == wireNames[i])
            return i;
    }
    return std::nullopt;
}

template <class R>
Json unknownKeys(const Json &object, const std::vector<Field<R>> &table)
{
    Json extra = Json::object();
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (it->is_null())
            continue;
        bool known = false;
        for (const Field<R> &f : table)
            known = known || f.key == it.key();
        if (!known)
            extra[it.key()] = it.value();
    }
    return extra;
}

inline void appendUnknown(Json &into, const Json &extra)
{
    for (auto it = extra.begin(); it != extra.end(); ++it) {
        if (!into.contains(it.key()))
            into[it.key()] = it.value();
    }
}

} // namespace velmorant::singbox
