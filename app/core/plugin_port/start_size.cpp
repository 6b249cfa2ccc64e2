/*
 * Estimates how much a server start would build by counting values and bytes directly from a
 * server record's texts, rule lists and JSON, without parsing or building any configuration. A
 * Count accumulates one Weight, and its adders return early once the weight is past kBound, so
 * scanning stops soon after a huge record crosses the bound. valuesInText and valuesInString count
 * separators instead of parsing. weightOf walks each part of the record that a start reads and
 * adds the global routing text that the record's rule id picks.
 */
#include "core/plugin_port/start_size.h"

#include "data/models/rp/login_rp/server_records.h"

namespace velmorant::StartSize {

namespace {

using json::Json;

// Adds up what a start reads, and stops adding once past the bound.
class Count {
public:
    Weight weight;

    bool over() const { return !withinBound(weight); }

    // A configuration's JSON text.
    void text(const std::optional<std::string> &text)
    {
        if (!text || over())
            return;
        weight.bytes += text->size();
        // Only a text within the bound is scanned: a huge one costs no scan.
        if (!over())
            weight.values += valuesInText(*text) + 1;
    }

    // One value of a record, and the values inside its text.
    void plain(const std::string &value)
    {
        // There is no bound check here: callers check between entries, so a weight can end some
        // way past the bound.
        weight.values += valuesInString(value);
        weight.bytes += value.size();
    }
    void plain(const std::optional<std::string> &value)
    {
        if (value)
            plain(*value);
    }

    void list(const std::optional<v2ray::TextList> &list)
    {
        if (!list)
            return;
        // One value for the list itself, so even an empty list weighs one value.
        ++weight.values;
        for (const std::optional<std::string> &entry : *list) {
            if (over())
                return;
            plain(entry);
        }
    }

    void rules(const v2ray::V2Routing &routing)
    {
        plain(routing.domainStrategy);
        plain(routing.domainMatcher);
        if (routing.rules)
            for (const v2ray::Rule &rule : *routing.rules) {
                if (over())
                    return;
                for (const auto *one : {&rule.domainMatcher, &rule.type, &rule.port, &rule.sourcePort, &rule.network,
                                        &rule.attrs, &rule.outboundTag, &rule.balancerTag})
                    plain(*one);
                for (const auto *many :
                     {&rule.domain, &rule.ip, &rule.source, &rule.user, &rule.inboundTag, &rule.protocol})
                    list(*many);
                // One value for the rule, and one more when `enabled` tests true.
                weight.values += rule.enabled ? 2 : 1;
            }
        if (routing.balancers)
            for (const v2ray::Balancer &balancer : *routing.balancers) {
                if (over())
                    return;
                plain(balancer.tag);
                plain(balancer.strategy.type);
                plain(balancer.fallbackTag);
                if (balancer.selector)
                    for (const std::string &selected : *balancer.selector)
                        plain(selected);
                ++weight.values;
            }
    }

    void document(const Json &value)
    {
        if (over())
            return;
        if (value.is_string()) {
            plain(value.get_ref<const std::string &>());
            return;
        }
        // Any value other than a string counts as one value, and an object's keys add their bytes.
        // Numbers, booleans and null add no bytes. The recursion goes as deep as the JSON is
        // nested.
        ++weight.values;
        if (value.is_object()) {
            for (auto it = value.begin(); it != value.end() && !over(); ++it) {
                weight.bytes += it.key().size();
                document(it.value());
            }
        } else if (value.is_array()) {
            for (auto it = value.begin(); it != value.end() && !over(); ++it)
                document(*it);
        }
    }
};

// The global routing text a server's rule id picks, as the injector picks it.
template <class Entry>
const std::optional<std::string> *pickedGlobal(const GlobalServiceConfig<Entry> *globals,
                                               const std::optional<std::string> &ruleId,
                                               std::optional<std::string> Entry::*text)
{
    // Returns null when there are no globals, no list or no rule id; otherwise it points at the
    // text of the first entry whose id equals the rule id.
    if (!globals || !globals->globalRouting || !ruleId)
        return nullptr;
    for (const auto &entry : *globals->globalRouting)
        if (entry.id == ruleId)
            return &(entry.*text);
    return nullptr;
}

} // namespace

bool withinBound(const Weight &weight)
{
    // The test is inclusive: a weight exactly at kBound passes.
    return weight.values <= kBound.values && weight.bytes <= kBound.bytes;
}

namespace {

// Whether a percent escape of a separator (",", ";") starts at `at`.
bool escapedSeparator(std::string_view text, std::size_t at)
{
    // Callers pass at < size, so the subtraction cannot wrap. OR-ing with 0x20 lowers an uppercase
    // letter, so "%2C" and "%2c" both match, as do "%3B" and "%3b".
    if (text.size() - at < 3 || text[at] != '%')
        return false;
    const char first = text[at + 1];
    const char second = static_cast<char>(text[at + 2] | 0x20);
    return (first == '2' && second == 'c') || (first == '3' && second == 'b');
}

} // namespace

std::size_t valuesInString(std::string_view text)
{
    // Example: "a,b%2Cc" gives 1, plus 1 for the ',', plus 1 for "%2C", which is 3; only the '%'
    // position matches the escape. An empty text still counts 1.
    std::size_t values = 1;
    for (std::size_t at = 0; at < text.size(); ++at) {
        const char c = text[at];
        if (c == ',' || c == ';' || c == '&' || escapedSeparator(text, at))
            ++values;
    }
    return values;
}

std::size_t valuesInText(std::string_view text)
{
    std::size_t values = 0;
    bool inString = false;
    bool escaped = false;
    // Example: `{"a":[1,2]}` counts the '{', the '[' and the ',', which is 3, and Count::text adds
    // one for the text itself. Inside a string, a backslash causes the next character to be
    // skipped, so an escaped quote does not end the string.
    for (std::size_t at = 0; at < text.size(); ++at) {
        const char c = text[at];
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
            else if (c == ',' || c == ';' || c == '&' || escapedSeparator(text, at))
                ++values; // a value inside a text the engine reads as several
        } else if (c == '"') {
            inString = true;
        } else if (c == ',' || c == '[' || c == '{') {
            ++values;
        }
    }
    return values;
}

Weight weightOf(const VpnService &server, const GlobalV2rayServiceConfig *xrayGlobals,
                const GlobalSingBoxServiceConfig *singBoxGlobals)
{
    Count count;
    const Config &config = server.config;
    if (server.authorizationString && server.authorizationString->is_string())
        count.document(*server.authorizationString); // a share link
    // When a v2ray core configuration exists, its routing is counted and the record's top-level
    // routing is not.
    if (config.v2rayCoreConfig) {
        count.text(config.v2rayCoreConfig->customOutbounds);
        count.text(config.v2rayCoreConfig->customRouting);
        if (config.v2rayCoreConfig->routing)
            count.rules(*config.v2rayCoreConfig->routing);
    } else if (config.routing) {
        count.rules(*config.routing);
    }
    if (config.singboxCoreConfig) {
        count.text(config.singboxCoreConfig->customOutbounds);
        count.text(config.singboxCoreConfig->customRoute);
    }
    if (config.singPluginConfig && config.singPluginConfig->customConfig())
        count.document(*config.singPluginConfig->customConfig());
    // Every family other than v2ray takes its global routing from the sing-box globals, including
    // an absent family, which is read as unknown.
    const ProtocolType family = server.protocolType.value_or(ProtocolType::unknown);
    if (family == ProtocolType::v2ray_protocol) {
        if (const auto *routing = pickedGlobal(xrayGlobals, config.ruleId, &GlobalV2rayRouting::routing))
            count.text(*routing);
    } else if (const auto *route = pickedGlobal(singBoxGlobals, config.ruleId, &GlobalSingRouting::route)) {
        count.text(*route);
    }
    return count.weight;
}

} // namespace velmorant::StartSize
