#include "core/plugin_port/sing_box/outbound/vless_outbound.h"

namespace velmorant::singbox {

const std::vector<Field<VlessOutbound>> &VlessOutbound::table()
{
    using R = VlessOutbound;
    static const std::vector<Field<R>> t{
        json::field("type", &R::type),
        json::field("tag", &R::tag),
        json::field("server", &R::server),
        json::field("server_port", &R::serverPort),
        json::field("uuid", &R::uuid),
        json::field("flow", &R::flow),
        json::field("network", &R::network),
        json::field("packet_encoding", &R::packetEncoding),
        json::field("tls", &R::tls),
        json::field("transport", &R::transport),
        json::field("multiplex", &R::multiplex),
    };
    return t;
}

} // namespace velmorant::singbox
