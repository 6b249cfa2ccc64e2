/*
 * Lists the three TCP brutal keys once with Presence::Always, so every key is written even when
 * unset, and TableRecord reads and writes through this one table.
 */
#include "core/plugin_port/sing_box/shared/tcp_brutal.h"

namespace velmorant::singbox {

const std::vector<Field<TcpBrutal>> &TcpBrutal::table()
{
    using json::field;
    static const std::vector<Field<TcpBrutal>> t{
        field("enabled", &TcpBrutal::enabled, Presence::Always),
        field("up_mbps", &TcpBrutal::upMbps, Presence::Always),
        field("down_mbps", &TcpBrutal::downMbps, Presence::Always),
    };
    return t;
}

} // namespace velmorant::singbox
