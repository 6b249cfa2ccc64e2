/*
 * Declares the redirect inbound, the smallest record here: type and tag only, with listen fields
 * supplied by TableInbound's default.
 */
#pragma once

#include "core/plugin_port/sing_box/inbound/sing_inbound.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velmorant::singbox {

struct RedirectInbound : TableInbound<RedirectInbound, SingInboundType::redirect> {
    std::optional<std::string> type;
    std::optional<std::string> tag;
    static const std::vector<Field<RedirectInbound>> &table();
};

} // namespace velmorant::singbox
