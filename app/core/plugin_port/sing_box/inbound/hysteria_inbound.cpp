/*
 * Field tables for the hysteria inbound and its users. The users table is reached through the
 * inbound's users entry, and both tables are function-local statics built once on first use.
 */
#include "core/plugin_port/sing_box/inbound/hysteria_inbound.h"

namespace velmorant::singbox {

const std::vector<Field<HysteriaInbound::Users>> &HysteriaInbound::Users::table()
{
    using R = HysteriaInbound::Users;
    static const std::vector<Field<R>> t{
        json::field("name", &R::name),
        json::field("auth", &R::auth, Presence::Always),
        json::field("auth_str", &R::authStr, Presence::Always),
    };
    return t;
}

const std::vector<Field<HysteriaInbound>> &HysteriaInbound::table()
{
    using R = HysteriaInbound;
    static const std::vector<Field<R>> t{
        json::field("type", &R::type),
        json::field("tag", &R::tag),
        json::field("up", &R::up),
        json::field("up_mbps", &R::upMbps),
        json::field("down", &R::down),
        json::field("down_mbps", &R::downMbps),
        json::field("obfs", &R::obfs),
        json::field("users", &R::users),
        json::field("recv_window_conn", &R::recvWindowConn),
        json::field("recv_window_client", &R::recvWindowClient),
        json::field("max_conn_client", &R::maxConnClient),
        json::field("disable_mtu_discovery", &R::disableMtuDiscovery),
        json::field("tls", &R::tls),
    };
    return t;
}

} // namespace velmorant::singbox
