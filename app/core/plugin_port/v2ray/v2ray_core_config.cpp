/*
 * Writes each Xray configuration record as JSON, either as a tree (toJson) or streamed into a
 * json::Writer (writeTo), from per-type field tables that function-local statics build on first
 * use. V2rayCoreConfig::toJson branches on the server's custom text. An object is a whole
 * configuration: it is only filtered and returned. An array stands in for the records' outbounds,
 * and treeWith writes it with the other sections after the injector adds block outbounds and
 * domain rules. runText streams straight from the records when no section needs tree edits and
 * otherwise writes the tree; runDocument gives that tree, and deepCopy makes a connection's
 * trimmed copy.
 */
#include "core/plugin_port/v2ray/v2ray_core_config.h"

#include "core/json/parse.h"
#include "core/json/write.h"
#include "core/plugin_port/engine_config_filter.h"
#include "core/plugin_port/v2ray/v2_config_injector.h"

namespace velmorant::v2ray {

using json::computed;
using json::field;
using json::Field;
using json::Presence;
using json::writeFields;

namespace {

const std::vector<Field<Log>> &logTable()
{
    // Built once on first call and shared by toJson and writeTo, so both forms write the same
    // keys.
    static const std::vector<Field<Log>> table{field("loglevel", &Log::loglevel, Presence::Always)};
    return table;
}

} // namespace

Json Log::toJson() const
{
    return writeFields(*this, logTable());
}
void Log::writeTo(json::Writer &w) const
{
    json::writeObject(*this, logTable(), w);
}

namespace {

const std::vector<Field<V2rayApi>> &v2rayApiTable()
{
    static const std::vector<Field<V2rayApi>> table{
        field("tag", &V2rayApi::tag),
        field("listen", &V2rayApi::listen),
        field("services", &V2rayApi::services),
    };
    return table;
}

} // namespace

Json V2rayApi::toJson() const
{
    return writeFields(*this, v2rayApiTable());
}
void V2rayApi::writeTo(json::Writer &w) const
{
    json::writeObject(*this, v2rayApiTable(), w);
}

// Stats has no fields, so it is always the empty object; having the section at all is its whole
// content.
Json Stats::toJson() const
{
    return Json::object();
}
void Stats::writeTo(json::Writer &w) const
{
    // The same empty object as toJson, streamed.
    w.beginObject();
    w.endObject();
}

namespace {

const std::vector<Field<PolicySystem>> &policySystemTable()
{
    // Each switch is computed as true, so the record's own optionals are never read.
    static const std::vector<Field<PolicySystem>> table{
        computed<PolicySystem>("statsInboundUplink", [](const PolicySystem &) { return Json(true); }),
        computed<PolicySystem>("statsInboundDownlink", [](const PolicySystem &) { return Json(true); }),
        computed<PolicySystem>("statsOutboundUplink", [](const PolicySystem &) { return Json(true); }),
        computed<PolicySystem>("statsOutboundDownlink", [](const PolicySystem &) { return Json(true); }),
    };
    return table;
}

} // namespace

Json PolicySystem::toJson() const
{
    return writeFields(*this, policySystemTable());
}
void PolicySystem::writeTo(json::Writer &w) const
{
    json::writeObject(*this, policySystemTable(), w);
}

namespace {

const std::vector<Field<Policy>> &policyTable()
{
    // "levels" is computed as a null value whatever the record holds; only "system" comes from the
    // record.
    static const std::vector<Field<Policy>> table{
        computed<Policy>("levels", [](const Policy &) { return Json(); }),
        field("system", &Policy::system, Presence::Always),
    };
    return table;
}

} // namespace

Json Policy::toJson() const
{
    return writeFields(*this, policyTable());
}
void Policy::writeTo(json::Writer &w) const
{
    json::writeObject(*this, policyTable(), w);
}

namespace {

const std::vector<Field<DnsServer>> &dnsServerTable()
{
    static const std::vector<Field<DnsServer>> table{
        field("address", &DnsServer::address),
        field("skipFallback", &DnsServer::skipFallback),
    };
    return table;
}

} // namespace

Json DnsServer::toJson() const
{
    // An ADDRESS server is written as its address string alone, not as an object; skipFallback is
    // then lost.
    if (kind == DnsServerType::ADDRESS)
        return address;
    return writeFields(*this, dnsServerTable());
}

void DnsServer::writeTo(json::Writer &w) const
{
    // Mirrors toJson so the streamed and tree texts agree for both kinds.
    if (kind == DnsServerType::ADDRESS)
        w.text(address);
    else
        json::writeObject(*this, dnsServerTable(), w);
}

namespace {

const std::vector<Field<Dns>> &dnsTable()
{
    static const std::vector<Field<Dns>> table{
        field("hosts", &Dns::hosts),
        field("servers", &Dns::servers),
        field("queryStrategy", &Dns::queryStrategy),
    };
    return table;
}

} // namespace

Json Dns::toJson() const
{
    return writeFields(*this, dnsTable());
}
void Dns::writeTo(json::Writer &w) const
{
    json::writeObject(*this, dnsTable(), w);
}

namespace {

const std::vector<Field<FakeDns>> &fakeDnsTable()
{
    static const std::vector<Field<FakeDns>> table{
        field("ipPool", &FakeDns::ipPool),
        field("poolSize", &FakeDns::poolSize),
    };
    return table;
}

} // namespace

Json FakeDns::toJson() const
{
    return writeFields(*this, fakeDnsTable());
}
void FakeDns::writeTo(json::Writer &w) const
{
    json::writeObject(*this, fakeDnsTable(), w);
}

namespace {

const std::vector<Field<Sniffing>> &sniffingTable()
{
    static const std::vector<Field<Sniffing>> table{
        field("destOverride", &Sniffing::destOverride),
        field("enabled", &Sniffing::enabled),
        field("routeOnly", &Sniffing::routeOnly),
    };
    return table;
}

} // namespace

Json Sniffing::toJson() const
{
    return writeFields(*this, sniffingTable());
}
void Sniffing::writeTo(json::Writer &w) const
{
    json::writeObject(*this, sniffingTable(), w);
}

namespace {

const std::vector<Field<InBound::Settings>> &inBoundSettingsTable()
{
    using Settings = InBound::Settings;
    static const std::vector<Field<Settings>> table{
        field("auth", &Settings::auth),
        field("udp", &Settings::udp),
        field("allowTransparent", &Settings::allowTransparent),
        field("address", &Settings::address),
        field("network", &Settings::network),
        field("port", &Settings::port),
    };
    return table;
}

} // namespace

Json InBound::Settings::toJson() const
{
    return writeFields(*this, inBoundSettingsTable());
}
void InBound::Settings::writeTo(json::Writer &w) const
{
    json::writeObject(*this, inBoundSettingsTable(), w);
}

namespace {

const std::vector<Field<InBound>> &inBoundTable()
{
    static const std::vector<Field<InBound>> table{
        computed<InBound>("listen", [](const InBound &) { return Json("127.0.0.1"); }),
        field("port", &InBound::port),
        field("protocol", &InBound::protocol),
        field("settings", &InBound::settings),
        field("sniffing", &InBound::sniffing),
        field("tag", &InBound::tag, Presence::Always),
    };
    return table;
}

} // namespace

Json InBound::toJson() const
{
    return writeFields(*this, inBoundTable());
}
void InBound::writeTo(json::Writer &w) const
{
    json::writeObject(*this, inBoundTable(), w);
}

namespace {

// A list sized once.
template <class T>
Json writeList(const std::vector<T> &items)
{
    // Reserves the array once to the item count; each item is written through its JsonValue
    // specialisation.
    Json list = Json::array();
    auto &entries = list.get_ref<Json::array_t &>();
    entries.reserve(items.size());
    for (const T &item : items)
        entries.push_back(json::JsonValue<T>::write(item));
    return list;
}

} // namespace

Json V2rayCoreConfig::toJson(bool forRunning) const
{
    std::optional<Json> custom;
    if (customOutbounds) {
        // json::parse throws here for text that is not JSON, before any output is built.
        custom = json::parse(*customOutbounds);
        // A whole server-supplied configuration was completed before; it stands
        // as it is, but for what the engine may not be given.
        if (custom->is_object()) {
            // Filtered in place and returned as is: none of treeWith's sections, block outbounds
            // or domain rules are added.
            EngineConfigFilter::xray(*custom);
            return std::move(*custom);
        }
        // For example, a string or number text throws json::JsonTypeError.
        if (!custom->is_array())
            json::throwTypeError("object or array", *custom);
        // The list is filtered before it stands in for the records' outbounds.
        EngineConfigFilter::xrayOutbounds(*custom);
    }
    return treeWith(std::move(custom), forRunning);
}

Json V2rayCoreConfig::treeWith(std::optional<Json> custom, bool forRunning) const
{
    Json out = Json::object();
    json::makeRoom(out, 10);
    // A custom list wins over the records; with neither, the slot holds null, which the injector
    // accepts.
    if (custom)
        out["outbounds"] = std::move(*custom);
    else
        out["outbounds"] = outbounds ? writeList(*outbounds) : Json();
    Json &outboundSlot = out["outbounds"];
    // The observatory flag goes to the injector so it can tell whether an observatory is present.
    outboundSlot = V2ConfigInjector::injectV2rayBlockOutboundRule(std::move(outboundSlot), burstObservatory.has_value());

    if (fakedns)
        out["fakedns"] = writeList(*fakedns);
    if (!inbounds.empty())
        out["inbounds"] = writeList(inbounds);
    if (dns)
        out["dns"] = dns->toJson();

    if (customRouting) {
        // A custom routing text replaces `routing` and always gets the domain rules, whatever
        // `forRunning` says; it is filtered before the injection.
        Json decoded = json::parse(*customRouting);
        if (!decoded.is_object())
            json::throwTypeError("object", decoded);
        EngineConfigFilter::xrayRouting(decoded);
        out["routing"] = V2ConfigInjector::injectV2rayDomainRuleSet(std::move(decoded));
    } else {
        if (routing)
            out["routing"] = routing->toJson();
        // Without a routing record, out["routing"] creates a null slot here, and the injector
        // turns it into an object or null.
        if (forRunning) {
            Json &routingSlot = out["routing"];
            routingSlot = V2ConfigInjector::injectV2rayDomainRuleSet(std::move(routingSlot));
        }
    }

    // This runs after the routing injection, so injected routing also loses its balancers; a null
    // or absent routing is left alone.
    if (burstObservatory)
        out["burstObservatory"] = burstObservatory->toJson();
    else if (out.contains("routing") && out["routing"].is_object())
        out["routing"]["balancers"] = nullptr; // no balancer works without an observatory

    if (log)
        out["log"] = log->toJson();
    if (api)
        out["api"] = api->toJson();
    if (policy)
        out["policy"] = policy->toJson();
    if (stats)
        out["stats"] = stats->toJson();
    return out;
}

std::string V2rayCoreConfig::runText(std::optional<Json> outboundList) const
{
    // A custom text, a routing text, a routing without rules or outbounds that
    // get entries added take the tree's way.
    if (outboundList)
        return json::write(runDocument(std::move(outboundList)));
    // Streaming is only possible with a rules-bearing routing record, no custom text, and
    // outbounds that the injector will not extend. For example, routing with rules and outbounds,
    // where addsOutbounds(false) is true, takes the tree path.
    const bool observatory = burstObservatory.has_value();
    if (customOutbounds || customRouting || !routing || !routing->rules
        || (outbounds && V2ConfigInjector::addsOutbounds(observatory)))
        return json::write(toJson(true));

    // Sections are written in the order treeWith adds them.
    json::Writer w;
    w.beginObject();
    w.key("outbounds");
    json::JsonValue<decltype(outbounds)>::stream(w, outbounds);
    if (fakedns) {
        w.key("fakedns");
        json::JsonValue<std::vector<FakeDns>>::stream(w, *fakedns);
    }
    if (!inbounds.empty()) {
        w.key("inbounds");
        json::JsonValue<decltype(inbounds)>::stream(w, inbounds);
    }
    if (dns) {
        w.key("dns");
        dns->writeTo(w);
    }
    w.key("routing");
    // Balancers are kept only with an observatory, matching the null treeWith writes;
    // domainRuleLists answers from a live DomainRuleSnapshot if there is one.
    V2ConfigInjector::writeV2rayRouting(*routing, V2ConfigInjector::domainRuleLists(), observatory, w);
    if (burstObservatory) {
        w.key("burstObservatory");
        burstObservatory->writeTo(w);
    }
    if (log) {
        w.key("log");
        log->writeTo(w);
    }
    if (api) {
        w.key("api");
        api->writeTo(w);
    }
    if (policy) {
        w.key("policy");
        policy->writeTo(w);
    }
    if (stats) {
        w.key("stats");
        stats->writeTo(w);
    }
    w.endObject();
    // The writer gives up its text; it is not used after this.
    return std::move(w).take();
}

Json V2rayCoreConfig::runDocument(std::optional<Json> outboundList) const
{
    // With no list this is exactly toJson(true), including the whole-object case.
    if (!outboundList)
        return toJson(true);
    // Only an array is accepted here; an object throws rather than being taken as a whole
    // configuration.
    if (!outboundList->is_array())
        json::throwTypeError("array", *outboundList);
    return treeWith(std::move(outboundList), true);
}

V2rayCoreConfig V2rayCoreConfig::deepCopy() const
{
    V2rayCoreConfig copy;
    // Set to an empty list even when the source has none, so the copy writes "fakedns": [].
    copy.fakedns = std::vector<FakeDns>{};
    for (const InBound &source : inbounds) {
        InBound in;
        // Set although the writer never reads it; the table writes the loopback address anyway.
        in.listen = "127.0.0.1";
        in.port = source.port;
        in.protocol = source.protocol;
        in.tag = source.tag;
        // Only these three settings are copied; address, network and port stay empty in the copy.
        in.settings.auth = source.settings.auth;
        in.settings.udp = source.settings.udp;
        in.settings.allowTransparent = source.settings.allowTransparent;
        // A missing sniffing record becomes a default one, so every copied inbound writes a
        // sniffing section.
        in.sniffing = source.sniffing.value_or(Sniffing{});
        copy.inbounds.push_back(std::move(in));
    }
    copy.routing = routing;
    copy.burstObservatory = burstObservatory;
    copy.api = api;
    copy.stats = stats;
    copy.policy = policy;
    // Only hosts and servers are copied; queryStrategy is dropped.
    if (dns) {
        copy.dns = Dns{};
        copy.dns->hosts = dns->hosts;
        copy.dns->servers = dns->servers;
    }
    copy.log = log;
    copy.outbounds = outbounds;
    copy.customOutbounds = customOutbounds;
    copy.customRouting = customRouting;
    return copy;
}

} // namespace velmorant::v2ray
