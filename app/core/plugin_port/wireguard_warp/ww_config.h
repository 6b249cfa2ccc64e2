// The record of a WireGuard-based server.
#pragma once

#include "core/json/field_table.h"

#include <optional>
#include <string>
#include <vector>

namespace velmorant {

struct WWConfig {
    std::optional<std::string> endpoint;
    std::optional<std::string> port; // a port given as a number is kept as its decimal text
    std::optional<bool> gool;
    std::optional<bool> psiphon;
    std::optional<bool> lan;
    std::optional<std::string> country;
    std::optional<std::string> licence; // carried unchanged, never shown

    static WWConfig fromJson(const json::Json &object);
    json::Json toJson() const; // every key, unset ones as null
};

} // namespace velmorant
