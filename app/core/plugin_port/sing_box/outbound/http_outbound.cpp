/*
 * Maps the ten keys of the http outbound onto its members, from server and credentials to headers
 * and TLS. The table is built once, on the first call.
 */
#include "core/plugin_port/sing_box/outbound/http_outbound.h"

namespace velmorant::singbox {

const std::vector<Field<HttpOutbound>> &HttpOutbound::table()
{
    using R = HttpOutbound;
    static const std::vector<Field<R>> t{
        json::field("type", &R::type),         json::field("sni", &R::sni),
        json::field("path", &R::path),         json::field("tag", &R::tag),
        json::field("server", &R::server),     json::field("server_port", &R::serverPort),
        json::field("username", &R::username), json::field("password", &R::password),
        json::field("headers", &R::headers),   json::field("tls", &R::tls),
    };
    return t;
}

} // namespace velmorant::singbox
