#include "core/plugin_port/sing_box/outbound/trojan_outbound.h"

namespace velmorant::singbox {

const std::vector<Field<TrojanOutbound>> &TrojanOutbound::table()
{
    using R = TrojanOutbound;
    static const std::vector<Field<R>> t{
        json::field("type", &R::type),
        json::field("tag", &R::tag),
        json::field("server", &R::server),
        json::field("server_port", &R::serverPort),
        json::field("password", &R::password),
        json::field("network", &R::network),
        json::field("tls", &R::tls),
        json::field("transport", &R::transport),
        json::field("multiplex", &R::multiplex),
    };
    return t;
}

} // namespace velmorant::singbox
