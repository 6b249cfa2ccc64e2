// The start entry of Xray servers for the connection controller.
#pragma once

#include "core/plugin_port/sing_box/sing_box_core_config.h"
#include "core/plugin_port/v2ray/v2ray_core_config.h"

#include <QCoro/QCoroTask>

#include <string>

namespace velmorant::V2rayChannel {

// The companion sing-box of an Xray connection with the inbound of the stored
// adapter mode: the DNS companion when the server's own configuration has no
// "proxy" outbound (`noProxy`), else the plug-in form of the default layout.
// Both send everything but the engines' own traffic to Xray's SOCKS port.
singbox::SingBoxCoreConfig companionFor(bool noProxy);

// The two texts a start hands the engines.
struct StartTexts {
    std::string companion; // sing-box
    std::string xray;
};
// Throws when a configuration cannot be written.
StartTexts startTexts(const v2ray::V2rayCoreConfig &configuration, bool noProxy);

// Encrypts the companion and the Xray configuration for the command layer and
// toggles Xray (a start when no Xray runs, else a stop); completes once the
// toggle is dispatched. Throws before the command layer is reached when a
// configuration cannot be written. Neither configuration is printed: both
// hold the server's credentials.
QCoro::Task<void> toggleV2rayVpn(v2ray::V2rayCoreConfig configuration, bool noProxy);

} // namespace velmorant::V2rayChannel
