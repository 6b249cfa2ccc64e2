/*
 * Maps the hysteria outbound's keys for both protocol versions in one record. Bandwidth comes as
 * text ("up", "down") or as integers ("up_mbps", "down_mbps"); there are also two auth keys, a
 * password, receive windows, an MTU discovery switch, network and TLS, with dial fields read
 * alongside by the base.
 */
#include "core/plugin_port/sing_box/outbound/hysteria_outbound.h"

namespace velmorant::singbox {

const std::vector<Field<HysteriaOutbound>> &HysteriaOutbound::table()
{
    using R = HysteriaOutbound;
    static const std::vector<Field<R>> t{
        json::field("type", &R::type),
        json::field("tag", &R::tag),
        json::field("server", &R::server),
        json::field("server_port", &R::serverPort),
        json::field("up", &R::up),
        json::field("up_mbps", &R::upMbps),
        json::field("down", &R::down),
        json::field("down_mbps", &R::downMbps),
        json::field("obfs", &R::obfs),
        json::field("auth", &R::auth),
        json::field("auth_str", &R::authStr),
        json::field("password", &R::password),
        json::field("recv_window_conn", &R::recvWindowConn),
        json::field("recv_window", &R::recvWindow),
        json::field("disable_mtu_discovery", &R::disableMtuDiscovery),
        json::field("network", &R::network),
        json::field("tls", &R::tls),
    };
    return t;
}

} // namespace velmorant::singbox
