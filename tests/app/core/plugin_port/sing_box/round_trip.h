// Shared by the sing-box model tests: read a JSON text with a record's reader
// and give back what its writer makes of it, compactly.
#pragma once

#include "core/json/field_table.h"

#include <string>

namespace velmorant::singbox::testing {

template <class R>
std::string roundTrip(const std::string &text)
{
    return R::fromJson(json::Json::parse(text)).toJson().dump();
}

// The message of the exception that `f` throws, or "" when it throws nothing.
template <class F>
std::string errorOf(F &&f)
{
    try {
        f();
    } catch (const std::exception &error) {
        return error.what();
    }
    return {};
}

} // namespace velmorant::singbox::testing
