#pragma once

#include "core/plugin_port/sing_box/outbound/sing_outbound.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velmorant::singbox {

struct UrltestOutbound : TableOutbound<UrltestOutbound, true> {
    std::optional<std::string> type;
    std::optional<std::string> tag;
    std::optional<std::vector<std::string>> outbounds;
    std::optional<std::string> url;
    std::optional<std::string> interval;
    std::optional<std::int64_t> tolerance;
    static const std::vector<Field<UrltestOutbound>> &table();
};

} // namespace velmorant::singbox
