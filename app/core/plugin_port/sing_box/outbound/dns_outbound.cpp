/*
 * Maps the dns outbound's only two keys, type and tag, to its members.
 */
#include "core/plugin_port/sing_box/outbound/dns_outbound.h"

namespace velmorant::singbox {

const std::vector<Field<DnsOutbound>> &DnsOutbound::table()
{
    using R = DnsOutbound;
    static const std::vector<Field<R>> t{
        json::field("type", &R::type),
        json::field("tag", &R::tag),
    };
    return t;
}

} // namespace velmorant::singbox
