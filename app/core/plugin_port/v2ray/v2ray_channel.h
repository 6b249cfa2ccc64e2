// The start entry of Xray servers for the connection controller.
#pragma once

#include "core/plugin_port/engine_config_filter.h"
#include "core/plugin_port/sing_box/sing_box_core_config.h"
#include "core/plugin_port/v2ray/v2ray_core_config.h"
#include "data/models/rp/login_rp/global_service_config.h"

#include <QCoro/QCoroTask>

#include <optional>
#include <string>

namespace velmorant {
struct VpnService;
}

namespace velmorant::V2rayChannel {

// The companion sing-box of an Xray connection with the inbound of the stored
// adapter mode: the DNS companion when the server's own configuration has no
// "proxy" outbound (`noProxy`), else the plug-in form of the default layout.
// Both send everything but the engines' own traffic to Xray's SOCKS port.
singbox::SingBoxCoreConfig companionFor(bool noProxy);

// The two texts a start hands the engines.
struct StartTexts {
    EngineConfigFilter::StartText companion; // sing-box
    EngineConfigFilter::StartText xray;
};
// The server's configuration completed as the injector completes it (the
// account's routing from `globals`) and written, with the companion its
// outbounds call for. The server's custom text is read once, at the gate
// (V2ConfigInjector::xrayDocument), and each text written once. Throws when
// the server has no Xray configuration, when its text is not JSON and when a
// configuration cannot be written.
StartTexts startTexts(VpnService &server, const std::optional<GlobalV2rayServiceConfig> &globals);

// The start of an Xray server with the current dashboard's routing: encrypts
// its two texts for the command layer and toggles Xray (a start when no Xray
// runs, else a stop); completes once the toggle is dispatched. Throws before
// the command layer is reached when a configuration cannot be written.
// Neither configuration is printed: both hold the server's credentials.
QCoro::Task<void> toggleV2rayVpn(VpnService server);

} // namespace velmorant::V2rayChannel
