// The start glue of the sing-box family (sing-box, and sing-box with a mieru or
// naive plug-in in front of the server): the server's completed configuration
// becomes the one that runs on this machine, is encrypted and handed to the
// engine command layer, which starts or stops the engines.
#pragma once

#include "core/plugin_port/engine_config_filter.h"
#include "core/plugin_port/sing_box/plugin/sing_plugin_outbound.h"
#include "core/plugin_port/sing_box/sing_box_core_config.h"
#include "data/models/rp/login_rp/global_service_config.h"

#include <QCoro/QCoroTask>

#include <optional>
#include <string>

namespace velmorant {
struct VpnService;
}

namespace velmorant::SingBoxChannel {

// The local port that sing-box opens for a plug-in (inbound "c-0-mapping-3").
inline constexpr int kPluginLocalPort = 10803;

// Points "dns-remote" at the DNS preset, wires the plug-in (when given) in
// front of the server, puts in the inbound of the adapter mode, then toggles
// sing-box and the plug-in. `configuration` and `plugin` are changed in place.
// Throws before any engine is toggled when the configuration cannot be
// prepared (a plug-in without a readable mieru or naive configuration, a mieru
// configuration without a profile or server); a failure to write "naive.json"
// throws after sing-box was toggled. Nothing of either configuration is
// printed: both hold the server's credentials.
QCoro::Task<void> toggleSingBox(singbox::SingBoxCoreConfig &configuration, bool isFullConfig,
                                singbox::SingPluginOutbound *plugin);

// Replaces the configuration's tunnel and mixed inbounds by the one of the
// stored adapter mode (a full configuration: as the injector places it).
void putAdapterInbound(singbox::SingBoxCoreConfig &configuration, bool isFullConfig, bool pluginGiven);

// The steps before the encryption, for a given adapter mode.
void prepare(singbox::SingBoxCoreConfig &configuration, bool isFullConfig, singbox::SingPluginOutbound *plugin);

// Prepares the configuration and writes the text sing-box starts with.
EngineConfigFilter::StartText startText(singbox::SingBoxCoreConfig &configuration, bool isFullConfig,
                                        singbox::SingPluginOutbound *plugin);

// The texts a start of the server hands the engines.
struct StartTexts {
    EngineConfigFilter::StartText singBox;
    std::optional<EngineConfigFilter::StartText> plugin; // when a mieru or naive plug-in runs
    std::optional<singbox::SingOutboundType> pluginType;
};
// The server's configuration completed as the injector completes it (the
// account's routing from `globals`), prepared on a copy of its plug-in and
// written; a whole configuration's document is read and written once.
StartTexts startTexts(VpnService &server, const std::optional<GlobalSingBoxServiceConfig> &globals);
// The start of a server of the family with the current dashboard's routing:
// its texts encrypted, then the toggles as above.
QCoro::Task<void> toggleSingBox(VpnService server);

} // namespace velmorant::SingBoxChannel
