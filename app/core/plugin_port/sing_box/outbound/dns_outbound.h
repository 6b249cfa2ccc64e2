/*
 * Declares the dns outbound, a record of just type and tag; no dial fields are read from or
 * written to its entry.
 */
#pragma once

#include "core/plugin_port/sing_box/outbound/sing_outbound.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velmorant::singbox {

struct DnsOutbound : TableOutbound<DnsOutbound, false> {
    std::optional<std::string> type;
    std::optional<std::string> tag;
    static const std::vector<Field<DnsOutbound>> &table();
};

} // namespace velmorant::singbox
