// Enumerations that travel by their wire texts, which may differ from the
// value names. Specialise WireNames<E> with a `values` array of value/text
// pairs; give it a `fallback` value to make the type readable from JSON.
#pragma once

#include "core/json/field_table.h"

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>

namespace velmorant::json {

template <class E>
struct WireNames;

template <class E>
concept WireEnum = std::is_enum_v<E> && requires { WireNames<E>::values; };

template <WireEnum E>
std::string wireText(E value)
{
    for (const auto &[v, text] : WireNames<E>::values) {
        if (v == value)
            return std::string(text);
    }
    throw std::logic_error("enumeration value without a wire text");
}

// Exact, case-sensitive match of a wire text; anything else, absent included,
// gives the fallback.
template <WireEnum E>
E fromWireText(const std::optional<std::string> &text, E fallback)
{
    if (!text)
        return fallback;
    for (const auto &[v, wire] : WireNames<E>::values) {
        if (wire == *text)
            return v;
    }
    return fallback;
}

template <WireEnum E>
struct JsonValue<E> {
    static Json write(E v) { return wireText(v); }
    static void stream(Writer &w, E v) { w.text(wireText(v)); }
    static E read(const Json &j)
        requires requires { WireNames<E>::fallback; }
    {
        return fromWireText<E>(JsonValue<std::string>::read(j), WireNames<E>::fallback);
    }
};

} // namespace velmorant::json
