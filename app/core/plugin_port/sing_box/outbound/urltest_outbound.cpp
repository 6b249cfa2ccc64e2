#include "core/plugin_port/sing_box/outbound/urltest_outbound.h"

namespace velmorant::singbox {

const std::vector<Field<UrltestOutbound>> &UrltestOutbound::table()
{
    using R = UrltestOutbound;
    static const std::vector<Field<R>> t{
        json::field("type", &R::type), json::field("tag", &R::tag),           json::field("outbounds", &R::outbounds),
        json::field("url", &R::url),   json::field("interval", &R::interval), json::field("tolerance", &R::tolerance),
    };
    return t;
}

} // namespace velmorant::singbox
