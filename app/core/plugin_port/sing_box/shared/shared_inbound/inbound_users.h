// The user records that several server-side inbounds share; each inbound
// names its own as `Users`.
#pragma once

#include "core/plugin_port/sing_box/shared/table_record.h"

#include <optional>
#include <string>
#include <vector>

namespace velmorant::singbox {

// mixed, http, native and trojan
struct UsernamePasswordUser : TableRecord<UsernamePasswordUser> {
    std::optional<std::string> username;
    std::optional<std::string> password;
    static const std::vector<Field<UsernamePasswordUser>> &table();
};

// socks and shadowsocks
struct NamePasswordUser : TableRecord<NamePasswordUser> {
    std::optional<std::string> name;
    std::optional<std::string> password;
    static const std::vector<Field<NamePasswordUser>> &table();
};

// vless and shadowtls
struct NameUuidFlowUser : TableRecord<NameUuidFlowUser> {
    std::optional<std::string> name;
    std::optional<std::string> uuid;
    std::optional<std::string> flow;
    static const std::vector<Field<NameUuidFlowUser>> &table();
};

} // namespace velmorant::singbox
