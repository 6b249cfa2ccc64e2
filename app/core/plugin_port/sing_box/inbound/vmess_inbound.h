/*
 * Declares the vmess inbound, which nests its own user record of name, uuid and alter id, and
 * carries a system proxy flag and optional TLS.
 */
#pragma once

#include "core/plugin_port/sing_box/inbound/sing_inbound.h"
#include "core/plugin_port/sing_box/shared/shared_inbound/tls_inbound.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velmorant::singbox {

struct VmessInbound : TableInbound<VmessInbound, SingInboundType::vmess> {
    struct Users : TableRecord<Users> {
        std::optional<std::string> name;
        std::optional<std::string> uuid;
        std::optional<std::int64_t> alterId;
        static const std::vector<Field<Users>> &table();
    };
    std::optional<std::string> type;
    std::optional<std::string> tag;
    std::optional<std::vector<Users>> users;
    std::optional<bool> setSystemProxy;
    // Unlike the vless and trojan inbounds, no transport or multiplex member is kept.
    std::optional<TlsInbound> tls;
    static const std::vector<Field<VmessInbound>> &table();
};

} // namespace velmorant::singbox
