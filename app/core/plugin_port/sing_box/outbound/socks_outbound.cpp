#include "core/plugin_port/sing_box/outbound/socks_outbound.h"

namespace velmorant::singbox {

const std::vector<Field<SocksOutbound>> &SocksOutbound::table()
{
    using R = SocksOutbound;
    static const std::vector<Field<R>> t{
        json::field("type", &R::type),
        json::field("tag", &R::tag),
        json::field("server", &R::server),
        json::field("server_port", &R::serverPort),
        json::field("version", &R::version),
        json::field("username", &R::username),
        json::field("password", &R::password),
        json::field("network", &R::network),
        json::field("udp_over_tcp", &R::udpOverTcp),
    };
    return t;
}

} // namespace velmorant::singbox
