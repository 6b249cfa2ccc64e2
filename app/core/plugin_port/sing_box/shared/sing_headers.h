// The "headers" object of a transport: header names to header values, in the
// engine's own form (a JSON object of texts), so that what is written reads back.
#pragma once

#include "core/json/field_table.h"

#include <optional>

namespace velmorant::singbox {

struct SingHeaders {
    std::optional<json::Json> headers; // a JSON object whose values are texts, in the order given

    // An object is the map itself; a bare text stands for {"path": text}; anything else leaves it unset.
    static SingHeaders fromJson(const json::Json &value);
    json::Json toJson() const; // the map (an empty object when unset)
};

} // namespace velmorant::singbox
