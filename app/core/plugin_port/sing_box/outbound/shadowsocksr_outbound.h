/*
 * Declares the shadowsocksr outbound: server, port, method and password, obfs and protocol with
 * their parameter strings, and network. Dial fields come from the base.
 */
#pragma once

#include "core/plugin_port/sing_box/outbound/sing_outbound.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velmorant::singbox {

struct ShadowsocksrOutbound : TableOutbound<ShadowsocksrOutbound, true> {
    std::optional<std::string> type;
    std::optional<std::string> tag;
    std::optional<std::string> server;
    std::optional<std::int64_t> serverPort;
    std::optional<std::string> method;
    std::optional<std::string> password;
    std::optional<std::string> obfs;
    std::optional<std::string> obfsParam;
    std::optional<std::string> protocol;
    std::optional<std::string> protocolParam;
    std::optional<std::string> network;
    static const std::vector<Field<ShadowsocksrOutbound>> &table();
};

} // namespace velmorant::singbox
