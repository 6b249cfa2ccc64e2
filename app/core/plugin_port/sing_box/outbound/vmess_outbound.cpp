#include "core/plugin_port/sing_box/outbound/vmess_outbound.h"

namespace velmorant::singbox {

const std::vector<Field<VmessOutbound>> &VmessOutbound::table()
{
    using R = VmessOutbound;
    static const std::vector<Field<R>> t{
        json::field("type", &R::type),
        json::field("sni", &R::sni),
        json::field("path", &R::path),
        json::field("tag", &R::tag),
        json::field("server", &R::server),
        json::field("server_port", &R::serverPort),
        json::field("uuid", &R::uuid),
        json::field("security", &R::security),
        json::field("alter_id", &R::alterId),
        json::field("global_padding", &R::globalPadding),
        json::field("authenticated_length", &R::authenticatedLength),
        json::field("network", &R::network),
        json::field("packet_encoding", &R::packetEncoding),
        json::field("tls", &R::tls),
        json::field("transport", &R::transport),
        json::field("multiplex", &R::multiplex),
    };
    return t;
}

} // namespace velmorant::singbox
