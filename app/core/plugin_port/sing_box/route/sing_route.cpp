#include "core/plugin_port/sing_box/route/sing_route.h"

namespace velmorant::singbox {

using json::field;

const std::vector<Field<SingRouteRules>> &SingRouteRules::table()
{
    using R = SingRouteRules;
    static const std::vector<Field<R>> t{
        field("inbound", &R::inbound),
        field("ip_version", &R::ipVersion),
        field("network", &R::network),
        field("auth_user", &R::authUser),
        field("protocol", &R::protocol),
        field("domain", &R::domain),
        field("domain_suffix", &R::domainSuffix),
        field("domain_keyword", &R::domainKeyword),
        field("domain_regex", &R::domainRegex),
        field("geosite", &R::geosite),
        field("rule_set", &R::ruleSet),
        field("source_geoip", &R::sourceGeoip),
        field("geoip", &R::geoip),
        field("source_ip_cidr", &R::sourceIpCidr),
        field("ip_cidr", &R::ipCidr),
        field("source_port", &R::sourcePort),
        field("source_port_range", &R::sourcePortRange),
        field("port", &R::port),
        field("port_range", &R::portRange),
        field("process_name", &R::processName),
        field("process_path", &R::processPath),
        field("package_name", &R::packageName),
        field("user", &R::user),
        field("user_id", &R::userId),
        field("clash_mode", &R::clashMode),
        field("ip_is_private", &R::ipIsPrivate),
        field("invert", &R::invert),
        field("outbound", &R::outbound),
        field("action", &R::action),
        field("strategy", &R::strategy),
        field("timeout", &R::timeout),
        field("override_address", &R::overrideAddress),
        field("override_port", &R::overridePort),
    };
    return t;
}

const std::vector<Field<SingRuleSet>> &SingRuleSet::table()
{
    using S = SingRuleSet;
    static const std::vector<Field<S>> t{
        field("tag", &S::tag), field("type", &S::type), field("format", &S::format),
        field("url", &S::url), field("path", &S::path), field("download_detour", &S::downloadDetour),
    };
    return t;
}

const std::vector<Field<SingRoute>> &SingRoute::table()
{
    using R = SingRoute;
    static const std::vector<Field<R>> t{
        field("rules", &R::rules),
        field("rule_set", &R::ruleSet),
        field("final", &R::final),
        field("auto_detect_interface", &R::autoDetectInterface),
        field("override_android_vpn", &R::overrideAndroidVpn),
        field("default_interface", &R::defaultInterface),
        field("default_mark", &R::defaultMark),
        field("default_domain_resolver", &R::defaultDomainResolver),
        field("default_network_strategy", &R::defaultNetworkStrategy),
        field("default_network_type", &R::defaultNetworkType),
        field("default_fallback_network_type", &R::defaultFallbackNetworkType),
        field("default_fallback_delay", &R::defaultFallbackDelay),
    };
    return t;
}

} // namespace velmorant::singbox
