/*
 * Declares the shadowsocks outbound: server, port, method and password, an optional plugin with
 * its options text, and network. It also carries UDP-over-TCP and multiplex settings, plus dial
 * fields read from the same entry.
 */
#pragma once

#include "core/plugin_port/sing_box/outbound/sing_outbound.h"
#include "core/plugin_port/sing_box/shared/shared_outbound/multiplex_outbound.h"
#include "core/plugin_port/sing_box/shared/udp_over_tcp.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velmorant::singbox {

struct ShadowsocksOutbound : TableOutbound<ShadowsocksOutbound, true> {
    std::optional<std::string> type;
    std::optional<std::string> tag;
    std::optional<std::string> server;
    std::optional<std::int64_t> serverPort;
    std::optional<std::string> method;
    std::optional<std::string> password;
    std::optional<std::string> plugin;
    std::optional<std::string> pluginOpts;
    std::optional<std::string> network;
    std::optional<UdpOverTcp> udpOverTcp;
    std::optional<MultiplexOutbound> multiplex;
    static const std::vector<Field<ShadowsocksOutbound>> &table();
};

} // namespace velmorant::singbox
