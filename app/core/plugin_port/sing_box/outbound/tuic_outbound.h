#pragma once

#include "core/plugin_port/sing_box/outbound/sing_outbound.h"
#include "core/plugin_port/sing_box/shared/shared_outbound/tls_outbound.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velmorant::singbox {

// The tuic outbound: "tls" comes first; no dial fields.
struct TuicOutbound : TableOutbound<TuicOutbound, false> {
    std::optional<TlsOutbound> tls;
    std::optional<std::string> type;
    std::optional<std::string> tag;
    std::optional<std::string> server;
    std::optional<std::int64_t> serverPort;
    std::optional<std::string> uuid;
    std::optional<std::string> password;
    std::optional<std::string> congestionControl;
    std::optional<std::string> udpRelayMode;
    std::optional<bool> udpOverStream;
    std::optional<bool> zeroRttHandshake;
    std::optional<std::string> heartbeat;
    std::optional<std::string> network;
    static const std::vector<Field<TuicOutbound>> &table();
};

} // namespace velmorant::singbox
