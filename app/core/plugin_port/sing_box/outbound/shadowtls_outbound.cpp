#include "core/plugin_port/sing_box/outbound/shadowtls_outbound.h"

namespace velmorant::singbox {

// Maps the shadowtls outbound's seven keys to members, with the version as an integer and TLS read
// through the shared outbound TLS record.
const std::vector<Field<ShadowtlsOutbound>> &ShadowtlsOutbound::table()
{
    using R = ShadowtlsOutbound;
    static const std::vector<Field<R>> t{
        json::field("type", &R::type),       json::field("tag", &R::tag),
        json::field("server", &R::server),   json::field("server_port", &R::serverPort),
        json::field("version", &R::version), json::field("password", &R::password),
        json::field("tls", &R::tls),
    };
    return t;
}

} // namespace velmorant::singbox
