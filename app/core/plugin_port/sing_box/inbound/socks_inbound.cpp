/*
 * Field table for the SOCKS inbound: type, tag and users, with the listen fields added by
 * TableInbound.
 */
#include "core/plugin_port/sing_box/inbound/socks_inbound.h"

namespace velmorant::singbox {

const std::vector<Field<SocksInbound>> &SocksInbound::table()
{
    using R = SocksInbound;
    static const std::vector<Field<R>> t{
        json::field("type", &R::type),
        json::field("tag", &R::tag),
        json::field("users", &R::users),
    };
    return t;
}

} // namespace velmorant::singbox
