// JSON text to an ordered JSON value, the same value and the same errors as
// Json::parse, without its cost of growing objects: the ordered map's entries
// hold a const key, so each time an object grows the library copies (not
// moves) every member read so far, whole subtrees included. Here an object's
// members are gathered first and put into a map of the right size.
#pragma once

#include <nlohmann/json.hpp>

#include <string_view>

namespace velmorant::json {

using Json = nlohmann::ordered_json;

// Throws nlohmann's parse_error (or out_of_range for a number too large) as
// Json::parse does.
Json parse(std::string_view text);

// None (a discarded value) for text that is not JSON, as Json::parse(text, nullptr, false).
Json parseOrDiscarded(std::string_view text);

} // namespace velmorant::json
