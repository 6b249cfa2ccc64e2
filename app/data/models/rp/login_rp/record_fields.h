// Field-table lines shared by the account and server-list records.
#pragma once

#include "core/json/field_table.h"
#include "core/utils/app_print.h"

#include <exception>
#include <optional>

namespace velmorant::records {

using json::Field;
using json::Json;
using json::Presence;

// The key is there with a value other than null.
inline bool holdsValue(const Json &object, const char *key)
{
    const auto found = object.find(key);
    return found != object.end() && !found->is_null();
}

// A part of a record that could not be read, in the debug output.
inline void debugFailure(const std::exception &error)
{
    appPrint(logConnection(), QStringLiteral("vesk ") + QString::fromUtf8(error.what()));
}

// A JSON value of one kind held as received (translations, provider maps,
// tags), so that it is written back as it came, keys in their order.
template <class Record>
Field<Record> kindField(std::string key, std::optional<Json> Record::*member, bool (Json::*isKind)() const noexcept,
                        const char *kind, Presence presence)
{
    Field<Record> f = json::field(std::move(key), member, presence);
    f.read = [member, isKind, kind](Record &r, const Json &j) {
        if (!(j.*isKind)())
            json::throwTypeError(kind, j);
        r.*member = j;
    };
    return f;
}

template <class Record>
Field<Record> objectField(std::string key, std::optional<Json> Record::*member, Presence presence = Presence::Always)
{
    return kindField(std::move(key), member, &Json::is_object, "object", presence);
}

template <class Record>
Field<Record> arrayField(std::string key, std::optional<Json> Record::*member, Presence presence = Presence::Always)
{
    return kindField(std::move(key), member, &Json::is_array, "array", presence);
}

// A switch the service sends as a boolean or as an integer (1 on, any other off).
template <class Record>
Field<Record> flagField(std::string key, std::optional<bool> Record::*member, Presence presence = Presence::Always)
{
    Field<Record> f = json::field(std::move(key), member, presence);
    f.read = [member](Record &r, const Json &j) {
        if (j.is_number_integer())
            r.*member = j.get<long long>() == 1;
        else
            r.*member = json::JsonValue<bool>::read(j);
    };
    return f;
}

// The value under one key of an object: absent or null gives none; a value of
// another type throws JsonTypeError naming the key.
template <class T>
std::optional<T> readOne(const Json &object, const char *key)
{
    const auto found = object.find(key);
    if (found == object.end() || found->is_null())
        return std::nullopt;
    try {
        return json::JsonValue<T>::read(*found);
    } catch (const json::JsonTypeError &error) {
        throw json::JsonTypeError("\"" + std::string(key) + "\": " + error.what());
    }
}

template <class Record>
Field<Record> text(std::string key, std::optional<std::string> Record::*member, Presence presence = Presence::Always)
{
    return json::field(std::move(key), member, presence);
}

} // namespace velmorant::records
