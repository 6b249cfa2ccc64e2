/*
 * Two tests on server configurations. isMapWWProtocol reads the object as a WWConfig and only asks
 * whether an endpoint came out. The proxy test prefers the sing-box custom outbounds text over the
 * Xray one, parses it without exceptions, and looks for an outbound tagged "proxy".
 */
#include "data/models/rp/login_rp/config_extensions.h"

#include "core/plugin_port/wireguard_warp/ww_config.h"
#include "data/models/rp/login_rp/config.h"

namespace velmorant {

bool MapExts::isMapWWProtocol(const json::Json &object)
{
    return WWConfig::fromJson(object).endpoint.has_value();
}

bool ConfigExts::isConfigHaveProxyOutbound(const Config &config)
{
    std::optional<std::string> text;
    if (config.singboxCoreConfig && config.singboxCoreConfig->customOutbounds)
        text = config.singboxCoreConfig->customOutbounds;
    else if (config.v2rayCoreConfig && config.v2rayCoreConfig->customOutbounds)
        text = config.v2rayCoreConfig->customOutbounds;
    if (!text)
        return false;
    // Unparsable text gives a discarded value, which is neither an object nor an array, so the
    // test returns false.
    return hasProxyOutbound(json::Json::parse(*text, nullptr, false));
}

bool ConfigExts::hasProxyOutbound(const json::Json &document)
{
    const json::Json *list = &document;
    if (document.is_object()) {
        const auto it = document.find("outbounds");
        if (it == document.end())
            return false;
        list = &*it;
    }
    if (!list->is_array())
        return false;
    for (const json::Json &entry : *list) {
        if (entry.is_object() && entry.value("tag", json::Json()) == "proxy")
            return true;
    }
    return false;
}

} // namespace velmorant
