/*
 * Reads and writes one server's engine configuration. fromJson fills the plain per-server keys
 * through a field table, then the WireGuard, sing-box and plug-in sections, each guarded so a
 * failure leaves only that part empty. It then reads the routing and, if that succeeded, one link
 * form chosen by the authorization text; the Xray core configuration is built from that form.
 * toJson writes the plain keys, the routing, all six link-form keys and the sing-box parts. The
 * copy members exist because the plug-in outbound is held by unique_ptr and has to be cloned.
 */
#include "data/models/rp/login_rp/config.h"

#include "core/plugin_port/v2ray/link_parser.h"
#include "core/utils/app_print.h"
#include "data/models/rp/login_rp/record_fields.h"

#include <array>

namespace velmorant {

namespace {

using json::Json;

// One stored link form: the key it sits under in the map, the scheme the authorization text must
// start with to select it, and the V2rayLinkModel reader for it.
struct LinkForm {
    const char *key;
    const char *scheme;
    V2rayLinkModel (*read)(const Json &);
};

// The order in which the stored forms are tried.
constexpr std::array<LinkForm, 6> linkForms{{
    {"vmess_config", "vmess", &V2rayLinkModel::fromJsonVmess},
    {"vless_config", "vless", &V2rayLinkModel::fromJsonVless},
    {"trojan_config", "trojan", &V2rayLinkModel::fromJsonTrojan},
    {"http_config", "http", &V2rayLinkModel::fromJsonHttp},
    {"socks_config", "socks", &V2rayLinkModel::fromJsonSocks},
    {"shadowsocks_config", "shadowsocks", &V2rayLinkModel::fromJsonShadowsocks},
}};

using records::holdsValue;

// Where a section stands: the service puts it into the holder map itself and
// marks it by its key; the writer nests it under that key. A map that holds
// any of the section's own keys is the service's form.
const Json &sectionSource(const Json &map, const char *key, std::initializer_list<const char *> ownKeys)
{
    // Example: a map holding "outbounds" is the service's form and is returned whole. A map with
    // none of the own keys but with an object under "singboxCoreConfig" yields that object. In
    // every other case the map itself is passed on.
    for (const char *own : ownKeys)
        if (map.contains(own))
            return map;
    const auto nested = map.find(key);
    return nested != map.end() && nested->is_object() ? *nested : map;
}

using records::debugFailure;

void readLinkForm(Config &config, const Json &authorization, const Json &map)
{
    // Without a text authorization no link form is chosen, and both linkModel and v2rayCoreConfig
    // stay empty.
    if (!authorization.is_string())
        return;
    const std::string text = authorization.get<std::string>();
    for (const LinkForm &form : linkForms) {
        const auto it = map.find(form.key);
        // The first form in linkForms order wins if its key holds a non-null, non-empty value and
        // its scheme begins the authorization. For example, an authorization starting with
        // "trojan" skips vmess and vless and reads "trojan_config".
        if (it == map.end() || it->is_null() || *it == "" || !text.starts_with(form.scheme))
            continue;
        try {
            config.linkModel = form.read(*it);
        } catch (const std::exception &error) {
            debugFailure(error);
            // A form that fails to read ends the search; the later forms are not tried.
            return;
        }
        try {
            config.v2rayCoreConfig = wrapLinkModelToV2rayCore(config.linkModel);
        } catch (const std::exception &error) {
            // A failed build keeps the link model read above but leaves no core configuration.
            debugFailure(error);
        }
        return;
    }
}

} // namespace

Config::Config(const Config &other)
    : requiredPfs(other.requiredPfs), sni(other.sni), host(other.host), ruleId(other.ruleId),
      serverCertKey(other.serverCertKey), routing(other.routing), linkModel(other.linkModel),
      v2rayCoreConfig(other.v2rayCoreConfig), singboxCoreConfig(other.singboxCoreConfig), wwConfig(other.wwConfig),
      memoryLimit(other.memoryLimit)
{
    // singPluginConfig is the only member not copied by value. clone gives back a SingOutbound,
    // which is cast down again because the source held a SingPluginOutbound.
    if (other.singPluginConfig) {
        std::unique_ptr<singbox::SingOutbound> copy = other.singPluginConfig->clone();
        singPluginConfig.reset(static_cast<singbox::SingPluginOutbound *>(copy.release()));
    }
}

Config &Config::operator=(const Config &other)
{
    if (this != &other)
        *this = Config(other);
    return *this;
}

Config Config::fromJson(const Json &authorization, const Json &map)
{
    using json::field;
    static const std::vector<json::Field<Config>> plain{
        field("required_pfs", &Config::requiredPfs),
        field("rule_id", &Config::ruleId),
        field("sni", &Config::sni),
        field("memory_limit", &Config::memoryLimit),
        field("serverCertKey", &Config::serverCertKey),
        field("host", &Config::host),
    };
    Config config;
    // This runs first and throws on a wrong type among these keys, before any of the guarded
    // sections below is tried.
    json::readFields(config, map, plain);

    // These three are read from the whole map; their keys only mark them present.
    if (holdsValue(map, "wwConfig")) {
        try {
            // A failed WireGuard read is dropped without a log line, unlike the routing below.
            config.wwConfig = WWConfig::fromJson(map);
        } catch (const std::exception &) {
        }
    }
    if (holdsValue(map, "singboxCoreConfig")) {
        try {
            config.singboxCoreConfig = singbox::SingBoxCoreConfig::fromJson(sectionSource(
                map, "singboxCoreConfig",
                {"dns", "inbounds", "outbounds", "customOutbounds", "route", "customRoute", "experimental", "log"}));
        } catch (const std::exception &) {
        }
    }
    if (holdsValue(map, "singPluginConfig")) {
        try {
            std::unique_ptr<singbox::SingOutbound> outbound =
                singbox::SingOutbound::fromJson(sectionSource(map, "singPluginConfig", {"type"}));
            // An outbound of any other kind is discarded, leaving singPluginConfig empty.
            if (dynamic_cast<singbox::SingPluginOutbound *>(outbound.get()))
                config.singPluginConfig.reset(static_cast<singbox::SingPluginOutbound *>(outbound.release()));
        } catch (const std::exception &) {
        }
    }

    bool routingRead = true;
    if (holdsValue(map, "routing")) {
        try {
            config.routing = v2ray::V2Routing::fromJson(map["routing"]);
        } catch (const std::exception &error) {
            debugFailure(error);
            // A routing that fails to read also stops the link form from being read, so the server
            // ends up with neither.
            routingRead = false;
        }
    }
    if (routingRead)
        readLinkForm(config, authorization, map);
    // No "sni" stays none: the OpenConnect start applies its default, so a
    // holder written and read again is the holder as read.
    return config;
}

Json Config::toJson() const
{
    const auto link = [this](Json (V2rayLinkModel::*write)() const) {
        // Each link key gets its writer's output for the one stored model, or null when there is
        // no model.
        return linkModel ? ((*linkModel).*write)() : Json();
    };
    const auto optional = [](const auto &value) { return value ? Json(*value) : Json(); };
    // Neither wwConfig nor v2rayCoreConfig is written. On reading, v2rayCoreConfig is rebuilt from
    // the link form that readLinkForm chooses.
    Json out = Json::object();
    out["required_pfs"] = optional(requiredPfs);
    out["sni"] = optional(sni);
    out["rule_id"] = optional(ruleId);
    out["memory_limit"] = optional(memoryLimit);
    out["host"] = optional(host);
    out["serverCertKey"] = optional(serverCertKey);
    out["routing"] = routing ? routing->toJson() : Json();
    out["vmess_config"] = link(&V2rayLinkModel::toJsonVmess);
    out["vless_config"] = link(&V2rayLinkModel::toJsonVless);
    out["trojan_config"] = link(&V2rayLinkModel::toJsonTrojan);
    out["socks_config"] = link(&V2rayLinkModel::toJsonSocks);
    out["shadowsocks_config"] = link(&V2rayLinkModel::toJsonShadowsocks);
    out["http_config"] = link(&V2rayLinkModel::toJsonHttp);
    out["singboxCoreConfig"] = singboxCoreConfig ? singboxCoreConfig->toJson({.forRunning = false}) : Json();
    out["singPluginConfig"] = singPluginConfig ? singPluginConfig->toJson() : Json();
    return out;
}

} // namespace velmorant
