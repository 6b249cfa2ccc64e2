#pragma once

#include "core/plugin_port/sing_box/inbound/sing_inbound.h"
#include "core/plugin_port/sing_box/shared/shared_inbound/inbound_users.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velmorant::singbox {

// The local HTTP and SOCKS proxy inbound; "type" and "tag" are always written.
struct MixedInbound : TableInbound<MixedInbound, SingInboundType::mixed> {
    using Users = UsernamePasswordUser;
    std::optional<std::string> type;
    std::optional<std::string> tag;
    std::optional<std::vector<Users>> users;
    std::optional<bool> setSystemProxy;
    static const std::vector<Field<MixedInbound>> &table();
};

} // namespace velmorant::singbox
