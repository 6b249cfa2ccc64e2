/*
 * Key table of the dial settings, built once on first use and shared by outbounds and by the
 * route's default_* entries. routing_mark is an integer, while connect_timeout and fallback_delay
 * are texts passed through as read.
 */
#include "core/plugin_port/sing_box/shared/shared_outbound/dial_fields.h"

namespace velmorant::singbox {

const std::vector<Field<DialFields>> &DialFields::table()
{
    using D = DialFields;
    using json::field;
    static const std::vector<Field<D>> t{
        field("detour", &D::detour),
        field("bind_interface", &D::bindInterface),
        field("inet4_bind_address", &D::inet4BindAddress),
        field("inet6_bind_address", &D::inet6BindAddress),
        field("routing_mark", &D::routingMark),
        field("reuse_addr", &D::reuseAddr),
        field("connect_timeout", &D::connectTimeout),
        field("tcp_fast_open", &D::tcpFastOpen),
        field("udp_fragment", &D::udpFragment),
        field("domain_strategy", &D::domainStrategy),
        field("fallback_delay", &D::fallbackDelay),
    };
    return t;
}

} // namespace velmorant::singbox
