/*
 * Declares the vless inbound: users of the name, uuid and flow kind, a system proxy flag, and
 * optional TLS, transport and multiplex settings.
 */
#pragma once

#include "core/plugin_port/sing_box/inbound/sing_inbound.h"
#include "core/plugin_port/sing_box/shared/shared_inbound/inbound_users.h"
#include "core/plugin_port/sing_box/shared/shared_inbound/tls_inbound.h"
#include "core/plugin_port/sing_box/shared/sb_transport.h"
#include "core/plugin_port/sing_box/shared/shared_outbound/multiplex_outbound.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velmorant::singbox {

struct VlessInbound : TableInbound<VlessInbound, SingInboundType::vless> {
    using Users = NameUuidFlowUser;
    std::optional<std::string> type;
    std::optional<std::string> tag;
    std::optional<std::vector<Users>> users;
    // Like every other member, absent unless the entry set it.
    std::optional<bool> setSystemProxy;
    std::optional<TlsInbound> tls;
    std::optional<SBTransport> transport;
    // Multiplex uses the outbound record type here, as the trojan inbound does.
    std::optional<MultiplexOutbound> multiplex;
    static const std::vector<Field<VlessInbound>> &table();
};

} // namespace velmorant::singbox
