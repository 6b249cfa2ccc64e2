#include "core/plugin_port/v2ray/v2ray_channel.h"

#include <stdexcept>

namespace velmorant::V2rayChannel {

QCoro::Task<void> toggleV2rayVpn(v2ray::V2rayCoreConfig, bool)
{
    throw std::logic_error("the Xray start is not available yet");
    co_return;
}

} // namespace velmorant::V2rayChannel
