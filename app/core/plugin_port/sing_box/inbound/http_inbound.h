/*
 * Declares the HTTP inbound record. It shares the user type UsernamePasswordUser with the mixed
 * and native inbounds, carries an optional TLS record and keeps TableInbound's default listen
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

struct HttpInbound : TableInbound<HttpInbound, SingInboundType::http> {
    using Users = UsernamePasswordUser;
    std::optional<std::string> type;
    std::optional<std::string> tag;
    std::optional<std::vector<Users>> users;
    std::optional<bool> setSystemProxy;
    std::optional<TlsInbound> tls;
    static const std::vector<Field<HttpInbound>> &table();
};

} // namespace velmorant::singbox
