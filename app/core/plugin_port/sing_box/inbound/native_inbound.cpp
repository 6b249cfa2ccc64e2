/*
 * Field table for the naive-protocol inbound, whose wire name is native; the listen fields are
 * merged in by TableInbound.
 */
#include "core/plugin_port/sing_box/inbound/native_inbound.h"

namespace velmorant::singbox {

const std::vector<Field<NativeInbound>> &NativeInbound::table()
{
    using R = NativeInbound;
    static const std::vector<Field<R>> t{
        json::field("type", &R::type),   json::field("tag", &R::tag), json::field("network", &R::network),
        json::field("users", &R::users), json::field("tls", &R::tls),
    };
    return t;
}

} // namespace velmorant::singbox
