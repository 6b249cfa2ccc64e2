// One line per JSON key: how a plain record is written to and read from an
// ordered JSON object. Serves the engine configuration records and the
// account records alike; special cases are written by hand around it.
#pragma once

#include "core/json/write.h"
#include "core/utils/shared_optional.h"

#include <nlohmann/json.hpp>

#include <QString>

#include <concepts>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace velmorant::json {

using Json = nlohmann::ordered_json;

// A present value of the wrong JSON type.
class JsonTypeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

std::string typeName(const Json &value);
[[noreturn]] void throwTypeError(const std::string &expected, const Json &value);

// How one value type travels. Readers convert nothing: a value of another JSON
// type throws JsonTypeError. stream() writes the text write() gives for write().
template <class T, class Enable = void>
struct JsonValue;

template <>
struct JsonValue<std::string> {
    static Json write(const std::string &v) { return v; }
    static void stream(Writer &w, const std::string &v) { w.text(v); }
    static std::string read(const Json &j)
    {
        if (!j.is_string())
            throwTypeError("string", j);
        return j.get<std::string>();
    }
};

template <>
struct JsonValue<QString> {
    static Json write(const QString &v) { return v.toStdString(); }
    static void stream(Writer &w, const QString &v) { w.text(v.toStdString()); }
    static QString read(const Json &j) { return QString::fromStdString(JsonValue<std::string>::read(j)); }
};

template <>
struct JsonValue<bool> {
    static Json write(bool v) { return v; }
    static void stream(Writer &w, bool v) { w.boolean(v); }
    static bool read(const Json &j)
    {
        if (!j.is_boolean())
            throwTypeError("boolean", j);
        return j.get<bool>();
    }
};

template <class T>
struct JsonValue<T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>>> {
    static Json write(T v) { return v; }
    static void stream(Writer &w, T v) { w.value(Json(v)); }
    static T read(const Json &j)
    {
        if (!j.is_number_integer())
            throwTypeError("integer", j);
        return j.get<T>();
    }
};

// A real accepts an integer, as JSON readers of dynamic languages do; it is
// written back as a real.
template <>
struct JsonValue<double> {
    static Json write(double v) { return v; }
    static void stream(Writer &w, double v) { w.value(Json(v)); }
    static double read(const Json &j)
    {
        if (!j.is_number())
            throwTypeError("number", j);
        return j.get<double>();
    }
};

template <>
struct JsonValue<Json> {
    static Json write(const Json &v) { return v; }
    static void stream(Writer &w, const Json &v) { w.value(v); }
    static Json read(const Json &j) { return j; }
};

template <class T>
struct JsonValue<std::vector<T>> {
    static Json write(const std::vector<T> &v)
    {
        Json out = Json::array();
        for (const T &item : v)
            out.push_back(JsonValue<T>::write(item));
        return out;
    }
    static void stream(Writer &w, const std::vector<T> &v)
    {
        w.beginArray();
        for (const T &item : v) {
            w.item();
            JsonValue<T>::stream(w, item);
        }
        w.endArray();
    }
    static std::vector<T> read(const Json &j)
        requires requires(const Json &x) { JsonValue<T>::read(x); }
    {
        if (!j.is_array())
            throwTypeError("array", j);
        std::vector<T> out;
        out.reserve(j.size());
        for (const Json &item : j)
            out.push_back(JsonValue<T>::read(item));
        return out;
    }
};

template <class T>
struct JsonValue<std::map<std::string, T>> {
    static Json write(const std::map<std::string, T> &v)
    {
        Json out = Json::object();
        for (const auto &[key, item] : v)
            out[key] = JsonValue<T>::write(item);
        return out;
    }
    static void stream(Writer &w, const std::map<std::string, T> &v)
    {
        w.beginObject();
        for (const auto &[key, item] : v) {
            w.key(key);
            JsonValue<T>::stream(w, item);
        }
        w.endObject();
    }
    static std::map<std::string, T> read(const Json &j)
        requires requires(const Json &x) { JsonValue<T>::read(x); }
    {
        if (!j.is_object())
            throwTypeError("object", j);
        std::map<std::string, T> out;
        for (auto it = j.begin(); it != j.end(); ++it)
            out.emplace(it.key(), JsonValue<T>::read(it.value()));
        return out;
    }
};

// An optional value inside a list or map: JSON null when empty.
template <class T>
struct JsonValue<std::optional<T>> {
    static Json write(const std::optional<T> &v) { return v ? JsonValue<T>::write(*v) : Json(); }
    static void stream(Writer &w, const std::optional<T> &v)
    {
        if (v)
            JsonValue<T>::stream(w, *v);
        else
            w.null();
    }
    static std::optional<T> read(const Json &j)
        requires requires(const Json &x) { JsonValue<T>::read(x); }
    {
        if (j.is_null())
            return std::nullopt;
        return JsonValue<T>::read(j);
    }
};

// Records: anything with a toJson() member; readable when it has a static fromJson.
template <class T>
concept WritableRecord = requires(const T &t) {
    {
        t.toJson()
    } -> std::convertible_to<Json>;
};
// A record that writes its own text (the same as write() of its toJson()).
template <class T>
concept StreamableRecord = requires(const T &t, Writer &w) { t.writeTo(w); };
template <class T>
concept ReadableRecord = requires(const Json &j) {
    {
        T::fromJson(j)
    } -> std::convertible_to<T>;
};

template <class T>
    requires WritableRecord<T>
struct JsonValue<T> {
    static Json write(const T &v) { return v.toJson(); }
    static void stream(Writer &w, const T &v)
    {
        if constexpr (StreamableRecord<T>)
            v.writeTo(w);
        else
            w.value(v.toJson());
    }
    static T read(const Json &j)
        requires ReadableRecord<T>
    {
        return T::fromJson(j);
    }
};

// Shared records (lists or records that two owners see as one object).
template <class T>
struct JsonValue<std::shared_ptr<T>> {
    static Json write(const std::shared_ptr<T> &v) { return v ? JsonValue<T>::write(*v) : Json(); }
    static void stream(Writer &w, const std::shared_ptr<T> &v)
    {
        if (v)
            JsonValue<T>::stream(w, *v);
        else
            w.null();
    }
    static std::shared_ptr<T> read(const Json &j)
        requires requires(const Json &x) { JsonValue<T>::read(x); }
    {
        return std::make_shared<T>(JsonValue<T>::read(j));
    }
};

enum class Presence {
    WhenSet, // the key is written only when the field is set
    Always,  // the key is always written, JSON null when unset
};

template <class Record>
struct Field {
    std::string key;
    Presence presence = Presence::WhenSet;
    std::function<bool(const Record &)> isSet;
    std::function<Json(const Record &)> write;
    std::function<void(const Record &, Writer &)> stream; // the text of write()
    std::function<void(Record &, const Json &)> read;    // empty: the key is not read
};

namespace detail {
// A field held in an optional member of either kind (std::optional, SharedOptional).
template <class T, class Record, class Member>
Field<Record> optionalField(std::string key, Member member, Presence presence)
{
    Field<Record> f;
    f.key = std::move(key);
    f.presence = presence;
    f.isSet = [member](const Record &r) { return (r.*member).has_value(); };
    f.write = [member](const Record &r) { return JsonValue<T>::write(*(r.*member)); };
    f.stream = [member](const Record &r, Writer &w) { JsonValue<T>::stream(w, *(r.*member)); };
    if constexpr (requires(const Json &j) { JsonValue<T>::read(j); }) {
        f.read = [member](Record &r, const Json &j) { r.*member = JsonValue<T>::read(j); };
    }
    return f;
}
} // namespace detail

// A field held in a std::optional member.
template <class Record, class T>
Field<Record> field(std::string key, std::optional<T> Record::*member, Presence presence = Presence::WhenSet)
{
    return detail::optionalField<T, Record>(std::move(key), member, presence);
}

// A field held in a SharedOptional member: as an optional one; a value read
// is the record's own.
template <class Record, class T>
Field<Record> field(std::string key, SharedOptional<T> Record::*member, Presence presence = Presence::WhenSet)
{
    return detail::optionalField<T, Record>(std::move(key), member, presence);
}

// A field held in a plain member: always set, so always written. Reading an
// absent key or a JSON null leaves the member as it was.
template <class Record, class T>
Field<Record> field(std::string key, T Record::*member)
{
    Field<Record> f;
    f.key = std::move(key);
    f.presence = Presence::Always;
    f.isSet = [](const Record &) { return true; };
    f.write = [member](const Record &r) { return JsonValue<T>::write(r.*member); };
    f.stream = [member](const Record &r, Writer &w) { JsonValue<T>::stream(w, r.*member); };
    if constexpr (requires(const Json &j) { JsonValue<T>::read(j); }) {
        f.read = [member](Record &r, const Json &j) { r.*member = JsonValue<T>::read(j); };
    }
    return f;
}

// A key that is written from the record but never read back (a fixed or derived value).
template <class Record>
Field<Record> computed(std::string key, std::function<Json(const Record &)> write, Presence presence = Presence::Always)
{
    Field<Record> f;
    f.key = std::move(key);
    f.presence = presence;
    f.isSet = [](const Record &) { return true; };
    f.stream = [write](const Record &r, Writer &w) { w.value(write(r)); };
    f.write = std::move(write);
    return f;
}

// Room for `more` members in an object. Its map's entries hold a const key, so
// growing it copies every member written so far, whole subtrees included.
inline void makeRoom(Json &object, std::size_t more)
{
    if (!object.is_object())
        return;
    auto &map = object.get_ref<Json::object_t &>();
    map.reserve(map.size() + more);
}

// Writes the table's keys in order into `into` (a key already there keeps its place).
template <class Record>
Json writeFields(const Record &record, const std::vector<Field<Record>> &table, Json into = Json::object())
{
    std::size_t written = 0;
    for (const Field<Record> &f : table)
        written += f.presence == Presence::Always || f.isSet(record) ? 1 : 0;
    if (into.is_null())
        into = Json::object();
    makeRoom(into, written);
    // emplace takes the key by reference: operator[] would copy it twice and
    // write a null first.
    auto &object = into.get_ref<Json::object_t &>();
    for (const Field<Record> &f : table) {
        const bool set = f.isSet(record);
        if (!set && f.presence != Presence::Always)
            continue;
        Json value = set ? f.write(record) : Json(nullptr);
        const auto [at, added] = object.emplace(f.key, std::move(value));
        if (!added)
            at->second = std::move(value); // emplace leaves it whole when the key is there
    }
    return into;
}

// Writes the members writeFields() writes into an empty object, with no tree:
// the caller opens and closes the object.
template <class Record>
void writeMembers(const Record &record, const std::vector<Field<Record>> &table, Writer &w)
{
    for (const Field<Record> &f : table) {
        const bool set = f.isSet(record);
        if (!set && f.presence != Presence::Always)
            continue;
        w.key(f.key);
        if (set)
            f.stream(record, w);
        else
            w.null();
    }
}

// The same, with the value of each written key that `special(key, writer)`
// takes (it returns true) written by it in place of the field's.
template <class Record, class Special>
void writeMembers(const Record &record, const std::vector<Field<Record>> &table, Writer &w, Special &&special)
{
    for (const Field<Record> &f : table) {
        const bool set = f.isSet(record);
        if (!set && f.presence != Presence::Always)
            continue;
        w.key(f.key);
        if (special(f.key, w))
            continue;
        if (set)
            f.stream(record, w);
        else
            w.null();
    }
}

template <class Record>
void writeObject(const Record &record, const std::vector<Field<Record>> &table, Writer &w)
{
    w.beginObject();
    writeMembers(record, table, w);
    w.endObject();
}

namespace detail {
template <class Record>
const Field<Record> *written(const Record &record, const std::vector<Field<Record>> &table, const std::string &key)
{
    for (const Field<Record> &f : table)
        if (f.key == key)
            return f.presence == Presence::Always || f.isSet(record) ? &f : nullptr;
    return nullptr;
}
template <class Record>
void writeMember(const Record &record, const Field<Record> &f, Writer &w)
{
    w.key(f.key);
    if (f.isSet(record))
        f.stream(record, w);
    else
        w.null();
}
} // namespace detail

// The members of writeFields(over, overTable, writeFields(base, baseTable)):
// a key both write keeps the base's place and takes the other's value.
template <class Base, class Over>
void writeMembersOver(const Base &base, const std::vector<Field<Base>> &baseTable, const Over &over,
                      const std::vector<Field<Over>> &overTable, Writer &w)
{
    for (const Field<Base> &f : baseTable) {
        if (f.presence != Presence::Always && !f.isSet(base))
            continue;
        if (const Field<Over> *taken = detail::written(over, overTable, f.key))
            detail::writeMember(over, *taken, w);
        else
            detail::writeMember(base, f, w);
    }
    for (const Field<Over> &g : overTable) {
        if (g.presence != Presence::Always && !g.isSet(over))
            continue;
        if (!detail::written(base, baseTable, g.key))
            detail::writeMember(over, g, w);
    }
}

// Whether writeFields would write no key: nothing set and no key always written.
template <class Record>
bool writesNothing(const Record &record, const std::vector<Field<Record>> &table)
{
    for (const Field<Record> &f : table) {
        if (f.presence == Presence::Always || f.isSet(record))
            return false;
    }
    return true;
}

// Reads the table's keys: an absent key or a JSON null leaves the field unset;
// a value of the wrong type throws JsonTypeError naming the key.
template <class Record>
void readFields(Record &record, const Json &object, const std::vector<Field<Record>> &table)
{
    if (!object.is_object())
        throwTypeError("object", object);
    for (const Field<Record> &f : table) {
        if (!f.read)
            continue;
        auto it = object.find(f.key);
        if (it == object.end() || it->is_null())
            continue;
        try {
            f.read(record, *it);
        } catch (const JsonTypeError &error) {
            throw JsonTypeError("\"" + f.key + "\": " + error.what());
        }
    }
}

} // namespace velmorant::json
