#pragma once

#include "core/plugin_port/sing_box/outbound/sing_outbound.h"
#include "core/plugin_port/sing_box/shared/shared_outbound/tls_outbound.h"
#include "core/plugin_port/sing_box/shared/sb_transport.h"
#include "core/plugin_port/sing_box/shared/shared_outbound/multiplex_outbound.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velmorant::singbox {

struct VmessOutbound : TableOutbound<VmessOutbound, true, SingV2RayStandardOutbound> {
    std::optional<std::string> type;
    std::optional<std::string> sni;
    std::optional<std::string> path;
    std::optional<std::string> tag;
    std::optional<std::string> server;
    std::optional<std::int64_t> serverPort;
    std::optional<std::string> uuid;
    std::optional<std::string> security;
    std::optional<std::int64_t> alterId;
    std::optional<bool> globalPadding;
    std::optional<bool> authenticatedLength;
    std::optional<std::string> network;
    std::optional<TextOrInteger> packetEncoding;
    std::optional<TlsOutbound> tls;
    std::optional<SBTransport> transport;
    std::optional<MultiplexOutbound> multiplex;
    static const std::vector<Field<VmessOutbound>> &table();
};

} // namespace velmorant::singbox
