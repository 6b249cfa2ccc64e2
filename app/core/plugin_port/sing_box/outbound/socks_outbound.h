#pragma once

#include "core/plugin_port/sing_box/outbound/sing_outbound.h"
#include "core/plugin_port/sing_box/shared/udp_over_tcp.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velmorant::singbox {

struct SocksOutbound : TableOutbound<SocksOutbound, true> {
    std::optional<std::string> type;
    std::optional<std::string> tag;
    std::optional<std::string> server;
    std::optional<std::int64_t> serverPort;
    std::optional<std::string> version;
    std::optional<std::string> username;
    std::optional<std::string> password;
    std::optional<std::string> network;
    std::optional<UdpOverTcp> udpOverTcp;
    static const std::vector<Field<SocksOutbound>> &table();
};

} // namespace velmorant::singbox
