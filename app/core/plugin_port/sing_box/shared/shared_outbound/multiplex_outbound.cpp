#include "core/plugin_port/sing_box/shared/shared_outbound/multiplex_outbound.h"

namespace velmorant::singbox {

const std::vector<Field<MultiplexOutbound>> &MultiplexOutbound::table()
{
    using M = MultiplexOutbound;
    using json::field;
    static const std::vector<Field<M>> t{
        field("enabled", &M::enabled),
        field("padding", &M::padding),
        field("brutal", &M::brutal),
        field("protocol", &M::protocol),
        field("max_connections", &M::maxConnections),
        field("min_streams", &M::minStreams),
        field("max_streams", &M::maxStreams),
    };
    return t;
}

} // namespace velmorant::singbox
