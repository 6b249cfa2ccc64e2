/*
 * Completes the server-supplied Xray and sing-box configurations before an engine starts, working
 * either on the typed records (an outbound list plus typed routing) or on a whole-configuration
 * JSON object. For Xray, applyStyles optionally adds the statistics API, applies the account's
 * global routing whose id matches the server's ruleId, and then adds DNS, a DNS inbound, block and
 * direct outbounds, and the user's and built-in domain rules. The sing-box path does the same for
 * its "route" and "dns" sections and its inbounds. The domain rule lists are read once per live
 * DomainRuleSnapshot. The write* functions stream the same rule layout straight to a json::Writer
 * instead of building trees.
 */
#include "core/plugin_port/v2ray/v2_config_injector.h"

#include "core/config/box_store.h"
#include "core/config/local_storage.h"
#include "core/plugin_port/dns_presets.h"
#include "core/plugin_port/engine_config_filter.h"
#include "core/json/parse.h"
#include "core/json/write.h"
#include "core/plugin_port/sing_box/sing_config_style.h"
#include "core/plugin_port/v2ray/link_parser.h"
#include "core/utils/app_print.h"
#include "core/utils/desktop_utils.h"
#include "core/utils/extensions.h"
#include "core/utils/one_provider.h"
#include "data/datastores/local/shared_store.h"
#include "data/datastores/local/singletons.h"
#include "data/models/rp/login_rp/server_records.h"
#include "core/config/model/domain_rule.h"

#include <QCoro/QCoroTask>

#include <algorithm>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

namespace velmorant {

using json::Json;
using singbox::SingBoxCoreConfig;
using v2ray::V2rayCoreConfig;

// One flag for the whole process. applyStyles overwrites it from the server's flags on every call.
bool &sendTrafficUsage()
{
    static bool value = false;
    return value;
}

namespace {

DashboardGlobalsProvider &dashboardGlobals()
{
    // Empty until setDashboardGlobalsProvider installs the two callbacks.
    static DashboardGlobalsProvider provider;
    return provider;
}

} // namespace

void setDashboardGlobalsProvider(DashboardGlobalsProvider provider)
{
    // Each callback is handed to setOneProvider on its own, with a label naming it.
    setOneProvider(dashboardGlobals().v2ray, std::move(provider.v2ray), "the dashboard's V2Ray routing");
    setOneProvider(dashboardGlobals().singBox, std::move(provider.singBox), "the dashboard's sing-box routing");
}

// The account's global routings from the current dashboard; no dashboard (or no
// controller yet) means no global routing.
std::optional<GlobalV2rayServiceConfig> dashboardV2rayServiceConfig()
{
    return dashboardGlobals().v2ray ? dashboardGlobals().v2ray() : std::nullopt;
}

std::optional<GlobalSingBoxServiceConfig> dashboardSingBoxServiceConfig()
{
    // Same rule as the V2Ray one: without a provider there is no global routing.
    return dashboardGlobals().singBox ? dashboardGlobals().singBox() : std::nullopt;
}

namespace {

// Configurations are also written before the settings store opens (while the
// dashboard is read); the stored choices then have their defaults.
bool storeOpen()
{
    return LocalStorageProvider::prefs != nullptr;
}

bool directDomainSwitch()
{
    // Off whenever the store is not yet open, so that early configurations get no user domain
    // rules and no added outbounds.
    return storeOpen() && SharedStore::isDirectDomain();
}

// The selected preset's DNS section, else one plain resolver with the presets' hosts.
v2ray::Dns selectedDnsSection()
{
    // presetDns yields nothing when the selection maps to no preset. The fallback then uses the
    // presets' hosts table and a single address server.
    if (std::optional<v2ray::Dns> preset = presetDns(dnsPresetIndex(currentDnsSelection())))
        return std::move(*preset);
    v2ray::Dns fallback;
    fallback.hosts = hostsTable();
    fallback.servers = std::vector<v2ray::DnsServer>{{"8.8.8.8", std::nullopt, v2ray::DnsServerType::ADDRESS}};
    return fallback;
}

v2ray::InBound dnsInbound()
{
    v2ray::InBound in;
    in.tag = "dns-in";
    in.listen = "127.0.0.1";
    in.port = 10853;
    in.protocol = "dokodemo-door";
    in.settings.address = getSelectedDnsAddress().toStdString();
    in.settings.port = 53;
    in.settings.network = "tcp,udp";
    return in;
}

v2ray::Rule port53Rule(bool observatory)
{
    // Without an observatory the rule targets the "proxy" outbound. With one it has no outboundTag
    // and targets the "balancer" balancer instead. Either way it catches port 53 traffic from the
    // "socks" and "http" inbounds.
    v2ray::Rule rule(observatory ? std::nullopt : std::optional<std::string>("proxy"));
    rule.port = "53";
    rule.inboundTag = v2ray::TextList{"socks", "http"};
    if (observatory)
        rule.balancerTag = "balancer";
    return rule;
}

Json parseObject(const std::optional<std::string> &text)
{
    // A missing text is a logic error. Text that is not JSON throws from json::parse, and any
    // non-object throws a type error.
    if (!text)
        throw std::logic_error("the configuration has no whole-configuration text");
    Json decoded = json::parse(*text);
    if (!decoded.is_object())
        json::throwTypeError("object", decoded);
    return decoded;
}

// Whether a text or key anywhere in the value holds `part` (what a search of its written text finds).
bool anyTextHolds(const Json &value, std::string_view part)
{
    // Only texts and keys are searched, and numbers, booleans and null never match. Example: an
    // inbound holding "protocol": "dokodemo-door" matches the part "dokodemo-door", and so does a
    // longer tag that contains it.
    switch (value.type()) {
    case Json::value_t::string:
        return value.get_ref<const std::string &>().find(part) != std::string::npos;
    case Json::value_t::array:
        return std::any_of(value.begin(), value.end(), [part](const Json &item) { return anyTextHolds(item, part); });
    case Json::value_t::object:
        for (auto it = value.begin(); it != value.end(); ++it)
            if (it.key().find(part) != std::string::npos || anyTextHolds(it.value(), part))
                return true;
        return false;
    default:
        return false;
    }
}

// A whole server-supplied configuration (an object), as opposed to an outbound
// list. Text that is not JSON throws.
bool isWholeConfiguration(const V2rayCoreConfig &config)
{
    // A whole configuration is an object. An outbound list is an array, and so is anything else
    // that is not an object.
    return config.customOutbounds && json::parse(*config.customOutbounds).is_object();
}

std::vector<v2ray::Balancer> requireBalancers(const V2rayCoreConfig &config)
{
    // Throws when an observatory is present but the routing has no balancers. Otherwise it returns
    // a copy of the list.
    if (!config.routing || !config.routing->balancers)
        throw std::logic_error("a burst observatory without routing balancers");
    return *config.routing->balancers;
}

bool anyTopLevelValue(const Json &list, const char *value)
{
    // Looks only at the direct members of each object in the list. Example: {"protocol":
    // "freedom"} matches "freedom", while {"settings": {"x": "freedom"}} does not, and neither
    // does a list that is not an array.
    if (!list.is_array())
        return false;
    for (const Json &item : list) {
        if (!item.is_object())
            continue;
        for (const auto &[key, entry] : item.items())
            if (entry.is_string() && entry.get<std::string>() == value)
                return true;
    }
    return false;
}

// The part after the first `separator`, up to a further one.
std::string partAfter(const std::string &text, std::string_view separator)
{
    const std::string rest = text.substr(text.find(separator) + separator.size());
    return rest.substr(0, rest.find(separator));
}

// The separators are ASCII, so the forms are cut from the UTF-8 text as from the UTF-16 one.
void appendForms(std::vector<std::string> &list, const QString &domainText)
{
    const std::string domain = domainText.toStdString();
    const auto schemeEnd = domain.find("://");
    // Without "://" the scheme defaults to "https".
    const std::string scheme = schemeEnd != std::string::npos ? domain.substr(0, schemeEnd) : "https";
    std::string bare = domain;
    if (domain.find("://www.") != std::string::npos)
        bare = partAfter(domain, "://www.");
    else if (schemeEnd != std::string::npos)
        bare = partAfter(domain, "://");
    else if (domain.find("www.") != std::string::npos)
        bare = partAfter(domain, "www.");
    list.push_back(bare);
    list.push_back(scheme + "://www." + bare);
    list.push_back("www." + bare);
    list.push_back(scheme + "://" + bare);
}

using Texts = std::vector<std::string>;

// A JSON list of texts, sized once.
Json textList(const Texts &texts)
{
    Json list = Json::array();
    auto &items = list.get_ref<Json::array_t &>();
    // Reserved to the final size, so filling the array never reallocates.
    items.reserve(texts.size());
    for (const std::string &text : texts)
        items.emplace_back(text);
    return list;
}

// An object of text members in the given order, sized once.
Json textObject(std::initializer_list<std::pair<const char *, const char *>> members)
{
    Json object = Json::object();
    auto &map = object.get_ref<Json::object_t &>();
    map.reserve(members.size());
    // emplace_back on the object's storage keeps the members in the order given.
    for (const auto &[key, value] : members)
        map.emplace_back(key, value);
    return object;
}

// One Xray rule of the given list (the written form of a "field" rule).
Json xrayRule(const char *listKey, const Texts &values, const char *outbound)
{
    // Members are written as type, the list, outboundTag and then enabled. writeXrayRule streams
    // exactly this form.
    Json rule = Json::object();
    auto &map = rule.get_ref<Json::object_t &>();
    map.reserve(4);
    map.emplace_back("type", "field");
    map.emplace_back(listKey, textList(values));
    map.emplace_back("outboundTag", outbound);
    map.emplace_back("enabled", true);
    return rule;
}

// Xray matches a rule only when all its fields match: the domains and the
// addresses of one kind need a rule each. None for empty lists.
Json xrayRules(const Texts &domains, const Texts &addresses, const char *outbound)
{
    Json rules = Json::array();
    if (!domains.empty())
        rules.push_back(xrayRule("domain", domains, outbound));
    if (!addresses.empty())
        rules.push_back(xrayRule("ip", addresses, outbound));
    return rules;
}

// sing-box matches a rule when its domains or its addresses match: one rule
// carries both, followed by the rule's `action` fields. None for empty lists.
Json singRules(const Texts &domains, const Texts &addresses, const Json &action)
{
    if (domains.empty() && addresses.empty())
        return Json::array();
    Json rule = Json::object();
    // Room for the two lists plus every member of the action.
    json::makeRoom(rule, 2 + action.size());
    if (!domains.empty())
        rule["domain"] = textList(domains);
    if (!addresses.empty())
        rule["ip_cidr"] = textList(addresses);
    // The action's members are added after the lists, for example "outbound": "direct" or
    // "action": "reject".
    rule.update(action);
    Json rules = Json::array();
    rules.push_back(std::move(rule));
    return rules;
}

// Throws for a section the domain rules cannot be put into.
void requireRules(const Json &section)
{
    // The section must be an object that holds an array under "rules".
    const auto rules = section.is_object() ? section.find("rules") : section.end();
    if (!section.is_object() || rules == section.end() || !rules->is_array())
        throw std::logic_error("a rule section without a \"rules\" list");
}

Json &rulesOf(Json &section)
{
    // Checked first, so that operator[] never creates a "rules" key.
    requireRules(section);
    return section["rules"];
}

// A section the service gave (not null) must take the domain rules.
void requireRulesIfGiven(const Json &whole, const char *key)
{
    // An absent or null section passes; the default section is made later.
    const auto section = whole.find(key);
    if (section != whole.end() && !section->is_null())
        requireRules(*section);
}

// The section begins with the direct rules, then the block rules, then its own.
void prependRules(Json &section, Json directRules, Json blockRules)
{
    Json &rules = rulesOf(section);
    auto &list = rules.get_ref<Json::array_t &>();
    auto &direct = directRules.get_ref<Json::array_t &>();
    auto &block = blockRules.get_ref<Json::array_t &>();
    // The block rules are inserted at the front first, and then the direct rules in front of them.
    // The result is direct, then block, then the section's own rules.
    list.insert(list.begin(), std::make_move_iterator(block.begin()), std::make_move_iterator(block.end()));
    list.insert(list.begin(), std::make_move_iterator(direct.begin()), std::make_move_iterator(direct.end()));
}

// A section made here lists the block rules, then the direct rules.
void appendRules(Json &rules, Json directRules, Json blockRules)
{
    auto &list = rules.get_ref<Json::array_t &>();
    // The block rules are appended before the direct ones, the reverse of prependRules.
    for (Json *source : {&blockRules, &directRules})
        for (Json &rule : *source)
            list.push_back(std::move(rule));
}

bool hasTag(const Json &list, const std::string &tag)
{
    if (!list.is_array())
        return false;
    for (const Json &item : list)
        if (item.is_object()) {
            const auto found = item.find("tag");
            // Only a "tag" member that equals the text counts. A list that is not an array holds
            // no tags.
            if (found != item.end() && *found == tag)
                return true;
        }
    return false;
}

// Whether the document's text holds "`word`" (quotes included): as a key or a
// text equal to the word, or a text ending in a quote and the word. Reads the
// tree in place of writing the document to search it.
bool namesInText(const Json &value, const std::string &word)
{
    // Example with the word "direct": "direct" and "x\"direct" match, while "indirect" and
    // "direct-out" do not.
    const auto names = [&word](const std::string &text) {
        return text.size() >= word.size() && text.ends_with(word)
               && (text.size() == word.size() || text[text.size() - word.size() - 1] == '"');
    };
    switch (value.type()) {
    case Json::value_t::string:
        return names(value.get_ref<const std::string &>());
    case Json::value_t::array:
        for (const Json &item : value)
            if (namesInText(item, word))
                return true;
        return false;
    case Json::value_t::object:
        for (auto it = value.begin(); it != value.end(); ++it)
            if (names(it.key()) || namesInText(it.value(), word))
                return true;
        return false;
    default:
        return false;
    }
}

Json singDirectOutbound()
{
    return textObject({{"type", "direct"}, {"tag", "direct"}});
}

Json singInboundFor(InterfaceAdapterMode mode, bool pluginRuns)
{
    // Tunnel mode gets the tun inbound, which also depends on pluginRuns. Every other mode gets
    // the mixed inbound.
    return mode == InterfaceAdapterMode::TUNNEL ? singbox::getTunConfig(pluginRuns).toJson()
                                                : singbox::getMixedInbound().toJson();
}

} // namespace

// ---------------------------------------------------------------- Xray

namespace {

// The server's own configuration with the matching global routing applied, in place.
V2rayCoreConfig &remoteConfigured(Config &config, const std::optional<GlobalV2rayServiceConfig> &globals)
{
    if (!config.v2rayCoreConfig)
        throw std::logic_error("the server has no Xray configuration");
    V2rayCoreConfig &own = *config.v2rayCoreConfig;
    // With no ruleId, no globals or no routing list, the server's own configuration is returned
    // unchanged.
    if (!config.ruleId || !globals || !globals->globalRouting)
        return own;
    for (const GlobalV2rayRouting &entry : *globals->globalRouting) {
        // The first entry whose id equals ruleId decides the result; later entries with the same
        // id are never read.
        if (entry.id != config.ruleId)
            continue;
        if (!entry.routing) {
            appPrint(logConnection(), "vesk the matching global routing has no routing");
            return own;
        }
        // Writes into the server's own record. The routing text is only parsed later, by
        // injectRequirement.
        own.customRouting = entry.routing;
        appPrint(logConnection(), "vesk v2ray routing rule applying to config");
        return own;
    }
    return own;
}

} // namespace

XrayStart V2ConfigInjector::applyStyles(Config &config, const ServerFlags &flags,
                                        const std::optional<GlobalV2rayServiceConfig> &globals,
                                        std::optional<Json> document)
{
    if (!config.v2rayCoreConfig)
        throw std::logic_error("the server has no Xray configuration");
    // Set before anything can fail, so that it holds even when the completion falls back.
    sendTrafficUsage() = flags.needToSendTrafficUsage.value_or(false);
    const bool readyToApply = flags.isReadyToApply.value_or(false);
    const bool whole = document && document->is_object();
    // The API goes into the document when it is a whole configuration, and into the records
    // otherwise. The records are changed before any copy is made, so the completed copy and the
    // fallback both carry it.
    if (sendTrafficUsage()) {
        if (whole)
            injectV2Api(*document);
        else
            injectV2Api(*config.v2rayCoreConfig, false);
    }
    XrayStart start;
    try {
        // When the server is not ready, the global routing is applied first. A whole document
        // still continues to the full completion below.
        if (!readyToApply) {
            V2rayCoreConfig &remote = remoteConfigured(config, globals);
            if (!whole) {
                // The completion copies what it keeps: no copy of the whole configuration first.
                start.records = injectRequirement(remote);
                start.records.log = v2ray::Log{"debug"};
                start.document = std::move(document);
                return start;
            }
        } else if (!whole) {
            // A ready server needs a whole document. The throws here land in the catch below.
            if (!document)
                throw std::logic_error("the configuration has no whole-configuration text");
            json::throwTypeError("object", *document);
        }
        injectRequirementToFullConfigV2ray(*document);
        start.document = std::move(document);
        return start;
    } catch (const std::exception &error) {
        appPrint(logConnection(), QStringLiteral("vesk ") + QString::fromUtf8(error.what()));
        // The server's own configuration (a failed completion left the document as it was).
        start.records = *config.v2rayCoreConfig;
        start.document = std::move(document);
        return start;
    }
}

V2rayCoreConfig V2ConfigInjector::applyStyles(Config &config, const ServerFlags &flags,
                                              const std::optional<GlobalV2rayServiceConfig> &globals)
{
    std::optional<Json> document;
    if (config.v2rayCoreConfig && config.v2rayCoreConfig->customOutbounds) {
        // JSON errors and the type error are thrown outside applyStyles' catch, so they reach this
        // function's caller.
        document = json::parse(*config.v2rayCoreConfig->customOutbounds);
        if (!document->is_object() && !document->is_array())
            json::throwTypeError("object or array", *document);
    }
    const bool whole = document && document->is_object();
    XrayStart start = applyStyles(config, flags, globals, std::move(document));
    // For a whole document the records are a deep copy of the server's configuration. Its text is
    // then replaced by the completed document.
    if (whole)
        start.records = config.v2rayCoreConfig->deepCopy();
    // The text stands for the document, as the server holds it.
    if (start.document)
        start.records.customOutbounds = json::write(std::move(*start.document));
    return start.records;
}

Json V2ConfigInjector::xrayDocument(const std::string &text)
{
    // A whole configuration goes through the Xray filter and an outbound list through the outbound
    // filter. Anything else throws.
    Json document = json::parse(text);
    if (document.is_object())
        EngineConfigFilter::xray(document);
    else if (document.is_array())
        EngineConfigFilter::xrayOutbounds(document);
    else
        json::throwTypeError("object or array", document);
    return document;
}

EngineConfigFilter::StartText XrayStart::text() &&
{
    // A whole document is sent as it is. Otherwise the records build the run document around the
    // outbound list.
    if (whole())
        return EngineConfigFilter::xrayStart(std::move(*document), true);
    return EngineConfigFilter::xrayStart(records.runDocument(std::move(document)), true);
}

v2ray::V2rayApi V2ConfigInjector::statsApi()
{
    // Only the statistics service: the handler and logger services would let any
    // local process add outbounds to an engine running with administrator rights.
    return v2ray::V2rayApi{"api", "127.0.0.1:8080", std::vector<std::string>{"StatsService"}};
}

V2rayCoreConfig &V2ConfigInjector::injectV2Api(V2rayCoreConfig &config, bool isFullConfig)
{
    // The record form sets api, an empty stats section and a policy whose four system flags are
    // all true.
    if (!isFullConfig) {
        config.api = statsApi();
        config.stats = v2ray::Stats{};
        config.policy = v2ray::Policy{v2ray::PolicySystem{true, true, true, true}};
        return config;
    }
    // The whole configuration is read from its text, completed, and written back to the same text.
    Json whole = parseObject(config.customOutbounds);
    injectV2Api(whole);
    config.customOutbounds = json::write(whole);
    return config;
}

void V2ConfigInjector::injectV2Api(Json &whole)
{
    // Replaces any api, policy or stats the document already had.
    whole["api"] = statsApi().toJson();
    whole["policy"] = v2ray::Policy{v2ray::PolicySystem{true, true, true, true}}.toJson();
    whole["stats"] = v2ray::Stats{}.toJson();
}

V2rayCoreConfig V2ConfigInjector::applyV2rayRemoteConfig(Config &config,
                                                         const std::optional<GlobalV2rayServiceConfig> &globals)
{
    // Changes config in place and returns a copy of the result.
    return remoteConfigured(config, globals);
}

V2rayCoreConfig V2ConfigInjector::changeConfigForDns(const V2rayCoreConfig &config)
{
    // Picks the path from the text's form: an object gets the whole completion, and anything else
    // gets the record completion.
    if (isWholeConfiguration(config))
        return injectRequirementToFullConfigV2ray(config);
    return injectRequirement(config);
}

V2rayCoreConfig V2ConfigInjector::injectRequirement(const V2rayCoreConfig &config)
{
    // Whether the run uses a balancer for the proxy, decided by the presence of a burst
    // observatory.
    const bool observatory = config.burstObservatory.has_value();
    // A deep copy, so the caller's records, including the shared rules, are never changed.
    V2rayCoreConfig copy = config.deepCopy();
    copy.dns = selectedDnsSection();
    copy.inbounds.push_back(dnsInbound());

    // Without a routing text the record's own routing is kept. It only gets its balancers
    // refreshed and, when there is an outbound list, a "dns-out" outbound of the dns protocol.
    if (!copy.customRouting) {
        if (observatory && copy.routing)
            copy.routing->balancers = requireBalancers(config);
        if (copy.outbounds) {
            v2ray::OutBound dnsOut;
            dnsOut.tag = "dns-out";
            dnsOut.protocol = v2ray::Protocol::dns;
            copy.outbounds->push_back(dnsOut);
        }
    } else {
        // The routing text replaces the routing entirely. Its parse errors and a missing "rules"
        // key throw out of this function.
        const Json decoded = json::parse(*copy.customRouting);
        copy.routing = v2ray::V2Routing::fromJson(decoded);
        // Example: {"outboundTag": "proxy", "domain": [...]} becomes {"domain": [...],
        // "balancerTag": "balancer"}. Rules sent to other outbounds keep all their keys.
        if (observatory) {
            const Json &rules = decoded.at("rules");
            if (!rules.is_array())
                json::throwTypeError("array", rules);
            std::vector<v2ray::Rule> rewritten;
            for (const Json &rule : rules) {
                if (!rule.is_object())
                    json::throwTypeError("object", rule);
                Json entry = Json::object();
                bool toBalancer = false;
                for (const auto &[key, value] : rule.items()) {
                    if (key == "outboundTag" && value == "proxy")
                        toBalancer = true;
                    else
                        entry[key] = value;
                }
                if (toBalancer)
                    entry["balancerTag"] = "balancer";
                rewritten.push_back(v2ray::Rule::fromJson(entry));
            }
            copy.routing->balancers = requireBalancers(config);
            copy.routing->rules = std::move(rewritten);
        }
    }

    // The port 53 rule comes after every other rule. It is added only when the routing has a rules
    // list.
    if (copy.routing && copy.routing->rules)
        copy.routing->rules->push_back(port53Rule(observatory));
    if (!copy.routing)
        throw std::logic_error("a configuration without routing");
    // The completed routing stands in the text's place: no text to write and read again.
    copy.customRouting.reset();
    return copy;
}

V2rayCoreConfig V2ConfigInjector::injectRequirementToFullConfigV2ray(const V2rayCoreConfig &config)
{
    V2rayCoreConfig copy = config.deepCopy();
    Json whole = parseObject(config.customOutbounds);
    injectRequirementToFullConfigV2ray(whole);
    copy.customOutbounds = json::write(whole);
    return copy;
}

void V2ConfigInjector::injectRequirementToFullConfigV2ray(Json &whole)
{
    // Everything that can fail comes before the first change.
    const DomainRuleLists lists = domainRuleLists();
    std::optional<Json> inbounds;
    // The default inbounds are used only when the document has no "inbounds" key at all.
    if (!whole.contains("inbounds")) {
        inbounds = Json::array();
        for (const v2ray::InBound &in : v2rayInBound())
            inbounds->push_back(in.toJson());
    }
    const Json &givenInbounds = inbounds ? *inbounds : whole["inbounds"];
    std::optional<Json> dns;
    std::optional<Json> dnsIn;
    // DNS is added only when the document has none. The DNS inbound is added only when no inbound
    // mentions dokodemo-door anywhere.
    if (!whole.contains("dns")) {
        dns = selectedDnsSection().toJson();
        if (!anyTextHolds(givenInbounds, "dokodemo-door")) {
            if (!givenInbounds.is_array())
                json::throwTypeError("array", givenInbounds);
            dnsIn = dnsInbound().toJson();
        }
    }
    requireRulesIfGiven(whole, "routing");
    // A non-null outbounds member must be an array, but only when block and direct outbounds are
    // going to be added.
    if (const auto outbounds = whole.find("outbounds");
        outbounds != whole.end() && addsOutbounds() && !outbounds->is_null() && !outbounds->is_array())
        json::throwTypeError("array", *outbounds);

    // Nothing above has changed the document, so a throw before this point leaves it exactly as it
    // was.
    if (inbounds)
        whole["inbounds"] = std::move(*inbounds);
    if (dns) {
        whole["dns"] = std::move(*dns);
        if (dnsIn)
            whole["inbounds"].push_back(std::move(*dnsIn));
    }
    // A missing routing gets the default one, and the domain rules are then placed ahead of its
    // rules.
    if (!whole.contains("routing"))
        whole["routing"] = v2Routing().toJson();
    Json &outbounds = whole["outbounds"];
    outbounds = injectV2rayBlockOutboundRule(std::move(outbounds));
    Json &routing = whole["routing"];
    routing = injectV2rayDomainRuleSet(std::move(routing), lists);
}

Json V2ConfigInjector::injectV2rayBlockOutboundRule(Json outbounds, bool isObservatory)
{
    // Outbounds are added only with an observatory or the direct-domain switch on. A null list is
    // returned as it is.
    if (!addsOutbounds(isObservatory))
        return outbounds;
    if (outbounds.is_null())
        return outbounds;
    // The check is by value, not by tag. Any outbound with a direct member equal to "blackhole" or
    // "freedom" counts as present.
    const bool hasBlock = anyTopLevelValue(outbounds, "blackhole");
    const bool hasDirect = anyTopLevelValue(outbounds, "freedom");
    if (!hasBlock)
        outbounds.push_back(textObject({{"protocol", "blackhole"}, {"tag", "block"}}));
    if (!hasDirect)
        outbounds.push_back(textObject({{"protocol", "freedom"}, {"tag", "direct"}}));
    return outbounds;
}

namespace {

void addRules(DomainRuleLists &lists, const std::vector<DomainRule> &rules)
{
    for (const DomainRule &rule : rules) {
        // Rules that are neither direct nor block are skipped, and a rule that is both goes to the
        // direct lists.
        if (!rule.direct && !rule.block)
            continue;
        // An address never matches as a domain: it goes to the engines' IP fields as it stands.
        const QString address = rule.domain.trimmed();
        // A valid address is trimmed and kept as one entry. A domain, left untrimmed, adds its
        // four forms through appendForms.
        if (StringExtNullable::_isValidIPAddress(address))
            (rule.direct ? lists.directIps : lists.blockIps).push_back(address.toStdString());
        else
            appendForms(rule.direct ? lists.direct : lists.block, rule.domain);
    }
}

// The built-in rules' share: their hosts are fixed for the run.
const DomainRuleLists &builtInRuleLists()
{
    // Built once, on the first call; the C++ rules for local statics make that first build happen
    // only once.
    static const DomainRuleLists lists = [] {
        DomainRuleLists built;
        addRules(built, appDomainRules());
        return built;
    }();
    return lists;
}

void append(std::vector<std::string> &list, const std::vector<std::string> &more)
{
    list.insert(list.end(), more.begin(), more.end());
}

} // namespace

namespace {
// The innermost live snapshot. Snapshots nest in stack order, each one remembering the snapshot it
// hides.
DomainRuleSnapshot *currentSnapshot = nullptr;
} // namespace

// Must be destroyed in reverse order of construction, as scoped objects are, so that the outer
// snapshot becomes current again.
DomainRuleSnapshot::DomainRuleSnapshot() : m_outer(currentSnapshot)
{
    currentSnapshot = this;
}

DomainRuleSnapshot::~DomainRuleSnapshot()
{
    currentSnapshot = m_outer;
}

DomainRuleLists V2ConfigInjector::domainRuleLists()
{
    // Inside a snapshot the storage is read once, and every later call in that scope reuses the
    // same lists. A nested snapshot reads again for itself.
    if (currentSnapshot) {
        if (!currentSnapshot->m_lists)
            currentSnapshot->m_lists = readDomainRuleLists();
        return *currentSnapshot->m_lists;
    }
    return readDomainRuleLists();
}

DomainRuleLists V2ConfigInjector::readDomainRuleLists()
{
    std::vector<DomainRule> rules;
    // User rules come only from the directed-domain box, and only when the switch is on and the
    // box exists.
    if (directDomainSwitch() && LocalStorageProvider::directedDomainBox)
        rules = storedDomainRules(*LocalStorageProvider::directedDomainBox);
    // The user's rules, then the built-in ones, in each list.
    DomainRuleLists lists;
    addRules(lists, rules);
    const DomainRuleLists &builtIn = builtInRuleLists();
    // The user's entries come before the built-in ones in each list, so their rules are listed
    // first.
    append(lists.direct, builtIn.direct);
    append(lists.block, builtIn.block);
    append(lists.directIps, builtIn.directIps);
    append(lists.blockIps, builtIn.blockIps);
    return lists;
}

Json V2ConfigInjector::injectV2rayDomainRuleSet(Json routing)
{
    return injectV2rayDomainRuleSet(std::move(routing), domainRuleLists());
}

Json V2ConfigInjector::injectV2rayDomainRuleSet(Json routing, const DomainRuleLists &lists)
{
    // Each list gives at most two rules, one for domains and one for addresses. Example: one
    // direct domain and one direct address give two direct rules, the first holding the domain's
    // four forms.
    Json directRules = xrayRules(lists.direct, lists.directIps, "direct");
    Json blockRules = xrayRules(lists.block, lists.blockIps, "block");
    // A null routing becomes a new "AsIs" section that lists the block rules before the direct
    // ones.
    if (routing.is_null()) {
        Json rules = Json::array();
        appendRules(rules, std::move(directRules), std::move(blockRules));
        Json fresh = Json::object();
        fresh["domainStrategy"] = "AsIs";
        fresh["rules"] = std::move(rules);
        return fresh;
    }
    prependRules(routing, std::move(directRules), std::move(blockRules));
    return routing;
}

V2rayCoreConfig V2ConfigInjector::applyStyles(VpnService &server)
{
    // Uses the server's own record and its two flags.
    return applyStyles(server.config, {server.isReadyToApply, server.needToSendTrafficUsage});
}

// ---------------------------------------------------------------- sing-box

SingBoxCoreConfig V2ConfigInjector::applySingBoxRemoteConfig(VpnService &server)
{
    return applySingBoxRemoteConfig(server.config, {server.isReadyToApply, server.needToSendTrafficUsage});
}

SingBoxCoreConfig V2ConfigInjector::applySingBoxRemoteConfig(Config &config, const ServerFlags &flags,
                                                             const std::optional<GlobalSingBoxServiceConfig> &globals)
{
    if (!config.singboxCoreConfig)
        throw std::logic_error("the server has no sing-box configuration");
    SingBoxCoreConfig &own = *config.singboxCoreConfig;
    try {
        // A ready server gets the whole-configuration completion. Any failure falls back to the
        // server's own configuration.
        if (flags.isReadyToApply.value_or(false))
            return injectRequirementToFullConfigSingbox(own);
        if (!config.ruleId)
            return own;
        if (globals && globals->globalRouting) {
            // The first entry whose id equals ruleId sets the route. A match that has no route
            // throws, and the catch then returns the configuration unchanged.
            for (const GlobalSingRouting &entry : *globals->globalRouting) {
                if (entry.id != config.ruleId)
                    continue;
                if (!entry.route)
                    throw std::logic_error("the matching global routing has no route");
                own.customRoute = entry.route;
                appPrint(logConnection(), "vesk singbox routing rule applying to config");
                return own;
            }
        }
        appPrint(logConnection(), "vesk no singbox routing rule found");
        return own;
    } catch (const std::exception &error) {
        appPrint(logConnection(), QStringLiteral("vesk ") + QString::fromUtf8(error.what()));
        appPrint(logConnection(), "vesk no singbox routing rule found");
        return own;
    }
}

SingBoxCoreConfig V2ConfigInjector::injectRequirementToFullConfigSingbox(const SingBoxCoreConfig &config)
{
    Json whole = parseObject(config.customOutbounds);
    injectRequirementToFullConfigSingbox(whole);
    // Only customOutbounds is set on the result; every other member keeps its default.
    SingBoxCoreConfig result;
    result.customOutbounds = json::write(whole);
    return result;
}

void V2ConfigInjector::injectRequirementToFullConfigSingbox(Json &whole)
{
    // Everything that can fail comes before the first change.
    const DomainRuleLists lists = domainRuleLists();
    // Given "route" and "dns" sections are checked before anything changes.
    requireRulesIfGiven(whole, "route");
    requireRulesIfGiven(whole, "dns");

    if (!whole.contains("dns")) {
        Json dns = singbox::singDnsLocal().toJson();
        // The default DNS section loses its null rules and its empty-object rules.
        if (dns.contains("rules") && dns["rules"].is_array()) {
            Json kept = Json::array();
            for (const Json &rule : dns["rules"])
                if (!rule.is_null() && !(rule.is_object() && rule.empty()))
                    kept.push_back(rule);
            dns["rules"] = std::move(kept);
        }
        whole["dns"] = std::move(dns);
    }
    if (!whole.contains("route"))
        whole["route"] = singbox::geoipRoute(false).toJson();
    Json &route = whole["route"];
    route = injectSingBoxDomainRuleSet(std::move(route), false, lists);
    Json &dns = whole["dns"];
    dns = injectSingBoxDnsDomainRuleSet(std::move(dns), lists);

    // The engine refuses a rule or detour that names a missing outbound.
    if (namesInText(whole, "direct")) {
        // An absent or null outbounds member becomes a list. Any other non-array value is left as
        // it is.
        Json &outbounds = whole["outbounds"];
        if (outbounds.is_null())
            outbounds = Json::array();
        if (outbounds.is_array() && !hasTag(outbounds, "direct"))
            outbounds.push_back(singDirectOutbound());
    }
}

SingBoxCoreConfig &V2ConfigInjector::injectSingboxInbound(SingBoxCoreConfig &config, InterfaceAdapterMode mode,
                                                          bool pluginRuns)
{
    // The whole configuration is read from its text, given its inbound, and written back to the
    // same text.
    Json whole = parseObject(config.customOutbounds);
    injectSingboxInbound(whole, mode, pluginRuns);
    config.customOutbounds = json::write(whole);
    return config;
}

Json V2ConfigInjector::singBoxDocument(const std::optional<std::string> &text, bool whole)
{
    // A whole configuration must be an object and goes through the sing-box filter. An outbound
    // list must be an array and goes through the outbound filter.
    if (whole) {
        Json document = parseObject(text);
        EngineConfigFilter::singBox(document);
        return document;
    }
    if (!text)
        throw std::logic_error("the configuration has no outbound list");
    Json list = json::parse(*text);
    if (!list.is_array())
        json::throwTypeError("array", list);
    EngineConfigFilter::singBoxOutbounds(list);
    return list;
}

void V2ConfigInjector::injectSingboxInbound(Json &whole, InterfaceAdapterMode mode, bool pluginRuns)
{
    // Tunnel mode needs a "tun" inbound, and any other mode needs a "mixed" inbound.
    const char *wanted = mode == InterfaceAdapterMode::TUNNEL ? "tun" : "mixed";
    bool present = false;
    // The system proxy names the client's mixed port: a mixed inbound elsewhere would take nothing.
    const auto atItsPort = [mode](const Json &in) {
        return mode == InterfaceAdapterMode::TUNNEL || in.value("listen_port", Json()) == singbox::mixedProxyPort;
    };
    if (whole.contains("inbounds") && whole["inbounds"].is_array())
        for (const Json &in : whole["inbounds"])
            present = present || (in.is_object() && in.contains("type") && in["type"] == wanted && atItsPort(in));
    // When no suitable inbound is found, the whole list is replaced by a single inbound made here,
    // not extended.
    if (!present)
        whole["inbounds"] = Json::array({singInboundFor(mode, pluginRuns)});
}

QCoro::Task<SingBoxCoreConfig> V2ConfigInjector::injectSingboxOutboundIP(SingBoxCoreConfig config, bool isFullConfig,
                                                                         HostLookup lookup)
{
    // Every failure is logged, and config is returned with its text unchanged, because the text is
    // only assigned at the very end.
    try {
        if (!config.customOutbounds)
            throw std::logic_error("no outbounds text");
        const Json decoded = json::parse(*config.customOutbounds);
        Json list = isFullConfig ? decoded.value("outbounds", Json()) : decoded;
        // A missing or non-array outbound list is returned untouched.
        if (!list.is_array())
            co_return config;

        Json replaced = Json::array();
        for (Json element : list) {
            if (element.is_object() && element.contains("server") && element["server"].is_string()) {
                const QString host = QString::fromStdString(element["server"].get<std::string>());
                // Only string "server" values that are not already addresses are looked up. A
                // failed lookup or an empty result is logged, and the name is kept.
                if (!StringExtNullable::isValidIP(host)) {
                    const QHostInfo info = co_await lookup(host);
                    if (info.error() != QHostInfo::NoError) {
                        appPrint(logConnection(), QStringLiteral("Error performing DNS lookup for ") + host
                                                      + QStringLiteral(": ") + info.errorString());
                    } else if (info.addresses().isEmpty()) {
                        appPrint(logConnection(),
                                 QStringLiteral("DNS lookup for ") + host + QStringLiteral(" returned no addresses."));
                    } else {
                        // The first address returned replaces the name.
                        const QString address = info.addresses().first().toString();
                        element["server"] = address.toStdString();
                        appPrint(logConnection(),
                                 QStringLiteral("Replaced hostname ") + host + QStringLiteral(" with IP ") + address);
                    }
                }
            }
            replaced.push_back(std::move(element));
        }

        if (isFullConfig) {
            // The text is parsed again so that only "outbounds" is replaced and every other member
            // stays as the server wrote it.
            Json whole = json::parse(*config.customOutbounds);
            whole["outbounds"] = std::move(replaced);
            config.customOutbounds = json::write(whole);
        } else {
            config.customOutbounds = json::write(replaced);
        }
    } catch (const std::exception &error) {
        appPrint(logConnection(), QStringLiteral("Error in injectSingboxOutboundIP: ") + QString::fromUtf8(error.what()));
    }
    co_return config;
}

Json V2ConfigInjector::injectSingBoxDomainRuleSet(Json route, bool isPlugin)
{
    return injectSingBoxDomainRuleSet(std::move(route), isPlugin, domainRuleLists());
}

Json V2ConfigInjector::injectSingBoxDomainRuleSet(Json route, bool isPlugin, const DomainRuleLists &lists)
{
    // Direct rules name the "direct" outbound, and block rules carry the reject action.
    Json directRules = singRules(lists.direct, lists.directIps, textObject({{"outbound", "direct"}}));
    Json blockRules = singRules(lists.block, lists.blockIps, textObject({{"action", "reject"}}));
    // A null route becomes the geoip route with the block rules and then the direct rules after
    // its own. A given route gets direct, then block, ahead of its own.
    if (route.is_null()) {
        Json fresh = singbox::geoipRoute(isPlugin).toJson();
        appendRules(rulesOf(fresh), std::move(directRules), std::move(blockRules));
        return fresh;
    }
    prependRules(route, std::move(directRules), std::move(blockRules));
    return route;
}

Json V2ConfigInjector::injectSingBoxDnsDomainRuleSet(Json dns)
{
    return injectSingBoxDnsDomainRuleSet(std::move(dns), domainRuleLists());
}

Json V2ConfigInjector::injectSingBoxDnsDomainRuleSet(Json dns, const DomainRuleLists &lists)
{
    // A null DNS section stays null and gets no rules.
    if (dns.is_null())
        return dns;
    // The resolver's rules match names only: the address rules stay out of them.
    prependRules(dns, singRules(lists.direct, {}, textObject({{"server", "dns-direct"}})),
                 singRules(lists.block, {}, textObject({{"server", "dns-block"}})));
    // A rule naming a missing server stops the engine: bring the servers along.
    Json &servers = dns["servers"];
    if (servers.is_null())
        servers = Json::array();
    // Each server is added only when its list has names and no server already carries its tag. A
    // servers value that is not an array is left alone.
    if (servers.is_array()) {
        if (!lists.direct.empty() && !hasTag(servers, "dns-direct"))
            servers.push_back(textObject({{"tag", "dns-direct"}, {"address", "8.8.8.8"}, {"detour", "direct"}}));
        if (!lists.block.empty() && !hasTag(servers, "dns-block"))
            servers.push_back(textObject({{"tag", "dns-block"}, {"address", "rcode://success"}}));
    }
    return dns;
}

Json V2ConfigInjector::injectSingBoxBlockOutboundRule(Json outbounds)
{
    // Outbounds are added under the same conditions as in the Xray path. The check is by any
    // direct member value equal to "direct".
    if (!addsOutbounds() || outbounds.is_null())
        return outbounds;
    if (!anyTopLevelValue(outbounds, "direct"))
        outbounds.push_back(singDirectOutbound());
    return outbounds;
}

bool V2ConfigInjector::addsOutbounds(bool isObservatory)
{
    // Outbounds are added with an observatory, or when the direct-domain switch is on and the
    // store is open.
    return isObservatory || directDomainSwitch();
}

// ---------------------------------------------------------------- written straight to text

namespace {

void writeTexts(json::Writer &w, const Texts &texts)
{
    w.beginArray();
    for (const std::string &text : texts) {
        w.item();
        w.text(text);
    }
    w.endArray();
}

// The item xrayRule() makes.
void writeXrayRule(json::Writer &w, const char *listKey, const Texts &values, const char *outbound)
{
    // An empty list writes nothing, not even an item, just as xrayRules leaves that rule out.
    if (values.empty())
        return;
    w.item();
    w.beginObject();
    w.key("type");
    w.text("field");
    w.key(listKey);
    writeTexts(w, values);
    w.key("outboundTag");
    w.text(outbound);
    w.key("enabled");
    w.boolean(true);
    w.endObject();
}

// The item singRules() makes, with its one action member.
void writeSingRule(json::Writer &w, const Texts &domains, const Texts &addresses, const char *actionKey,
                   const char *actionValue)
{
    // Writes the same object singRules builds: the lists that are present, then the one action
    // member.
    if (domains.empty() && addresses.empty())
        return;
    w.item();
    w.beginObject();
    if (!domains.empty()) {
        w.key("domain");
        writeTexts(w, domains);
    }
    if (!addresses.empty()) {
        w.key("ip_cidr");
        writeTexts(w, addresses);
    }
    w.key(actionKey);
    w.text(actionValue);
    w.endObject();
}

template <class T>
void writeItems(json::Writer &w, const std::vector<T> &items)
{
    for (const T &item : items) {
        w.item();
        // Each item streams itself through its own writeTo.
        item.writeTo(w);
    }
}

bool anyTagged(const std::vector<singbox::SingDnsServer> &servers, const char *tag)
{
    return std::any_of(servers.begin(), servers.end(), [tag](const auto &server) { return server.tag == tag; });
}

} // namespace

void V2ConfigInjector::writeV2rayRouting(const v2ray::V2Routing &routing, const DomainRuleLists &lists,
                                         bool keepBalancers, json::Writer &w)
{
    // The typed section must have its rules list. Balancers are optional.
    if (!routing.rules)
        throw std::logic_error("a rule section without a \"rules\" list");
    w.beginObject();
    // The callback writes "rules" itself, and also "balancers" when they are not kept, returning
    // true. Returning false lets the table write the member. The rules come out in the order
    // prependRules gives: direct domains, direct addresses, block domains, block addresses, then
    // the routing's own rules.
    json::writeMembers(routing, v2ray::V2Routing::table(), w, [&](const std::string &key, json::Writer &out) {
        if (key == "rules") {
            out.beginArray();
            writeXrayRule(out, "domain", lists.direct, "direct");
            writeXrayRule(out, "ip", lists.directIps, "direct");
            writeXrayRule(out, "domain", lists.block, "block");
            writeXrayRule(out, "ip", lists.blockIps, "block");
            writeItems(out, *routing.rules);
            out.endArray();
            return true;
        }
        if (key == "balancers" && !keepBalancers) {
            out.null();
            return true;
        }
        return false;
    });
    // The balancers are the section's last key.
    if (!keepBalancers && !routing.balancers) {
        w.key("balancers");
        w.null();
    }
    w.endObject();
}

void V2ConfigInjector::writeSingBoxDns(const singbox::SingDns &dns, const DomainRuleLists &lists, json::Writer &w)
{
    // Unlike the tree form, this writer does not create a missing "servers" list; both lists must
    // be present.
    if (!dns.rules || !dns.servers)
        throw std::logic_error("a DNS section without its \"rules\" and \"servers\" lists");
    w.beginObject();
    json::writeMembers(dns, singbox::SingDns::table(), w, [&](const std::string &key, json::Writer &out) {
        // The routing's own servers come first, followed by any needed "dns-direct" and
        // "dns-block" servers, as injectSingBoxDnsDomainRuleSet adds them.
        if (key == "servers") {
            out.beginArray();
            writeItems(out, *dns.servers);
            if (!lists.direct.empty() && !anyTagged(*dns.servers, "dns-direct")) {
                out.item();
                out.value(textObject({{"tag", "dns-direct"}, {"address", "8.8.8.8"}, {"detour", "direct"}}));
            }
            if (!lists.block.empty() && !anyTagged(*dns.servers, "dns-block")) {
                out.item();
                out.value(textObject({{"tag", "dns-block"}, {"address", "rcode://success"}}));
            }
            out.endArray();
            return true;
        }
        if (key == "rules") {
            out.beginArray();
            // The resolver rules hold names only: the direct rule, then the block rule, then the
            // section's own rules.
            writeSingRule(out, lists.direct, {}, "server", "dns-direct");
            writeSingRule(out, lists.block, {}, "server", "dns-block");
            writeItems(out, *dns.rules);
            out.endArray();
            return true;
        }
        return false;
    });
    w.endObject();
}

namespace {

// The route's rules: the direct rule, the block rule, then its own.
template <class WriteOwn>
void writeRouteRules(json::Writer &w, const DomainRuleLists &lists, WriteOwn &&writeOwn)
{
    w.beginArray();
    writeSingRule(w, lists.direct, lists.directIps, "outbound", "direct");
    writeSingRule(w, lists.block, lists.blockIps, "action", "reject");
    writeOwn();
    w.endArray();
}

} // namespace

void V2ConfigInjector::writeSingBoxRoute(const singbox::SingRoute &route, const DomainRuleLists &lists, json::Writer &w)
{
    if (!route.rules)
        throw std::logic_error("a rule section without a \"rules\" list");
    w.beginObject();
    // Only "rules" is written by this callback. Every other member is left to the table.
    json::writeMembers(route, singbox::SingRoute::table(), w, [&](const std::string &key, json::Writer &out) {
        if (key != "rules")
            return false;
        writeRouteRules(out, lists, [&] { writeItems(out, *route.rules); });
        return true;
    });
    w.endObject();
}

void V2ConfigInjector::writeSingBoxRoute(const Json &route, const DomainRuleLists &lists, json::Writer &w)
{
    const auto rules = route.is_object() ? route.find("rules") : route.end();
    if (!route.is_object() || rules == route.end() || !rules->is_array())
        throw std::logic_error("a rule section without a \"rules\" list");
    w.beginObject();
    // Members are copied in their existing order, and only the rules array is rewritten with the
    // domain rules in front.
    for (auto it = route.begin(); it != route.end(); ++it) {
        w.key(it.key());
        if (it != rules) {
            w.value(it.value());
            continue;
        }
        writeRouteRules(w, lists, [&] {
            for (const Json &rule : *rules) {
                w.item();
                w.value(rule);
            }
        });
    }
    w.endObject();
}

} // namespace velmorant
