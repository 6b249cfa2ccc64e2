#pragma once

#include "core/plugin_port/sing_box/outbound/sing_outbound.h"
#include "core/plugin_port/sing_box/shared/shared_outbound/tls_outbound.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velmorant::singbox {

// The "hysteria" and "hysteria2" outbounds. "obfs" is a text for the first and an object for the
// second, which also authenticates with "password".
struct HysteriaOutbound : TableOutbound<HysteriaOutbound, true> {
    std::optional<std::string> type;
    std::optional<std::string> tag;
    std::optional<std::string> server;
    std::optional<TextOrInteger> serverPort;
    std::optional<std::string> up;
    std::optional<std::int64_t> upMbps;
    std::optional<std::string> down;
    std::optional<std::int64_t> downMbps;
    std::optional<TextOrObject> obfs;
    std::optional<std::string> auth;
    std::optional<std::string> authStr;
    std::optional<std::string> password;
    std::optional<std::int64_t> recvWindowConn;
    std::optional<std::int64_t> recvWindow;
    std::optional<bool> disableMtuDiscovery;
    std::optional<std::string> network;
    std::optional<TlsOutbound> tls;
    static const std::vector<Field<HysteriaOutbound>> &table();
};

} // namespace velmorant::singbox
