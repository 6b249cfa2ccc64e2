/*
 * Declares the tproxy inbound record: type, tag and network, each optional, read and written
 * through the key table defined alongside it.
 */
#pragma once

#include "core/plugin_port/sing_box/inbound/sing_inbound.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velmorant::singbox {

struct TproxyInbound : TableInbound<TproxyInbound, SingInboundType::tproxy> {
    std::optional<std::string> type;
    std::optional<std::string> tag;
    std::optional<std::string> network;
    static const std::vector<Field<TproxyInbound>> &table();
};

} // namespace velmorant::singbox
