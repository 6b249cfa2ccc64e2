/*
 * Declares the direct outbound record, which has no dial fields, so only its five table keys are
 * read or written.
 */
#pragma once

#include "core/plugin_port/sing_box/outbound/sing_outbound.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velmorant::singbox {

struct DirectOutbound : TableOutbound<DirectOutbound, false> {
    std::optional<std::string> type;
    std::optional<std::string> tag;
    std::optional<std::string> overrideAddress;
    std::optional<std::int64_t> overridePort;
    std::optional<std::int64_t> proxyProtocol;
    static const std::vector<Field<DirectOutbound>> &table();
};

} // namespace velmorant::singbox
