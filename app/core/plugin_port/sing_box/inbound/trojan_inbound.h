/*
 * Declares the trojan inbound: users given as username and password pairs, a default fallback
 * server, a per-ALPN fallback, and optional TLS, transport and multiplex settings reused from the
 * shared records.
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

struct TrojanInbound : TableInbound<TrojanInbound, SingInboundType::trojan> {
    using Users = UsernamePasswordUser;
    // A fallback destination as a host and a port, each optional, read and written through its own
    // table like the outer struct.
    struct Fallback : TableRecord<Fallback> {
        std::optional<std::string> server;
        std::optional<std::int64_t> serverPort;
        static const std::vector<Field<Fallback>> &table();
    };
    // Only the fallback for "http/1.1" is kept; written as {} without it.
    struct FallbackForAlpn {
        std::optional<Fallback> http11;
        static FallbackForAlpn fromJson(const Json &object);
        Json toJson() const;
    };
    std::optional<std::string> type;
    std::optional<std::string> tag;
    // An unset optional and an empty list are distinct states here.
    std::optional<std::vector<Users>> users;
    std::optional<Fallback> fallback;
    std::optional<FallbackForAlpn> fallbackForAlpn;
    std::optional<TlsInbound> tls;
    std::optional<SBTransport> transport;
    // The multiplex settings reuse the outbound multiplex record type.
    std::optional<MultiplexOutbound> multiplex;
    static const std::vector<Field<TrojanInbound>> &table();
};

} // namespace velmorant::singbox
