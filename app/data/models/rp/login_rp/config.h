// The engine configuration held by one server, and the per-server settings the
// service sends with it.
#pragma once

#include "core/plugin_port/sing_box/plugin/sing_plugin_outbound.h"
#include "core/plugin_port/sing_box/sing_box_core_config.h"
#include "core/plugin_port/v2ray/routing.h"
#include "core/plugin_port/v2ray/v2ray_core_config.h"
#include "core/plugin_port/wireguard_warp/ww_config.h"
#include "core/utils/shared_optional.h"
#include "data/models/rp/login_rp/v2ray_link_model.h"

#include <memory>
#include <optional>
#include <string>

namespace velmorant {

struct Config {
    std::optional<bool> requiredPfs;
    std::optional<std::string> sni;
    std::optional<std::string> host;
    std::optional<std::string> ruleId;
    std::optional<std::string> serverCertKey;
    std::optional<v2ray::V2Routing> routing;
    std::optional<V2rayLinkModel> linkModel;
    std::optional<v2ray::V2rayCoreConfig> v2rayCoreConfig;
    SharedOptional<singbox::SingBoxCoreConfig> singboxCoreConfig; // copies share it until changed
    std::unique_ptr<singbox::SingPluginOutbound> singPluginConfig;
    std::optional<WWConfig> wwConfig;
    std::optional<bool> memoryLimit;

    Config() = default;
    Config(const Config &other);
    Config &operator=(const Config &other);
    Config(Config &&) = default;
    Config &operator=(Config &&) = default;
    ~Config() = default;

    // `authorization` (the server's authorization value) only chooses which
    // stored link form is read. The sing-box section and the plug-in outbound
    // are read from the map itself (as the service sends them) or from under
    // their keys (as `toJson` writes them), so that what `toJson` wrote reads
    // back the same. A wrong type among the plain keys throws
    // json::JsonTypeError; the other parts that fail are left empty.
    static Config fromJson(const json::Json &authorization, const json::Json &map);
    json::Json toJson() const;
};

} // namespace velmorant
