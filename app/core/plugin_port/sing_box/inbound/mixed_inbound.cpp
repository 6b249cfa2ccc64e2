/*
 * Field table for the mixed inbound. Marking type and tag Presence::Always is how its header's
 * promise that both keys are always written is kept.
 */
#include "core/plugin_port/sing_box/inbound/mixed_inbound.h"

namespace velmorant::singbox {

const std::vector<Field<MixedInbound>> &MixedInbound::table()
{
    using R = MixedInbound;
    static const std::vector<Field<R>> t{
        json::field("type", &R::type, Presence::Always),
        json::field("tag", &R::tag, Presence::Always),
        json::field("users", &R::users),
        json::field("set_system_proxy", &R::setSystemProxy),
    };
    return t;
}

} // namespace velmorant::singbox
