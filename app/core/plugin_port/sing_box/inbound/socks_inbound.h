/*
 * Declares the SOCKS inbound record. Its users are typed NamePasswordUser, like the shadowsocks
 * inbound's, and its listen fields come from TableInbound's default.
 */
#pragma once

#include "core/plugin_port/sing_box/inbound/sing_inbound.h"
#include "core/plugin_port/sing_box/shared/shared_inbound/inbound_users.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velmorant::singbox {

struct SocksInbound : TableInbound<SocksInbound, SingInboundType::socks> {
    using Users = NamePasswordUser;
    std::optional<std::string> type;
    std::optional<std::string> tag;
    std::optional<std::vector<Users>> users;
    static const std::vector<Field<SocksInbound>> &table();
};

} // namespace velmorant::singbox
