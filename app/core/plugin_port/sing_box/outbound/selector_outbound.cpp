/*
 * Maps the selector outbound's keys. Its "default" key goes to defaultOutbound, since default is a
 * C++ keyword and cannot be a member name.
 */
#include "core/plugin_port/sing_box/outbound/selector_outbound.h"

namespace velmorant::singbox {

const std::vector<Field<SelectorOutbound>> &SelectorOutbound::table()
{
    using R = SelectorOutbound;
    static const std::vector<Field<R>> t{
        json::field("type", &R::type),
        json::field("tag", &R::tag),
        json::field("outbounds", &R::outbounds),
        json::field("default", &R::defaultOutbound),
    };
    return t;
}

} // namespace velmorant::singbox
