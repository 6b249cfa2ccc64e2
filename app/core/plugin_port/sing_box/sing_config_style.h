// The client's own sing-box layout: a local DNS section, a route that answers
// DNS locally and sends the engines' own traffic directly, the inbounds through
// which the machine's traffic enters, and the configurations built from them.
// Every builder returns new objects.
#pragma once

#include "core/plugin_port/engine_config_filter.h"
#include "core/plugin_port/sing_box/inbound/mixed_inbound.h"
#include "core/plugin_port/sing_box/inbound/tun_inbound.h"
#include "core/plugin_port/sing_box/sing_box_core_config.h"

#include <memory>
#include <optional>
#include <string>

namespace velmorant::singbox {

inline constexpr const char *dnsAddressPrefix = "tcp://";
// Resolved through the remote DNS server: the host the delay and connectivity checks reach.
inline constexpr const char *connectivityCheckHost = "connectivitycheck.gstatic.com";
// The local SOCKS port at 127.0.0.1 through which sing-box reaches a plug-in
// (mieru, naive) running beside it, or the companion reaches Xray.
inline constexpr int pluginSocksPort = EngineConfigFilter::kHandOverPort;
// The port of the client's own mixed inbound, which the system proxy names in
// proxy mode when no plug-in runs.
inline constexpr int mixedProxyPort = 2080;

// The DNS section; its "dns-remote" server asks the selected DNS preset's
// resolver, which the account's child-protection switch decides for "none".
SingDns singDnsLocal();
SingRoute geoipRoute(bool isPlugin);
MixedInbound getMixedInbound();
// `pluginRuns`: a plug-in runs beside the engine (destinations are then not overridden by sniffing).
TunInbound getTunConfig(bool pluginRuns);

// The default layout's DNS section and routes, each built once on first use
// (with the settings of that moment) and then shared by every configuration
// made with these parts: thousands of servers keep one copy.
class SingLayoutParts {
public:
    SharedOptional<SingDns> dns();
    SharedOptional<SingRoute> route(bool isPlugin);

private:
    std::shared_ptr<const SingDns> m_dns;
    std::shared_ptr<const SingRoute> m_routes[2];
};

// The layout around a server's outbounds, or around a plug-in; with isFullConfig
// only the given value as the whole configuration's text. With `parts`, its
// DNS section and route are those parts' shared ones.
SingBoxCoreConfig mainSingConfig2(const std::optional<Json> &customOutbounds, bool isFullConfig, bool isPlugin,
                                  SingLayoutParts *parts = nullptr);

class SingConfigStyle {
public:
    static SingBoxCoreConfig buildSingBoxConfig(bool isPlugin, const std::optional<Json> &customOutbounds = std::nullopt,
                                                bool isFullConfig = false);
    // The companion of an Xray server whose outbounds hold no "proxy".
    static SingBoxCoreConfig buildSingBoxForV2rayDns();
};

} // namespace velmorant::singbox
