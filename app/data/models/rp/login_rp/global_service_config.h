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

struct GlobalV2rayServiceConfig {
    std::optional<std::string> id;
    std::optional<std::vector<GlobalV2rayRouting>> globalRouting;

    static GlobalV2rayServiceConfig fromJson(const json::Json &map);
    json::Json toJson() const;
};

struct GlobalSingBoxServiceConfig {
    std::optional<std::string> id;
    std::optional<std::vector<GlobalSingRouting>> globalRouting;

    static GlobalSingBoxServiceConfig fromJson(const json::Json &map);
    json::Json toJson() const;
};

// A rule-set tag becomes part of a file path the engine opens with
// administrator rights: only letters, digits, ".", "_" and "-" are taken.
bool isSafeRuleSetTag(const std::string &tag);

} // namespace velmorant
