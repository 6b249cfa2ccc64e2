/*
 * Declares the shadowtls outbound: server, port, an integer protocol version, a password and TLS
 * settings. Dial fields are read from the same object by the base template.
 */
#pragma once

#include "core/plugin_port/sing_box/outbound/sing_outbound.h"
#include "core/plugin_port/sing_box/shared/shared_outbound/tls_outbound.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velmorant::singbox {

struct ShadowtlsOutbound : TableOutbound<ShadowtlsOutbound, true> {
    std::optional<std::string> type;
    std::optional<std::string> tag;
    std::optional<std::string> server;
    std::optional<std::int64_t> serverPort;
    std::optional<std::int64_t> version;
    std::optional<std::string> password;
    std::optional<TlsOutbound> tls;
    static const std::vector<Field<ShadowtlsOutbound>> &table();
};

} // namespace velmorant::singbox
