#pragma once

#include "core/plugin_port/sing_box/outbound/sing_outbound.h"
#include "core/plugin_port/sing_box/shared/tcp_brutal.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velmorant::singbox {

// The client-side multiplex object (also nested by the vless, trojan and shadowsocks inbounds),
// and an outbound of type "multiplex" itself, written without "type" and "tag".
struct MultiplexOutbound : TableOutbound<MultiplexOutbound, false> {
    std::optional<bool> enabled;
    std::optional<bool> padding;
    std::optional<TcpBrutal> brutal;
    std::optional<std::string> protocol;
    std::optional<std::int64_t> maxConnections;
    std::optional<std::int64_t> minStreams;
    std::optional<std::int64_t> maxStreams;
    static const std::vector<Field<MultiplexOutbound>> &table();
};

} // namespace velmorant::singbox
