#pragma once

#include "core/plugin_port/sing_box/inbound/sing_inbound.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velmorant::singbox {

struct SocksInbound : TableInbound<SocksInbound, SingInboundType::socks> {
    struct Users : TableRecord<Users> {
        std::optional<std::string> name;
        std::optional<std::string> password;
        static const std::vector<Field<Users>> &table();
    };
    std::optional<std::string> type;
    std::optional<std::string> tag;
    std::optional<std::vector<Users>> users;
    static const std::vector<Field<SocksInbound>> &table();
};

} // namespace velmorant::singbox
