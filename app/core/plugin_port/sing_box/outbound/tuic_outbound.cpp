#include "core/plugin_port/sing_box/outbound/tuic_outbound.h"

namespace velmorant::singbox {

const std::vector<Field<TuicOutbound>> &TuicOutbound::table()
{
    using R = TuicOutbound;
    static const std::vector<Field<R>> t{
        json::field("tls", &R::tls),
        json::field("type", &R::type),
        json::field("tag", &R::tag),
        json::field("server", &R::server),
        json::field("server_port", &R::serverPort),
        json::field("uuid", &R::uuid),
        json::field("password", &R::password),
        json::field("congestion_control", &R::congestionControl),
        json::field("udp_relay_mode", &R::udpRelayMode),
        json::field("udp_over_stream", &R::udpOverStream),
        json::field("zero_rtt_handshake", &R::zeroRttHandshake),
        json::field("heartbeat", &R::heartbeat),
        json::field("network", &R::network),
    };
    return t;
}

} // namespace velmorant::singbox
