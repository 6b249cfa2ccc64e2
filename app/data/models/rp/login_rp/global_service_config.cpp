/*
 * Reads and writes the global routing lists for Xray and sing-box. Each entry keeps its routing as
 * JSON text. The sing-box reader also points local rule-set paths into the engine folder, after
 * checking each tag with isSafeRuleSetTag. GlobalServiceConfig reads the id and the
 * "global_routing" list for either kind of entry. The two explicit instantiations at the end
 * supply the code that the header's extern declarations refer to.
 */
#include "data/models/rp/login_rp/global_service_config.h"

#include "core/json/parse.h"
#include "core/plugin_port/sing_box/route/sing_route.h"
#include "core/utils/app_print.h"
#include "core/utils/desktop_utils.h"
#include "data/models/rp/login_rp/record_fields.h"

#include <algorithm>
#include <cctype>

namespace velmorant {

namespace {

using json::Json;

std::optional<std::string> textOf(const Json &map, const char *key)
{
    const auto it = map.find(key);
    if (it == map.end() || it->is_null())
        return std::nullopt;
    // A string comes back as its text and any other value as its JSON dump, so an id of 7 becomes
    // "7".
    return it->is_string() ? it->get<std::string>() : it->dump();
}

std::optional<std::string> jsonTextOf(const Json &map, const char *key)
{
    const auto it = map.find(key);
    if (it == map.end() || it->is_null())
        return std::nullopt;
    // Always the dump, so a string value keeps its quotes: the result is JSON text that
    // json::parse reads back.
    return it->dump();
}

using records::debugFailure;

// An entry's "id" always, and its object decoded from text when there is one.
Json entryJson(const std::optional<std::string> &id, const char *key, const std::optional<std::string> &text)
{
    Json out = Json::object();
    out["id"] = id ? Json(*id) : Json();
    // An empty or absent text writes no routing key, only the id.
    if (text && !text->empty())
        out[key] = json::parse(*text);
    return out;
}

std::optional<std::string> readServiceId(const Json &map)
{
    const auto it = map.find("id");
    if (it == map.end() || it->is_null())
        return std::nullopt;
    // Unlike textOf, a non-text id is an error here, not its dump.
    if (!it->is_string())
        throw json::JsonTypeError("\"id\": expected string, got " + json::typeName(*it));
    return it->get<std::string>();
}

} // namespace

bool isSafeRuleSetTag(const std::string &tag)
{
    // "." and ".." consist only of allowed characters, so they are rejected by name. "a/b" fails
    // the character test.
    if (tag.empty() || tag == "." || tag == "..")
        return false;
    return std::all_of(tag.begin(), tag.end(),
                       [](unsigned char c) { return std::isalnum(c) || c == '.' || c == '_' || c == '-'; });
}

GlobalV2rayRouting GlobalV2rayRouting::fromJson(const Json &map)
{
    GlobalV2rayRouting entry;
    entry.id = textOf(map, "id");
    entry.routing = jsonTextOf(map, "routing");
    return entry;
}

Json GlobalV2rayRouting::toJson() const
{
    return entryJson(id, "routing", routing);
}

GlobalSingRouting GlobalSingRouting::fromJson(const Json &map)
{
    GlobalSingRouting entry;
    entry.id = textOf(map, "id");
    entry.route = jsonTextOf(map, "route");
    try {
        // at throws when "route" is missing. That, a bad route, a local rule set without a tag
        // (value() throws) or any other failure is only logged, and entry.route keeps the
        // unchanged text from jsonTextOf.
        singbox::SingRoute route = singbox::SingRoute::fromJson(map.at("route"));
        const std::string folder = getSingSrsPath().toStdString();
        if (route.ruleSet) {
            for (singbox::SingRuleSet &ruleSet : *route.ruleSet) {
                if (ruleSet.type != "local")
                    continue;
                const std::string tag = ruleSet.tag.value();
                if (!isSafeRuleSetTag(tag)) {
                    appPrint(logAccount(),
                             QStringLiteral("vesk rule set left as given, its tag is not a plain file name: ")
                                 + QString::fromStdString(tag));
                    continue;
                }
                // For example, tag "geo" becomes the engine folder followed by "geo.srs". The
                // route is then written back as text.
                ruleSet.path = folder + tag + ".srs";
            }
        }
        entry.route = route.toJson().dump();
    } catch (const std::exception &error) {
        debugFailure(error);
    }
    return entry;
}

Json GlobalSingRouting::toJson() const
{
    return entryJson(id, "route", route);
}

template <class Entry>
GlobalServiceConfig<Entry> GlobalServiceConfig<Entry>::fromJson(const Json &map)
{
    GlobalServiceConfig config;
    config.id = readServiceId(map);
    const auto it = map.find("global_routing");
    if (it == map.end() || it->is_null())
        return config;
    // A non-null value that is not a list fails the whole config. A null or absent value leaves
    // globalRouting as none, not as an empty list.
    if (!it->is_array())
        json::throwTypeError("array", *it);
    config.globalRouting.emplace();
    for (const Json &entry : *it) {
        if (!entry.is_object())
            json::throwTypeError("object", entry);
        config.globalRouting->push_back(Entry::fromJson(entry));
    }
    return config;
}

template <class Entry>
Json GlobalServiceConfig<Entry>::toJson() const
{
    Json out = Json::object();
    out["id"] = id ? Json(*id) : Json();
    if (globalRouting) {
        out["global_routing"] = Json::array();
        for (const Entry &entry : *globalRouting)
            out["global_routing"].push_back(entry.toJson());
    }
    return out;
}

// These instantiations provide the code for the header's extern template declarations.
template struct GlobalServiceConfig<GlobalV2rayRouting>;
template struct GlobalServiceConfig<GlobalSingRouting>;

} // namespace velmorant
