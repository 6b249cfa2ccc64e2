/*
 * Declares the http outbound: server, port, username, password, sni, path, headers and TLS, with
 * dial fields read from the same object. Its TableOutbound base is given SingV2RayStandardOutbound
 * as the class to derive from, so it is a subtype of that class.
 */
#pragma once

#include "core/plugin_port/sing_box/outbound/sing_outbound.h"
#include "core/plugin_port/sing_box/shared/shared_outbound/tls_outbound.h"
#include "core/plugin_port/sing_box/shared/sing_headers.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velmorant::singbox {

struct HttpOutbound : TableOutbound<HttpOutbound, true, SingV2RayStandardOutbound> {
    std::optional<std::string> type;
    std::optional<std::string> sni;
    std::optional<std::string> path;
    std::optional<std::string> tag;
    std::optional<std::string> server;
    std::optional<std::int64_t> serverPort;
    std::optional<std::string> username;
    std::optional<std::string> password;
    std::optional<SingHeaders> headers;
    std::optional<TlsOutbound> tls;
    static const std::vector<Field<HttpOutbound>> &table();
};

} // namespace velmorant::singbox
