// Completes a server's engine configuration before a start with what the
// account and the user chose: statistics interface, the account's global
// routing, the DNS preset, the local DNS inbound, and the user's domain rules.
#pragma once

#include "core/constant/enums.h"
#include "core/json/field_table.h"
#include "core/plugin_port/engine_config_filter.h"
#include "core/utils/host_lookup.h"
#include "data/models/rp/login_rp/config.h"
#include "data/models/rp/login_rp/global_service_config.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace velmorant {

struct VpnService;

// Set at every Xray start: whether the running server wants traffic reports.
bool &sendTrafficUsage();

// The current dashboard's global service configurations; none while there is
// no dashboard or it cannot be read (then no global routing applies).
std::optional<GlobalV2rayServiceConfig> dashboardV2rayServiceConfig();
std::optional<GlobalSingBoxServiceConfig> dashboardSingBoxServiceConfig();
// Where those two come from. Set once by the composition root (a second one
// throws std::logic_error, an empty one clears); unset answers give none.
struct DashboardGlobalsProvider {
    std::function<std::optional<GlobalV2rayServiceConfig>()> v2ray;
    std::function<std::optional<GlobalSingBoxServiceConfig>()> singBox;
};
void setDashboardGlobalsProvider(DashboardGlobalsProvider provider);

// The user's domain rules and the built-in direct hosts, each domain in its
// four forms; a rule whose text is an IP address goes to the address lists,
// which the engines match in their IP fields.
struct DomainRuleLists {
    std::vector<std::string> direct;
    std::vector<std::string> block;
    std::vector<std::string> directIps;
    std::vector<std::string> blockIps;
};

// The user's domain rules read once for the texts of one start: while one
// lives, V2ConfigInjector::domainRuleLists() reads the stored rules the first
// time only and then answers the same lists.
class DomainRuleSnapshot {
public:
    DomainRuleSnapshot();
    ~DomainRuleSnapshot();
    DomainRuleSnapshot(const DomainRuleSnapshot &) = delete;
    DomainRuleSnapshot &operator=(const DomainRuleSnapshot &) = delete;

private:
    friend class V2ConfigInjector;
    std::optional<DomainRuleLists> m_lists;
    DomainRuleSnapshot *m_outer;
};

// The per-server values the injector reads besides the configuration holder.
struct ServerFlags {
    std::optional<bool> isReadyToApply;         // the server supplies a whole configuration
    std::optional<bool> needToSendTrafficUsage;
};

// One Xray start's configuration: the service's text read once at the gate
// (V2ConfigInjector::xrayDocument) and the server's records, both completed.
struct XrayStart {
    // A whole configuration (then the records are not written) or the outbound
    // list that stands in for the records' custom text; none for a link-built server.
    std::optional<json::Json> document;
    v2ray::V2rayCoreConfig records;

    bool whole() const { return document && document->is_object(); }
    // The start text, through the engine gate whole and written once; the
    // document is used up. Throws as V2rayCoreConfig::toJson and the gate.
    EngineConfigFilter::StartText text() &&;
};

class V2ConfigInjector {
public:
    // --- Xray ---
    // The start's entry for a server, with the current dashboard's global routing.
    static v2ray::V2rayCoreConfig applyStyles(VpnService &server);
    // The configuration to start. The statistics step may throw; later
    // failures are printed and give the server's own configuration.
    static v2ray::V2rayCoreConfig
    applyStyles(Config &config, const ServerFlags &flags,
                const std::optional<GlobalV2rayServiceConfig> &globals = dashboardV2rayServiceConfig());
    // The same on the document the caller read from the server's custom text
    // (none when it has none), which the completion changes in place: its
    // text is not read again. A failed completion leaves the document as it was given.
    static XrayStart applyStyles(Config &config, const ServerFlags &flags,
                                 const std::optional<GlobalV2rayServiceConfig> &globals,
                                 std::optional<json::Json> document);
    // The gate of an Xray configuration from the service: its custom text read
    // once and passed through EngineConfigFilter::xray (an outbound list as the
    // outbounds of a configuration). Throws for text that is not JSON and for
    // JSON that is neither an object nor an array.
    static json::Json xrayDocument(const std::string &text);
    static v2ray::V2rayCoreConfig &injectV2Api(v2ray::V2rayCoreConfig &config, bool isFullConfig);
    // The same on a whole configuration's document.
    static void injectV2Api(json::Json &whole);
    // The statistics API injectV2Api puts in: the only API an engine gets.
    static v2ray::V2rayApi statsApi();
    // Throws std::logic_error when the holder has no Xray configuration.
    static v2ray::V2rayCoreConfig applyV2rayRemoteConfig(Config &config,
                                                         const std::optional<GlobalV2rayServiceConfig> &globals);
    static v2ray::V2rayCoreConfig changeConfigForDns(const v2ray::V2rayCoreConfig &config);
    static v2ray::V2rayCoreConfig injectRequirement(const v2ray::V2rayCoreConfig &config);
    static v2ray::V2rayCoreConfig injectRequirementToFullConfigV2ray(const v2ray::V2rayCoreConfig &config);
    // The same on the whole configuration's document; when it throws, the document is unchanged.
    static void injectRequirementToFullConfigV2ray(json::Json &whole);

    // The value to write under "outbounds" (an array or null) in place of `outbounds`.
    static json::Json injectV2rayBlockOutboundRule(json::Json outbounds, bool isObservatory = false);
    // The routing object to write in place of `routing` (an object or null).
    // The forms with `lists` take the domain rules read once for a whole document.
    static json::Json injectV2rayDomainRuleSet(json::Json routing);
    static json::Json injectV2rayDomainRuleSet(json::Json routing, const DomainRuleLists &lists);

    // Throws for a stored rule that is not a domain rule.
    static DomainRuleLists domainRuleLists();

    // Whether injectV2rayBlockOutboundRule and injectSingBoxBlockOutboundRule may add outbounds.
    static bool addsOutbounds(bool isObservatory = false);
    // The texts of the domain rule injections, written straight from the records:
    // write(injectV2rayDomainRuleSet(routing.toJson(), lists)) with the balancers
    // dropped (null) unless `keepBalancers`, and the sing-box twins. Each
    // section needs its "rules" (and the DNS its "servers"): the tree forms
    // handle the rest.
    static void writeV2rayRouting(const v2ray::V2Routing &routing, const DomainRuleLists &lists, bool keepBalancers,
                                  json::Writer &w);
    static void writeSingBoxDns(const singbox::SingDns &dns, const DomainRuleLists &lists, json::Writer &w);
    static void writeSingBoxRoute(const singbox::SingRoute &route, const DomainRuleLists &lists, json::Writer &w);
    // The same for a route given as a document (a text standing in for the route).
    static void writeSingBoxRoute(const json::Json &route, const DomainRuleLists &lists, json::Writer &w);

    // --- sing-box ---
    static singbox::SingBoxCoreConfig applySingBoxRemoteConfig(VpnService &server);
    static singbox::SingBoxCoreConfig
    applySingBoxRemoteConfig(Config &config, const ServerFlags &flags,
                             const std::optional<GlobalSingBoxServiceConfig> &globals = dashboardSingBoxServiceConfig());
    static singbox::SingBoxCoreConfig injectRequirementToFullConfigSingbox(const singbox::SingBoxCoreConfig &config);
    // The same on the whole configuration's document; when it throws, the document is unchanged.
    static void injectRequirementToFullConfigSingbox(json::Json &whole);
    // `pluginRuns`: a plug-in outbound runs beside the engine.
    static singbox::SingBoxCoreConfig &injectSingboxInbound(singbox::SingBoxCoreConfig &config,
                                                            InterfaceAdapterMode mode, bool pluginRuns);
    // The same on the whole configuration's document.
    static void injectSingboxInbound(json::Json &whole, InterfaceAdapterMode mode, bool pluginRuns);
    // The gate of a sing-box configuration from the service: its custom text
    // read once and passed through EngineConfigFilter::singBox, a whole
    // configuration (`whole`; throws for none and for JSON that is not an
    // object) or an outbound list (as the outbounds of a configuration;
    // throws for JSON that is not an array). Throws for text that is not JSON.
    static json::Json singBoxDocument(const std::optional<std::string> &text, bool whole);
    // Replaces the outbounds' server host names by their first address; never throws.
    static QCoro::Task<singbox::SingBoxCoreConfig>
    injectSingboxOutboundIP(singbox::SingBoxCoreConfig config, bool isFullConfig, HostLookup lookup = systemHostLookup);

    // The object to write under "dns" in place of `dns`.
    static json::Json injectSingBoxDnsDomainRuleSet(json::Json dns);
    static json::Json injectSingBoxDnsDomainRuleSet(json::Json dns, const DomainRuleLists &lists);
    // The value to write under "outbounds" in place of `outbounds` (a list, or null for none).
    static json::Json injectSingBoxBlockOutboundRule(json::Json outbounds);
    // The route object to write in place of `route` (an object, or null for none).
    static json::Json injectSingBoxDomainRuleSet(json::Json route, bool isPlugin);
    static json::Json injectSingBoxDomainRuleSet(json::Json route, bool isPlugin, const DomainRuleLists &lists);

private:
    static DomainRuleLists readDomainRuleLists();
};

} // namespace velmorant
