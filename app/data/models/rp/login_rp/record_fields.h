// Field-table lines shared by the account and server-list records.
#pragma once

#include "core/json/field_table.h"

#include <optional>

namespace velmorant::records {

using json::Field;
using json::Json;
using json::Presence;

// A JSON object held as received (translations, provider maps), so that it is
// written back with its keys in their order.
template <class Record>
Field<Record> objectField(std::string key, std::optional<Json> Record::*member, Presence presence = Presence::Always)
{
    Field<Record> f = json::field(std::move(key), member, presence);
    f.read = [member](Record &r, const Json &j) {
        if (!j.is_object())
            json::throwTypeError("object", j);
        r.*member = j;
    };
    return f;
}

template <class Record>
Field<Record> arrayField(std::string key, std::optional<Json> Record::*member, Presence presence = Presence::Always)
{
    Field<Record> f = json::field(std::move(key), member, presence);
    f.read = [member](Record &r, const Json &j) {
        if (!j.is_array())
            json::throwTypeError("array", j);
        r.*member = j;
    };
    return f;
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

template <class Record>
Field<Record> text(std::string key, std::optional<std::string> Record::*member, Presence presence = Presence::Always)
{
    return json::field(std::move(key), member, presence);
}

} // namespace velmorant::records
