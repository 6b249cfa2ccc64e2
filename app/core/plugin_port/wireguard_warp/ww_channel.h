// The WireGuard entry of the start step. WireGuard servers do not run on the
// desktop: the call starts nothing, posts no code and writes nothing.
#pragma once

#include "core/plugin_port/wireguard_warp/ww_config.h"

#include <QCoro/QCoroTask>

#include <optional>

namespace velmorant::WWChannel {

QCoro::Task<void> toggleWWProtocol(std::optional<WWConfig> config);

} // namespace velmorant::WWChannel
