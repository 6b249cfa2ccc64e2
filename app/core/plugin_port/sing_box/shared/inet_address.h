// A value the engine takes either as one text or as a list of texts.
#pragma once

#include "core/json/field_table.h"

#include <optional>
#include <string>
#include <vector>

namespace velmorant::singbox {

enum class InetAddressType { field, array };

std::string toString(InetAddressType type);

struct InetAddress {
    std::optional<InetAddressType> type; // unset: default-constructed
    std::string single;
    std::vector<std::string> list;

    InetAddress() = default;
    InetAddress(std::string text);
    InetAddress(const char *text);
    InetAddress(std::vector<std::string> texts);

    static InetAddress fromJson(const json::Json &value); // throws JsonTypeError for neither form
    json::Json toJson() const; // throws std::logic_error when the form is unset
};

} // namespace velmorant::singbox
