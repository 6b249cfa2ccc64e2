/*
 * Key table of the server-side multiplex record: the same first three keys as the client-side
 * table, without its protocol or stream limits.
 */
#include "core/plugin_port/sing_box/shared/shared_inbound/multiplex_inbound.h"

namespace velmorant::singbox {

const std::vector<Field<MultiplexInbound>> &MultiplexInbound::table()
{
    using R = MultiplexInbound;
    static const std::vector<Field<R>> t{
        json::field("enabled", &R::enabled),
        json::field("padding", &R::padding),
        json::field("brutal", &R::brutal),
    };
    return t;
}

} // namespace velmorant::singbox
