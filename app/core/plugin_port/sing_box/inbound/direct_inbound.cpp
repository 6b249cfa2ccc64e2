/*
 * Field table for the direct inbound: five keys paired with their members; the listen fields are
 * added by TableInbound, not here.
 */
#include "core/plugin_port/sing_box/inbound/direct_inbound.h"

namespace velmorant::singbox {

const std::vector<Field<DirectInbound>> &DirectInbound::table()
{
    using R = DirectInbound;
    static const std::vector<Field<R>> t{
        json::field("type", &R::type),
        json::field("tag", &R::tag),
        json::field("network", &R::network),
        json::field("override_address", &R::overrideAddress),
        json::field("override_port", &R::overridePort),
    };
    return t;
}

} // namespace velmorant::singbox
