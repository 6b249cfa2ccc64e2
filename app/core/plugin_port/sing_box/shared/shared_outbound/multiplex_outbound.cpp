/*
 * Key table of the client-side multiplex record. Its first three keys match the server-side table,
 * followed by the protocol and the integer connection and stream limits.
 */
#include "core/plugin_port/sing_box/shared/shared_outbound/multiplex_outbound.h"

namespace velmorant::singbox {

const std::vector<Field<MultiplexOutbound>> &MultiplexOutbound::table()
{
    using R = MultiplexOutbound;
    static const std::vector<Field<R>> t{
        json::field("enabled", &R::enabled),
        json::field("padding", &R::padding),
        json::field("brutal", &R::brutal),
        json::field("protocol", &R::protocol),
        json::field("max_connections", &R::maxConnections),
        json::field("min_streams", &R::minStreams),
        json::field("max_streams", &R::maxStreams),
    };
    return t;
}

} // namespace velmorant::singbox
