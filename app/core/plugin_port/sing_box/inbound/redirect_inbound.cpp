/*
 * Field table for the redirect inbound: type and tag only. Its other keys come through the listen
 * fields that TableInbound reads.
 */
#include "core/plugin_port/sing_box/inbound/redirect_inbound.h"

namespace velmorant::singbox {

const std::vector<Field<RedirectInbound>> &RedirectInbound::table()
{
    using R = RedirectInbound;
    static const std::vector<Field<R>> t{
        json::field("type", &R::type),
        json::field("tag", &R::tag),
    };
    return t;
}

} // namespace velmorant::singbox
