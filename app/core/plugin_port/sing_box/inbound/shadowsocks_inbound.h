/*
 * Declares the shadowsocks inbound with a top-level method and password, a NamePasswordUser list,
 * relay destinations and a multiplex setting. That setting is typed MultiplexOutbound, not the
 * inbound multiplex record that sing_inbound.cpp includes.
 */
#pragma once

#include "core/plugin_port/sing_box/inbound/sing_inbound.h"
#include "core/plugin_port/sing_box/shared/shared_inbound/inbound_users.h"
#include "core/plugin_port/sing_box/shared/shared_outbound/multiplex_outbound.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velmorant::singbox {

// A relay destination.
struct Destinations : TableRecord<Destinations> {
    std::optional<std::string> name;
    std::optional<std::string> server;
    // An integer kept apart from server, so a destination's host and port are two separate keys.
    std::optional<std::int64_t> serverPort;
    std::optional<std::string> password;
    static const std::vector<Field<Destinations>> &table();
};

struct ShadowsocksInbound : TableInbound<ShadowsocksInbound, SingInboundType::shadowsocks> {
    using Users = NamePasswordUser;
    std::optional<std::string> type;
    std::optional<std::string> tag;
    std::optional<std::string> method;
    std::optional<std::string> password;
    std::optional<std::vector<Users>> users;
    std::optional<std::vector<Destinations>> destinations;
    std::optional<MultiplexOutbound> multiplex;
    static const std::vector<Field<ShadowsocksInbound>> &table();
};

} // namespace velmorant::singbox
