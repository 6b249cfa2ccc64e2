/*
 * Declares the hysteria inbound record with a Users record nested inside it. Speeds appear twice,
 * as text (up, down) and as integers (upMbps, downMbps), each under its own key.
 */
#pragma once

#include "core/plugin_port/sing_box/inbound/sing_inbound.h"
#include "core/plugin_port/sing_box/shared/shared_inbound/tls_inbound.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velmorant::singbox {

struct HysteriaInbound : TableInbound<HysteriaInbound, SingInboundType::hysteria> {
    // Nested here instead of being taken from inbound_users.h, which is where the other inbounds
    // get their user types.
    struct Users : TableRecord<Users> {
        std::optional<std::string> name;
        std::optional<std::string> auth;
        std::optional<std::string> authStr;
        static const std::vector<Field<Users>> &table();
    };
    std::optional<std::string> type;
    std::optional<std::string> tag;
    std::optional<std::string> up;
    std::optional<std::int64_t> upMbps;
    std::optional<std::string> down;
    std::optional<std::int64_t> downMbps;
    std::optional<std::string> obfs;
    std::optional<std::vector<Users>> users;
    // The receive-window and connection limits are plain integers with no unit type.
    std::optional<std::int64_t> recvWindowConn;
    std::optional<std::int64_t> recvWindowClient;
    std::optional<std::int64_t> maxConnClient;
    std::optional<bool> disableMtuDiscovery;
    std::optional<TlsInbound> tls;
    static const std::vector<Field<HysteriaInbound>> &table();
};

} // namespace velmorant::singbox
