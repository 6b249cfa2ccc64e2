#include "core/plugin_port/sing_box/inbound/mixed_inbound.h"

namespace velmorant::singbox {

const std::vector<Field<MixedInbound::Users>> &MixedInbound::Users::table()
{
    using R = MixedInbound::Users;
    static const std::vector<Field<R>> t{
        json::field("username", &R::username),
        json::field("password", &R::password),
    };
    return t;
}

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
