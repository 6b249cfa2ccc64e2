#include "core/plugin_port/sing_box/outbound/wireguard_outbound.h"

namespace velmorant::singbox {

const std::vector<Field<Peers>> &Peers::table()
{
    using R = Peers;
    static const std::vector<Field<R>> t{
        json::field("server", &R::server),          json::field("server_port", &R::serverPort),
        json::field("public_key", &R::publicKey),   json::field("pre_shared_key", &R::preSharedKey),
        json::field("allowed_ips", &R::allowedIps), json::field("reserved", &R::reserved),
    };
    return t;
}

const std::vector<Field<WireguardOutbound>> &WireguardOutbound::table()
{
    using R = WireguardOutbound;
    static const std::vector<Field<R>> t{
        json::field("type", &R::type),
        json::field("tag", &R::tag),
        json::field("server", &R::server),
        json::field("server_port", &R::serverPort),
        json::field("system_interface", &R::systemInterface),
        json::field("interface_name", &R::interfaceName),
        json::field("local_address", &R::localAddress),
        json::field("private_key", &R::privateKey),
        json::field("peers", &R::peers),
        json::field("peer_public_key", &R::peerPublicKey),
        json::field("pre_shared_key", &R::preSharedKey),
        json::field("reserved", &R::reserved),
        json::field("workers", &R::workers),
        json::field("mtu", &R::mtu),
        json::field("network", &R::network),
    };
    return t;
}

} // namespace velmorant::singbox
