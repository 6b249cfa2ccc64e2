/*
 * Builds the client's default sing-box layout from typed records: a DNS section, a route matched
 * first to last, and the inbounds and outbounds, which mainSingConfig2 assembles into a
 * SingBoxCoreConfig. Placeholder entries (a default-constructed DNS rule, inbound and outbound)
 * are put into the lists and then removed by cleaned() and dropEmpty() before a configuration is
 * returned. SingLayoutParts caches one cleaned DNS section and one cleaned route for each plug-in
 * flag. Each is built on the first request and then shared by every configuration made with the
 * same parts. buildSingBoxForV2rayDns builds a separate, smaller layout that has no placeholders.
 */
#include "core/plugin_port/sing_box/sing_config_style.h"

#include "core/plugin_port/dns_presets.h"
#include "core/plugin_port/sing_box/inbound/direct_inbound.h"
#include "core/plugin_port/sing_box/outbound/direct_outbound.h"
#include "core/plugin_port/sing_box/outbound/dns_outbound.h"
#include "core/plugin_port/sing_box/outbound/socks_outbound.h"

#include <QRandomGenerator>

#include <algorithm>

namespace velmorant::singbox {

namespace {

using Strings = std::vector<std::string>;

// The engines' process names, sent directly.
const Strings engineProcesses{"xray",          "mieru",    "naive",     "tun2socks",
                              "tun2socks.exe", "xray.exe", "mieru.exe", "naive.exe"};
// The same names as engineProcesses in another order; this list goes into the route rule that
// sends the engines' port-53 traffic to dns-out.
const Strings engineProcessesForDns{"xray",      "mieru",         "naive",     "xray.exe",
                                    "tun2socks", "tun2socks.exe", "mieru.exe", "naive.exe"};

SingDnsServer dnsServer(std::string tag, std::string address, std::optional<std::string> resolver,
                        std::optional<std::string> strategy, std::optional<std::string> detour)
{
    SingDnsServer server;
    server.tag = std::move(tag);
    server.address = std::move(address);
    server.addressResolver = std::move(resolver);
    server.strategy = std::move(strategy);
    server.detour = std::move(detour);
    return server;
}

// When `outbound` is given it becomes the rule's InetAddress; if rewriteTtl is omitted, the rule's
// TTL is left unset.
SingDnsRules dnsRule(std::string server, std::optional<std::string> outbound, std::optional<std::int64_t> rewriteTtl = {})
{
    SingDnsRules rule;
    if (outbound)
        rule.outbound = InetAddress(*outbound);
    rule.server = std::move(server);
    rule.rewriteTtl = rewriteTtl;
    return rule;
}

SingRouteRules routeRule(std::string outbound)
{
    SingRouteRules rule;
    rule.outbound = std::move(outbound);
    return rule;
}

template <class T>
std::unique_ptr<SingOutbound> outbound(std::string type, std::string tag)
{
    auto o = std::make_unique<T>();
    o->type = std::move(type);
    o->tag = std::move(tag);
    return o;
}

// The "proxy" outbound used when a plug-in or Xray does the proxying: sing-box hands traffic to
// the local SOCKS port. The static_cast holds because outbound<SocksOutbound> has just made a
// SocksOutbound.
std::unique_ptr<SingOutbound> localSocks()
{
    auto socks = outbound<SocksOutbound>("socks", "proxy");
    auto *s = static_cast<SocksOutbound *>(socks.get());
    s->server = "127.0.0.1";
    s->serverPort = pluginSocksPort;
    return socks;
}

std::unique_ptr<SingInbound> pluginMappingInbound()
{
    auto direct = std::make_unique<DirectInbound>();
    direct->type = "direct";
    direct->tag = "c-0-mapping-3";
    direct->overrideAddress = "";
    direct->overridePort = 2013;
    ListenFields listen;
    listen.listen = "127.0.0.1";
    listen.listenPort = 10803;
    direct->listenFields = listen;
    return direct;
}

// Drop the placeholders and anything else that writes as nothing.
SingDns cleaned(SingDns dns)
{
    // The leading SingDnsRules{} that singDnsLocal puts first is one such placeholder; every
    // section this file builds with singDnsLocal passes through here before it goes into a
    // configuration.
    if (auto &rules = dns.rules)
        std::erase_if(*rules, [](const SingDnsRules &r) { return r.writesNothing(); });
    if (auto &servers = dns.servers)
        std::erase_if(*servers, [](const SingDnsServer &s) { return s.writesNothing(); });
    return dns;
}

SingRoute cleaned(SingRoute route)
{
    if (route.rules)
        std::erase_if(*route.rules, [](const SingRouteRules &r) { return r.writesNothing(); });
    return route;
}

template <class List>
void dropEmpty(std::optional<List> &list)
{
    // A null pointer counts as empty too, so mainSingConfig2's default-constructed inbound and
    // outbound are removed here when they write nothing.
    if (list)
        std::erase_if(*list, [](const auto &entry) { return !entry || entry->writesNothing(); });
}

SingLog infoLog()
{
    SingLog log;
    log.level = "info";
    return log;
}

} // namespace

SingDns singDnsLocal()
{
    const std::string resolverAddress = getSelectedDnsAddress().toStdString();
    const std::string direct = std::string(dnsAddressPrefix) + "8.8.8.8";
    SingDns dns;
    dns.servers = std::vector<SingDnsServer>{
        dnsServer("dns-remote", dnsAddressPrefix + resolverAddress, "dns-resolver", "prefer_ipv4", "proxy"),
        dnsServer("dns-direct", direct, "dns-resolver", "prefer_ipv4", "direct"),
        dnsServer("dns-resolver", direct, std::nullopt, std::nullopt, "direct"),
        dnsServer("dns-block", "rcode://success", std::nullopt, std::nullopt, std::nullopt),
    };
    SingDnsRules checkHost = dnsRule("dns-remote", std::nullopt);
    checkHost.domain = Strings{connectivityCheckHost};
    SingDnsRules rosetta = dnsRule("dns-direct", std::nullopt);
    rosetta.processPath = Strings{"/usr/libexec/rosetta/oahd"};
    // The first entry is the placeholder that cleaned() removes. The rules are tried in order, so
    // the "any" rule that sends to dns-resolver is reached before the later ones; the dns-direct
    // rules rewrite the TTL of their answers to 20.
    dns.rules = std::vector<SingDnsRules>{
        SingDnsRules{},
        dnsRule("dns-resolver", "any"),
        dnsRule("dns-direct", "direct", 20),
        dnsRule("dns-direct", "any", 20),
        checkHost,
        rosetta,
    };
    dns.independentCache = false;
    return dns;
}

SingRoute geoipRoute(bool isPlugin)
{
    SingRouteRules dnsPort = routeRule("dns-out");
    dnsPort.port = std::vector<std::int64_t>{53};
    SingRouteRules dnsPortProxy = routeRule("proxy");
    dnsPortProxy.port = std::vector<std::int64_t>{53};
    SingRouteRules dnsIn = routeRule("dns-out");
    dnsIn.inbound = Strings{"dns-in"};
    SingRouteRules engineDns = routeRule("dns-out");
    engineDns.port = std::vector<std::int64_t>{53};
    engineDns.processName = engineProcessesForDns;
    SingRouteRules engines = routeRule("direct");
    engines.processName = engineProcesses;

    // Order matters because the first matching rule wins. Port-53 traffic goes to dns-out before
    // the plug-in rule and the engine rules are reached, and the plug-in's mapping rule is
    // inserted ahead of the engine rules. Traffic that matches no rule goes to "proxy".
    SingRoute route;
    route.rules = std::vector<SingRouteRules>{dnsPort, dnsPortProxy, dnsIn};
    if (isPlugin) {
        SingRouteRules plugin = routeRule("direct");
        plugin.inbound = Strings{"c-0-mapping-3"};
        route.rules->push_back(plugin);
    }
    route.rules->push_back(engineDns);
    route.rules->push_back(engines);
    route.final = "proxy";
    route.autoDetectInterface = true;
    return route;
}

MixedInbound getMixedInbound()
{
    MixedInbound mixed;
    mixed.type = "mixed";
    mixed.tag = "mixed-in";
    mixed.setSystemProxy = true;
    ListenFields listen;
    listen.listen = "127.0.0.1";
    listen.listenPort = mixedProxyPort;
    listen.sniff = true;
    listen.sniffOverrideDestination = false;
    listen.domainStrategy = "prefer_ipv4";
    mixed.listenFields = listen;
    return mixed;
}

TunInbound getTunConfig(bool pluginRuns)
{
    ListenFields listen;
    listen.sniff = true;
    listen.sniffOverrideDestination = !pluginRuns;
    // bounded(10000u) gives 0..9999, so the interface gets a name such as "utun4821". Each call
    // picks a new number, so two calls can give different names.
    const quint32 number = QRandomGenerator::global()->bounded(10000u);
    return TunInbound({"198.18.0.1/16", "fd00::1/126"}, "utun" + std::to_string(number), listen);
}

SharedOptional<SingDns> SingLayoutParts::dns()
{
    // The section is built from the settings read on the first call; a later change of the
    // selected DNS preset does not reach parts that already hold it.
    if (!m_dns)
        m_dns = std::make_shared<const SingDns>(cleaned(singDnsLocal()));
    return SharedOptional<SingDns>::sharing(m_dns);
}

SharedOptional<SingRoute> SingLayoutParts::route(bool isPlugin)
{
    // Slot 1 caches the plug-in route and slot 0 the other one, so each flag's route is built at
    // most once per parts object.
    std::shared_ptr<const SingRoute> &route = m_routes[isPlugin ? 1 : 0];
    if (!route)
        route = std::make_shared<const SingRoute>(cleaned(geoipRoute(isPlugin)));
    return SharedOptional<SingRoute>::sharing(route);
}

SingBoxCoreConfig mainSingConfig2(const std::optional<Json> &customOutbounds, bool isFullConfig, bool isPlugin,
                                  SingLayoutParts *parts)
{
    SingBoxCoreConfig config;
    if (isFullConfig) {
        // With isFullConfig nothing else is set, because the text is the whole configuration; an
        // absent value is written as the text of a default-constructed Json.
        config.customOutbounds = customOutbounds.value_or(Json()).dump();
        return config;
    }
    config.log = infoLog();
    // Without parts, each call builds and cleans its own copy, and the route below does the same.
    config.dns = parts ? parts->dns() : SharedOptional<SingDns>(cleaned(singDnsLocal()));
    config.inbounds.emplace();
    // A default-constructed inbound stands first; dropEmpty() at the end removes it when it writes
    // nothing.
    config.inbounds->push_back(std::make_unique<SingInbound>());
    if (isPlugin)
        config.inbounds->push_back(pluginMappingInbound());
    // A custom outbound text stands in for the whole list, so no direct, bypass or dns-out
    // outbound is added with it. Without that text, the plug-in's SOCKS outbound takes the "proxy"
    // tag ahead of the other entries.
    if (customOutbounds) {
        config.customOutbounds = customOutbounds->dump();
    } else {
        config.outbounds.emplace();
        if (isPlugin)
            config.outbounds->push_back(localSocks());
        config.outbounds->push_back(std::make_unique<SingOutbound>());
        config.outbounds->push_back(outbound<DirectOutbound>("direct", "direct"));
        config.outbounds->push_back(outbound<DirectOutbound>("direct", "bypass"));
        config.outbounds->push_back(outbound<DnsOutbound>("dns", "dns-out"));
    }
    config.route = parts ? parts->route(isPlugin) : SharedOptional<SingRoute>(cleaned(geoipRoute(isPlugin)));
    dropEmpty(config.outbounds);
    dropEmpty(config.inbounds);
    return config;
}

SingBoxCoreConfig SingConfigStyle::buildSingBoxConfig(bool isPlugin, const std::optional<Json> &customOutbounds,
                                                      bool isFullConfig)
{
    return mainSingConfig2(customOutbounds, isFullConfig, isPlugin);
}

SingBoxCoreConfig SingConfigStyle::buildSingBoxForV2rayDns()
{
    // The layout has one "local" DNS server that the single DNS rule sends every query to, an
    // empty inbound list, and a route whose final "proxy" is the local SOCKS outbound. Nothing
    // here goes through cleaned(), since no placeholders are added.
    SingBoxCoreConfig config;
    config.log = infoLog();
    SingDns dns;
    SingDnsServer local;
    local.tag = "local";
    local.address = "local";
    dns.servers = std::vector<SingDnsServer>{local};
    dns.rules = std::vector<SingDnsRules>{dnsRule("local", "any")};
    config.dns = dns;
    config.inbounds.emplace();
    config.outbounds.emplace();
    config.outbounds->push_back(localSocks());
    config.outbounds->push_back(outbound<DirectOutbound>("direct", "direct"));

    // From here on this local variable hides the helper dnsRule for the rest of the method; the
    // DNS rule above was made before it.
    SingRouteRules dnsRule = routeRule("direct");
    dnsRule.protocol = InetAddress("dns");
    dnsRule.port = std::vector<std::int64_t>{53};
    SingRouteRules engines = routeRule("direct");
    engines.processName = engineProcesses;
    engines.processName->push_back("sing-box.exe");
    engines.processName->push_back("sing-box");
    SingRoute route;
    route.rules = std::vector<SingRouteRules>{dnsRule, engines};
    route.final = "proxy";
    route.autoDetectInterface = true;
    config.route = route;
    return config;
}

} // namespace velmorant::singbox
