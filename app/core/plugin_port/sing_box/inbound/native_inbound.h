/*
 * Declares the naive-protocol inbound record, which SingInbound::fromJson reaches through the wire
 * name native. It adds network, users and tls to type and tag, and keeps TableInbound's listen
 * fields.
 */
#pragma once

#include "core/plugin_port/sing_box/inbound/sing_inbound.h"
#include "core/plugin_port/sing_box/shared/shared_inbound/inbound_users.h"
#include "core/plugin_port/sing_box/shared/shared_inbound/tls_inbound.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velmorant::singbox {

// The naive protocol server (its wire name is "native").
struct NativeInbound : TableInbound<NativeInbound, SingInboundType::native> {
    using Users = UsernamePasswordUser;
    std::optional<std::string> type;
    std::optional<std::string> tag;
    std::optional<std::string> network;
    std::optional<std::vector<Users>> users;
    std::optional<TlsInbound> tls;
    static const std::vector<Field<NativeInbound>> &table();
};

} // namespace velmorant::singbox
