#pragma once

#include "core/plugin_port/sing_box/inbound/sing_inbound.h"
#include "core/plugin_port/sing_box/shared/shared_inbound/inbound_users.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velmorant::singbox {

struct ShadowtlsInbound : TableInbound<ShadowtlsInbound, SingInboundType::shadowtls> {
    using Users = NameUuidFlowUser;
    // The handshake server (not the reality one).
    struct Handshake : TableRecord<Handshake> {
        std::optional<std::string> server;
        std::optional<std::int64_t> serverPort;
        static const std::vector<Field<Handshake>> &table();
    };
    // Handshake servers by server name, in the order given. Written back in the
    // engine's form, the names with their servers.
    struct HandshakeForServerName {
        std::vector<std::pair<std::string, Handshake>> servers;
        static HandshakeForServerName fromJson(const Json &object);
        Json toJson() const;
    };
    std::optional<std::string> type;
    std::optional<std::string> tag;
    std::optional<std::int64_t> version;
    std::optional<std::string> password;
    std::optional<std::vector<Users>> users;
    std::optional<Handshake> handshake;
    std::optional<HandshakeForServerName> handshakeForServerName;
    std::optional<bool> strictMode;
    static const std::vector<Field<ShadowtlsInbound>> &table();
};

} // namespace velmorant::singbox
