#pragma once

#include "core/plugin_port/sing_box/inbound/sing_inbound.h"
#include "core/plugin_port/sing_box/shared/tcp_brutal.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velmorant::singbox {

// The inbound of kind "multiplex": no "type", no "tag", no listen fields.
struct MultiplexInbound : TableInbound<MultiplexInbound, SingInboundType::multiplex, false> {
    std::optional<bool> enabled;
    std::optional<bool> padding;
    std::optional<TcpBrutal> brutal;
    static const std::vector<Field<MultiplexInbound>> &table();
};

} // namespace velmorant::singbox
