/*
 * Builds the key tables for the vmess inbound and for its user entries, each as a static vector
 * made on first use.
 */
#include "core/plugin_port/sing_box/inbound/vmess_inbound.h"

namespace velmorant::singbox {

const std::vector<Field<VmessInbound::Users>> &VmessInbound::Users::table()
{
    using R = VmessInbound::Users;
    static const std::vector<Field<R>> t{
        json::field("name", &R::name),
        json::field("uuid", &R::uuid),
        json::field("alterId", &R::alterId),
    };
    return t;
}

const std::vector<Field<VmessInbound>> &VmessInbound::table()
{
    using R = VmessInbound;
    static const std::vector<Field<R>> t{
        json::field("type", &R::type),   json::field("tag", &R::tag),
        json::field("users", &R::users), json::field("set_system_proxy", &R::setSystemProxy),
        json::field("tls", &R::tls),
    };
    return t;
}

} // namespace velmorant::singbox
