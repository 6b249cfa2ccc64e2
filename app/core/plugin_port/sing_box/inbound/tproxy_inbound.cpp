/*
 * Maps the tproxy inbound's three JSON keys to its members. The table is built once, on the first
 * call, and is then shared by reference.
 */
#include "core/plugin_port/sing_box/inbound/tproxy_inbound.h"

namespace velmorant::singbox {

const std::vector<Field<TproxyInbound>> &TproxyInbound::table()
{
    using R = TproxyInbound;
    static const std::vector<Field<R>> t{
        json::field("type", &R::type),
        json::field("tag", &R::tag),
        json::field("network", &R::network),
    };
    return t;
}

} // namespace velmorant::singbox
