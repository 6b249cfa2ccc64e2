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

struct TrojanOutbound : TableOutbound<TrojanOutbound, true, SingV2RayStandardOutbound> {
    std::optional<std::string> type;
    std::optional<std::string> tag;
    std::optional<std::string> server;
    std::optional<std::int64_t> serverPort;
    std::optional<std::string> password;
    std::optional<std::string> network;
    std::optional<TlsOutbound> tls;
    std::optional<SBTransport> transport;
    std::optional<MultiplexOutbound> multiplex;
    static const std::vector<Field<TrojanOutbound>> &table();
};

} // namespace velmorant::singbox
