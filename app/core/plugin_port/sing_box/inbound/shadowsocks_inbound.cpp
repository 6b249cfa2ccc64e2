/*
 * Field tables for the shadowsocks inbound and its relay destinations. The destinations entry
 * holds a list that is read and written through the Destinations table, and the multiplex entry
 * uses the outbound multiplex record.
 */
#include "core/plugin_port/sing_box/inbound/shadowsocks_inbound.h"

namespace velmorant::singbox {

const std::vector<Field<Destinations>> &Destinations::table()
{
    using R = Destinations;
    static const std::vector<Field<R>> t{
        json::field("name", &R::name),
        json::field("server", &R::server),
        json::field("server_port", &R::serverPort),
        json::field("password", &R::password),
    };
    return t;
}

// Holds both a top-level method and password and a users list, so both the single-password and the
// per-user forms map onto this one record.
const std::vector<Field<ShadowsocksInbound>> &ShadowsocksInbound::table()
{
    using R = ShadowsocksInbound;
    static const std::vector<Field<R>> t{
        json::field("type", &R::type),           json::field("tag", &R::tag),
        json::field("method", &R::method),       json::field("password", &R::password),
        json::field("users", &R::users),         json::field("destinations", &R::destinations),
        json::field("multiplex", &R::multiplex),
    };
    return t;
}

} // namespace velmorant::singbox
