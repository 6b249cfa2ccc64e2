/*
 * Reads and writes the sing-box core configuration in two forms. The storage form writes back what
 * was read, including the raw customOutbounds and customRoute texts. The run form passes those
 * texts through EngineConfigFilter and applies the injector's domain rules and block-outbound
 * rule. Inbound and outbound lists hold polymorphic records, read through T::fromJson and written
 * with a "type" key added when the record lacks one. runText streams the run form through a
 * json::Writer when every section it needs is present, and otherwise writes toJson's tree.
 */
#include "core/plugin_port/sing_box/sing_box_core_config.h"

#include "core/json/parse.h"
#include "core/json/write.h"
#include "core/plugin_port/engine_config_filter.h"
#include "core/plugin_port/v2ray/v2_config_injector.h"

#include <stdexcept>

namespace velmorant::singbox {

namespace {

using json::field;

// Deep copy for the unique_ptr lists. An absent list stays absent, a null entry stays null, and
// every other entry is cloned.
template <class T>
std::optional<std::vector<std::unique_ptr<T>>> cloneList(const std::optional<std::vector<std::unique_ptr<T>>> &list)
{
    if (!list)
        return std::nullopt;
    std::vector<std::unique_ptr<T>> copy;
    copy.reserve(list->size());
    for (const auto &entry : *list)
        copy.push_back(entry ? entry->clone() : nullptr);
    return copy;
}

// Some entries share their record with an object that carries no "type": the
// nested "tls" and "multiplex" objects, the naive plug-in's own configuration.
// As list entries they need it to read back.
template <class T, class Kind>
Json typedEntry(const T &entry, std::optional<Kind> T::*kind)
{
    Json out = entry.toJson();
    // Returned unchanged when the kind is unset, the output is not an object, or it already has
    // "type". Otherwise "type" comes first and update() adds the record's keys after it; none of
    // them is "type", so nothing is overwritten.
    if (!(entry.*kind) || !out.is_object() || out.contains("type"))
        return out;
    Json typed = Json::object();
    typed["type"] = wireName(*(entry.*kind));
    typed.update(out);
    return typed;
}

template <class T, class Kind>
Json writeTypedList(const std::vector<std::unique_ptr<T>> &list, std::optional<Kind> T::*kind)
{
    Json out = Json::array();
    auto &entries = out.get_ref<Json::array_t &>();
    entries.reserve(list.size());
    for (const auto &entry : list)
        entries.push_back(entry ? typedEntry(*entry, kind) : Json());
    return out;
}

// The text of writeTypedList(): an entry read with its type goes the tree's way.
template <class T, class Kind>
void writeTypedList(const std::vector<std::unique_ptr<T>> &list, std::optional<Kind> T::*kind, json::Writer &w)
{
    w.beginArray();
    for (const auto &entry : list) {
        w.item();
        if (!entry)
            w.null();
        else if ((*entry).*kind)
            w.value(typedEntry(*entry, kind));
        else
            entry->writeTo(w);
    }
    w.endArray();
}

template <class T>
std::optional<std::vector<std::unique_ptr<T>>> readList(const Json &object, const char *key)
{
    // An absent or null key gives no list. A value that is not an array throws with the key named.
    // Each null entry becomes a default-constructed T.
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return std::nullopt;
    if (!it->is_array())
        throw json::JsonTypeError(std::string("\"") + key + "\": expected array, got " + json::typeName(*it));
    std::vector<std::unique_ptr<T>> list;
    // An entry of a type the model does not know is written as null; reading
    // null gives that entry again, so a stored configuration reads back.
    for (const Json &entry : *it)
        list.push_back(entry.is_null() ? std::make_unique<T>() : T::fromJson(entry));
    return list;
}

Json decoded(const std::string &text, bool (Json::*isExpected)() const noexcept, const char *expected)
{
    Json value = json::parse(text);
    // The expected shape is checked through a member pointer such as &Json::is_array, and a
    // mismatch throws a type error.
    if (!(value.*isExpected)())
        json::throwTypeError(expected, value);
    return value;
}

// The service's outbound list and route as the engine may be given them.
Json allowedOutbounds(const std::string &text)
{
    Json list = decoded(text, &Json::is_array, "array");
    // The filter runs on the parsed list, so only what it leaves reaches the engine.
    EngineConfigFilter::singBoxOutbounds(list);
    return list;
}
Json allowedRoute(const std::string &text)
{
    Json route = decoded(text, &Json::is_object, "object");
    EngineConfigFilter::singBoxRoute(route);
    return route;
}

} // namespace

const std::vector<Field<SingLog>> &SingLog::table()
{
    static const std::vector<Field<SingLog>> t{field("level", &SingLog::level)};
    return t;
}

const std::vector<Field<SingCacheFile>> &SingCacheFile::table()
{
    using C = SingCacheFile;
    static const std::vector<Field<C>> t{
        field("enabled", &C::enabled),
        field("store_fake_ip", &C::storeFakeIp),
        field("path", &C::path),
        field("cache_id", &C::cacheId),
    };
    return t;
}

const std::vector<Field<SingExperimental>> &SingExperimental::table()
{
    static const std::vector<Field<SingExperimental>> t{field("cache_file", &SingExperimental::cacheFile)};
    return t;
}

// The lists are deep-cloned; every other member is copied as is.
SingBoxCoreConfig::SingBoxCoreConfig(const SingBoxCoreConfig &other)
    : dns(other.dns), inbounds(cloneList(other.inbounds)), outbounds(cloneList(other.outbounds)),
      customOutbounds(other.customOutbounds), route(other.route), customRoute(other.customRoute),
      experimental(other.experimental), log(other.log)
{
}

SingBoxCoreConfig &SingBoxCoreConfig::operator=(const SingBoxCoreConfig &other)
{
    // A full copy is built first and then assigned; the self check skips copying an object onto
    // itself.
    if (this != &other)
        *this = SingBoxCoreConfig(other);
    return *this;
}

SingBoxCoreConfig SingBoxCoreConfig::fromJson(const Json &object)
{
    using C = SingBoxCoreConfig;
    // Only the plain sections go through the field table; the two polymorphic lists are read
    // separately.
    static const std::vector<Field<C>> plain{
        field("dns", &C::dns),     field("customOutbounds", &C::customOutbounds), field("customRoute", &C::customRoute),
        field("route", &C::route), field("experimental", &C::experimental),       field("log", &C::log),
    };
    SingBoxCoreConfig config;
    json::readFields(config, object, plain);
    config.inbounds = readList<SingInbound>(object, "inbounds");
    config.outbounds = readList<SingOutbound>(object, "outbounds");
    return config;
}

Json SingBoxCoreConfig::toJson() const
{
    return toJson(WriteOptions{});
}

Json SingBoxCoreConfig::toJson(WriteOptions options) const
{
    return toJson(options, std::nullopt);
}

Json SingBoxCoreConfig::toJson(WriteOptions options, std::optional<Json> outboundList) const
{
    // A whole configuration keeps its full document in customOutbounds. That text is parsed and
    // must be an object, and every other member is ignored.
    if (options.isFullConfig) {
        if (!customOutbounds)
            throw std::logic_error("a whole configuration without its text cannot be written");
        return decoded(*customOutbounds, &Json::is_object, "object");
    }

    // The user's domain rules belong to the run form only: the storage form
    // writes what was read, so that every record read can be written back.
    // They are read once for the document, when first needed.
    std::optional<DomainRuleLists> lists;
    // The domain rule lists are fetched at most once per call, and only when the run form asks for
    // them.
    const auto rules = [&lists]() -> const DomainRuleLists & {
        if (!lists)
            lists = V2ConfigInjector::domainRuleLists();
        return *lists;
    };
    Json out = Json::object();
    json::makeRoom(out, 7);
    if (dns && options.forRunning)
        out["dns"] = V2ConfigInjector::injectSingBoxDnsDomainRuleSet(dns->toJson(), rules());
    else if (dns)
        out["dns"] = dns->toJson();
    if (inbounds && !inbounds->empty())
        out["inbounds"] = writeTypedList(*inbounds, &SingInbound::inboundType);

    // Precedence for outbounds: a list passed in, then the record list when there is no custom
    // text, then the filtered custom text when running, and otherwise the raw customOutbounds key.
    if (outboundList) {
        if (!outboundList->is_array())
            json::throwTypeError("array", *outboundList);
        out["outbounds"] = std::move(*outboundList);
    } else if (!customOutbounds) {
        if (outbounds)
            out["outbounds"] = writeTypedList(*outbounds, &SingOutbound::outboundType);
    } else if (options.forRunning) {
        out["outbounds"] = allowedOutbounds(*customOutbounds);
    } else {
        out["customOutbounds"] = *customOutbounds;
    }
    // operator[] inserts a null "outbounds" entry when no branch set one, so the key is always
    // present in the result.
    Json &outboundSlot = out["outbounds"];
    if (options.forRunning)
        outboundSlot = V2ConfigInjector::injectSingBoxBlockOutboundRule(std::move(outboundSlot));

    // Storage keeps customRoute as raw text. Running replaces it with the filtered route, and a
    // record route is used only when there is no custom text.
    if (customRoute && !options.forRunning) {
        out["customRoute"] = *customRoute;
    } else if (customRoute) {
        out["route"] = allowedRoute(*customRoute);
    } else if (route) {
        out["route"] = route->toJson();
    }
    if (options.forRunning) {
        const auto found = out.find("route");
        // The injector receives the current route, or null when there is none. A null result adds
        // no route key.
        Json applied = V2ConfigInjector::injectSingBoxDomainRuleSet(found == out.end() ? Json() : std::move(*found),
                                                                    options.isPlugin, rules());
        if (!applied.is_null())
            out["route"] = std::move(applied);
    }

    if (experimental)
        out["experimental"] = experimental->toJson();
    if (log)
        out["log"] = log->toJson();
    return out;
}

std::string SingBoxCoreConfig::runText(WriteOptions options, std::optional<Json> outboundList) const
{
    // The storage form, a whole configuration, sections without their lists
    // and outbounds that get entries added take the tree's way; texts standing
    // in for sections are written as their documents.
    if (!options.forRunning || options.isFullConfig || (!customRoute && (!route || !route->rules))
        || (dns && (!dns->rules || !dns->servers)) || V2ConfigInjector::addsOutbounds())
        return json::write(toJson(options, std::move(outboundList)));
    if (outboundList && !outboundList->is_array())
        json::throwTypeError("array", *outboundList);

    // Read once up front, because the streaming path below uses the lists for both dns and route.
    const DomainRuleLists lists = V2ConfigInjector::domainRuleLists();
    json::Writer w;
    w.beginObject();
    if (dns) {
        w.key("dns");
        V2ConfigInjector::writeSingBoxDns(*dns, lists, w);
    }
    if (inbounds && !inbounds->empty()) {
        w.key("inbounds");
        writeTypedList(*inbounds, &SingInbound::inboundType, w);
    }
    // Streaming is reached only when the injector adds no outbounds, so the list is written
    // unchanged. With no source at all, the key is still written, as null.
    w.key("outbounds");
    if (outboundList)
        w.value(*outboundList);
    else if (customOutbounds)
        w.value(allowedOutbounds(*customOutbounds));
    else if (outbounds)
        writeTypedList(*outbounds, &SingOutbound::outboundType, w);
    else
        w.null();
    w.key("route");
    // Without customRoute, the fallback test above guarantees route is set and has rules.
    if (customRoute)
        V2ConfigInjector::writeSingBoxRoute(allowedRoute(*customRoute), lists, w);
    else
        V2ConfigInjector::writeSingBoxRoute(*route, lists, w);
    if (experimental) {
        w.key("experimental");
        experimental->writeTo(w);
    }
    if (log) {
        w.key("log");
        log->writeTo(w);
    }
    w.endObject();
    return std::move(w).take();
}

} // namespace velmorant::singbox
