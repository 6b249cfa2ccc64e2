// The door's checks of a document's form, shared with the filter's entries:
// sections an engine reads only as lists. The makers of the start texts
// (declared in engine_config_filter.h) are in door.cpp.
#pragma once

#include "core/json/field_table.h"

#include <span>

namespace velmorant::EngineConfigFilter {

// Sections the engines read only as lists: the Go reader fails on anything
// else, and the gate would read an object there as one entry of the list.
struct ListAt {
    const char *section; // empty: the top level
    const char *key;
};
inline constexpr ListAt kXrayLists[] = {
    {"", "inbounds"}, {"", "outbounds"}, {"routing", "rules"}, {"routing", "balancers"}, {"dns", "servers"}};
inline constexpr ListAt kSingBoxLists[] = {{"", "inbounds"},   {"", "outbounds"},     {"", "endpoints"},
                                           {"route", "rules"}, {"route", "rule_set"}, {"dns", "servers"},
                                           {"dns", "rules"},   {"ntp", "servers"}};
inline constexpr ListAt kMieruLists[] = {{"", "profiles"}};
inline constexpr ListAt kXrayRoutingLists[] = {{"", "rules"}, {"", "balancers"}};
inline constexpr ListAt kSingBoxRouteLists[] = {{"", "rules"}, {"", "rule_set"}};

// Throws RefusedConfiguration for a document that is not an object, or one
// whose listed section is given in another form than a list (or null).
void requireLists(const char *engine, const json::Json &document, std::span<const ListAt> lists);
// A list from the service (outbounds) in another form is refused, as in a whole configuration.
void requireList(const char *engine, const json::Json &list, const char *key);

} // namespace velmorant::EngineConfigFilter
