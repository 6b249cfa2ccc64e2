/*
 * Collects the tags of a sing-box configuration's DNS servers. Given the tags of servers taken
 * out, it erases what still names them: servers that find their own address through one, DNS rules
 * sending to one, the final choice, and the domain resolvers of outbounds, endpoints, DNS servers
 * and the route. Each erasure is noted by list and key, never by the tag.
 */
#include "core/plugin_port/engine_gate/rules.h"

#include "core/plugin_port/engine_gate/gate.h"

namespace velmorant::EngineConfigFilter {

using json::Json;

std::set<std::string, std::less<>> dnsServerTags(const Json &whole)
{
    std::set<std::string, std::less<>> tags;
    const auto dns = whole.find("dns");
    // With no dns object, or servers that are no list, the set is empty; an untagged server adds
    // nothing.
    if (dns == whole.end() || !dns->is_object())
        return tags;
    if (const auto servers = dns->find("servers"); servers != dns->end() && servers->is_array())
        for (const Json &server : *servers) {
            if (!server.is_object())
                continue;
            if (const auto tag = server.find("tag"); tag != server.end() && tag->is_string())
                tags.insert(tag->get<std::string>());
        }
    return tags;
}

void forgetDnsServers(Json &whole, std::set<std::string, std::less<>> gone, Notes &notes)
{
    const auto dns = whole.find("dns");
    if (gone.empty() || dns == whole.end() || !dns->is_object())
        return;
    const auto names = [&gone](const Json &value) {
        return value.is_string() && gone.count(value.get_ref<const std::string &>()) != 0;
    };
    const auto named = [&names](const Json &object, const char *key) {
        const auto found = object.is_object() ? object.find(key) : object.end();
        return object.is_object() && found != object.end() && names(*found);
    };
    const auto eraseNaming = [&](const char *list, const char *key, auto &&also) {
        const auto found = dns->find(list);
        if (found == dns->end() || !found->is_array())
            return false;
        const std::size_t before = found->size();
        std::erase_if(found->get_ref<Json::array_t &>(), [&](const Json &item) {
            if (!named(item, key))
                return false;
            also(item);
            return true;
        });
        if (found->size() == before)
            return false;
        // Noted as an entry erased by its key, so no tag value reaches the notes.
        notes.dropped(std::string("dns.") + list + ".", std::string("[entry by ") + key + "]");
        return true;
    };
    const auto goneToo = [&gone](const Json &server) {
        if (const auto tag = server.find("tag"); tag != server.end() && tag->is_string())
            gone.insert(tag->get<std::string>());
    };
    // The set is a copy, so each erased server's tag can join it. A server resolving through one
    // erased later in a pass goes in the next pass, until a pass erases none. Example: A is gone,
    // B resolves through A, C through B, and C is listed before B. The first pass takes B, the
    // second takes C.
    while (eraseNaming("servers", "address_resolver", goneToo)) {
    }
    eraseNaming("rules", "server", [](const Json &) {});
    if (named(*dns, "final")) {
        dns->erase("final");
        notes.dropped("dns.", "final");
    }
    // A domain resolver that went: the default one resolves instead.
    const auto forgetResolver = [&](Json &object, const char *key, const std::string &path) {
        const auto found = object.is_object() ? object.find(key) : object.end();
        // A resolver may be the tag itself or an object whose "server" is the tag. A route that is
        // no object is left alone.
        if (!object.is_object() || found == object.end() || !(names(*found) || named(*found, "server")))
            return;
        object.erase(found);
        notes.dropped(path, key);
    };
    for (const char *list : {"outbounds", "endpoints"})
        forEachObject(whole, list, [&](Json &item) { forgetResolver(item, "domain_resolver", std::string(list) + "."); });
    forEachObject(*dns, "servers", [&](Json &server) { forgetResolver(server, "domain_resolver", "dns.servers."); });
    if (const auto route = whole.find("route"); route != whole.end())
        forgetResolver(*route, "default_domain_resolver", "route.");
}


} // namespace velmorant::EngineConfigFilter
