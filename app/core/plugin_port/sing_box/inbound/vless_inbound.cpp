/*
 * Lists the seven JSON keys of the vless inbound against its members. The table is built once and
 * returned by reference on every call.
 */
#include "core/plugin_port/sing_box/inbound/vless_inbound.h"

namespace velmorant::singbox {

const std::vector<Field<VlessInbound>> &VlessInbound::table()
{
    using R = VlessInbound;
    static const std::vector<Field<R>> t{
        json::field("type", &R::type),
        json::field("tag", &R::tag),
        json::field("users", &R::users),
        json::field("set_system_proxy", &R::setSystemProxy),
        json::field("tls", &R::tls),
        json::field("transport", &R::transport),
        json::field("multiplex", &R::multiplex),
    };
    return t;
}

} // namespace velmorant::singbox
