/*
 * Field table for the HTTP inbound; users and tls are nested records with their own types, and the
 * listen fields come from TableInbound.
 */
#include "core/plugin_port/sing_box/inbound/http_inbound.h"

namespace velmorant::singbox {

const std::vector<Field<HttpInbound>> &HttpInbound::table()
{
    using R = HttpInbound;
    static const std::vector<Field<R>> t{
        json::field("type", &R::type),   json::field("tag", &R::tag),
        json::field("users", &R::users), json::field("set_system_proxy", &R::setSystemProxy),
        json::field("tls", &R::tls),
    };
    return t;
}

} // namespace velmorant::singbox
