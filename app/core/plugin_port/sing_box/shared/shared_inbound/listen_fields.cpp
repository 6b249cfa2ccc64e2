/*
 * Key table of an inbound's listening settings, built once on first use. The keys "tcp_fast_open",
 * "udp_fragment", "domain_strategy" and "detour" have the same names in the dial table and carry
 * the same JSON types there.
 */
#include "core/plugin_port/sing_box/shared/shared_inbound/listen_fields.h"

namespace velmorant::singbox {

const std::vector<Field<ListenFields>> &ListenFields::table()
{
    using L = ListenFields;
    using json::field;
    static const std::vector<Field<L>> t{
        field("listen", &L::listen),
        field("listen_port", &L::listenPort),
        field("tcp_fast_open", &L::tcpFastOpen),
        field("udp_fragment", &L::udpFragment),
        field("sniff", &L::sniff),
        field("sniff_override_destination", &L::sniffOverrideDestination),
        field("sniff_timeout", &L::sniffTimeout),
        field("domain_strategy", &L::domainStrategy),
        field("udp_timeout", &L::udpTimeout),
        field("proxy_protocol", &L::proxyProtocol),
        field("proxy_protocol_accept_no_header", &L::proxyProtocolAcceptNoHeader),
        field("detour", &L::detour),
    };
    return t;
}

} // namespace velmorant::singbox
