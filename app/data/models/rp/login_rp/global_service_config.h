// The dashboard's global routings, one list for Xray and one for sing-box; a
// server's rule id picks one of them.
#pragma once

#include "core/json/field_table.h"

#include <optional>
#include <string>
#include <vector>

namespace velmorant {

struct GlobalV2rayRouting {
    std::optional<std::string> id;
    std::optional<std::string> routing; // the Xray routing object as JSON text

    static GlobalV2rayRouting fromJson(const json::Json &map);
    json::Json toJson() const;
};

// The route's local rule sets are pointed at the engine folder when read.
struct GlobalSingRouting {
    std::optional<std::string> id;
    std::optional<std::string> route; // the sing-box route object as JSON text

    static GlobalSingRouting fromJson(const json::Json &map);
    json::Json toJson() const;
};

// A global service configuration: its id and its routings.
template <class Entry>
struct GlobalServiceConfig {
    std::optional<std::string> id;
    std::optional<std::vector<Entry>> globalRouting;

    // Fails on a "global_routing" that is not a list of objects; entries fail one by one.
    static GlobalServiceConfig fromJson(const json::Json &map);
    json::Json toJson() const;
};

using GlobalV2rayServiceConfig = GlobalServiceConfig<GlobalV2rayRouting>;
using GlobalSingBoxServiceConfig = GlobalServiceConfig<GlobalSingRouting>;

extern template struct GlobalServiceConfig<GlobalV2rayRouting>;
extern template struct GlobalServiceConfig<GlobalSingRouting>;

// A rule-set tag becomes part of a file path the engine opens with
// administrator rights: only letters, digits, ".", "_" and "-" are taken.
bool isSafeRuleSetTag(const std::string &tag);

} // namespace velmorant
