/*
 * Maps the direct outbound's type, tag, override address, override port and proxy protocol keys to
 * its members, in a table built once.
 */
#include "core/plugin_port/sing_box/outbound/direct_outbound.h"

namespace velmorant::singbox {

const std::vector<Field<DirectOutbound>> &DirectOutbound::table()
{
    using R = DirectOutbound;
    static const std::vector<Field<R>> t{
        json::field("type", &R::type),
        json::field("tag", &R::tag),
        json::field("override_address", &R::overrideAddress),
        json::field("override_port", &R::overridePort),
        json::field("proxy_protocol", &R::proxyProtocol),
    };
    return t;
}

} // namespace velmorant::singbox
