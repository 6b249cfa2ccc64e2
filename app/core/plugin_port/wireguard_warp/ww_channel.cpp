/*
 * Defines the WireGuard start entry as a coroutine that returns at once.
 */
#include "core/plugin_port/wireguard_warp/ww_channel.h"

namespace velmorant::WWChannel {

QCoro::Task<void> toggleWWProtocol(std::optional<WWConfig>)
{
    co_return;
}

} // namespace velmorant::WWChannel
