/*
 * Declares the selector outbound: a list of outbound names and a default one, with dial fields
 * read from the same entry by the base.
 */
#pragma once

#include "core/plugin_port/sing_box/outbound/sing_outbound.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velmorant::singbox {

struct SelectorOutbound : TableOutbound<SelectorOutbound, true> {
    std::optional<std::string> type;
    std::optional<std::string> tag;
    std::optional<std::vector<std::string>> outbounds;
    std::optional<std::string> defaultOutbound;
    static const std::vector<Field<SelectorOutbound>> &table();
};

} // namespace velmorant::singbox
