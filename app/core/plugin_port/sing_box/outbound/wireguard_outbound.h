#pragma once

#include "core/plugin_port/sing_box/outbound/sing_outbound.h"
#include "core/plugin_port/sing_box/shared/inet_address.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velmorant::singbox {

// One wireguard peer.
struct Peers : TableRecord<Peers> {
    std::optional<std::string> server;
    std::optional<std::int64_t> serverPort;
    std::optional<std::string> publicKey;
    std::optional<std::string> preSharedKey;
    std::optional<std::vector<std::string>> allowedIps;
    std::optional<std::vector<std::int64_t>> reserved;
    static const std::vector<Field<Peers>> &table();
};

struct WireguardOutbound : TableOutbound<WireguardOutbound, true> {
    std::optional<std::string> type;
    std::optional<std::string> tag;
    std::optional<std::string> server;
    std::optional<std::int64_t> serverPort;
    std::optional<bool> systemInterface;
    std::optional<std::string> interfaceName;
    std::optional<InetAddress> localAddress;
    std::optional<std::string> privateKey;
    std::optional<std::vector<Peers>> peers;
    std::optional<std::string> peerPublicKey;
    std::optional<std::string> preSharedKey;
    std::optional<std::vector<std::int64_t>> reserved;
    std::optional<std::int64_t> workers;
    std::optional<std::int64_t> mtu;
    std::optional<std::string> network;
    static const std::vector<Field<WireguardOutbound>> &table();
};

} // namespace velmorant::singbox
