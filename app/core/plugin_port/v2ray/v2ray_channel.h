// The start entry of Xray servers for the connection controller.
#pragma once

#include "core/plugin_port/v2ray/v2ray_core_config.h"

#include <QCoro/QCoroTask>

namespace velmorant::V2rayChannel {

// Prepares the Xray configuration and its companion sing-box and toggles Xray.
// Not built yet: it throws std::logic_error before anything is started.
QCoro::Task<void> toggleV2rayVpn(v2ray::V2rayCoreConfig configuration, bool noProxy);

} // namespace velmorant::V2rayChannel
