/*
 * Maps the eleven shadowsocks outbound keys to members, in a table made once. These include the
 * plugin name with its options as one string, the UDP-over-TCP settings and the multiplex record.
 */
#include "core/plugin_port/sing_box/outbound/shadowsocks_outbound.h"

namespace velmorant::singbox {

const std::vector<Field<ShadowsocksOutbound>> &ShadowsocksOutbound::table()
{
    using R = ShadowsocksOutbound;
    static const std::vector<Field<R>> t{
        json::field("type", &R::type),           json::field("tag", &R::tag),
        json::field("server", &R::server),       json::field("server_port", &R::serverPort),
        json::field("method", &R::method),       json::field("password", &R::password),
        json::field("plugin", &R::plugin),       json::field("plugin_opts", &R::pluginOpts),
        json::field("network", &R::network),     json::field("udp_over_tcp", &R::udpOverTcp),
        json::field("multiplex", &R::multiplex),
    };
    return t;
}

} // namespace velmorant::singbox
