/*
 * Lists the places in a sing-box configuration tree that name a tag no entry defines. tagsOf
 * gathers the string tags of a list's objects into a set. check compares a string, or each string
 * in a nested array, against such a set and appends one message per miss. danglingSingTags applies
 * check to each reference field, against the outbound tags or the DNS server tags.
 */
#include "app/core/plugin_port/sing_box/sing_tag_check.h"

#include <set>

namespace velmorant::testing {

namespace {

using json::Json;

std::set<std::string> tagsOf(const Json &list)
{
    std::set<std::string> tags;
    // A value that is not an array, and any entry without a string tag, contributes nothing, so a
    // missing list yields an empty set.
    if (list.is_array())
        for (const Json &item : list)
            if (item.is_object() && item.contains("tag") && item["tag"].is_string())
                tags.insert(item["tag"].get<std::string>());
    return tags;
}

void check(std::vector<std::string> &out, const std::set<std::string> &tags, const Json &value, const std::string &where)
{
    // Only strings are references: null or missing values, numbers and objects are skipped, and
    // arrays are walked item by item.
    if (value.is_string()) {
        if (!tags.count(value.get<std::string>()))
            out.push_back(where + " names " + value.get<std::string>());
    } else if (value.is_array()) {
        for (const Json &item : value)
            check(out, tags, item, where);
    }
}

} // namespace

std::vector<std::string> danglingSingTags(const Json &config)
{
    std::vector<std::string> out;
    const Json empty = Json::object();
    const Json &outbounds = config.value("outbounds", Json::array());
    const std::set<std::string> outboundTags = tagsOf(outbounds);
    const Json route = config.value("route", empty);
    const Json dns = config.value("dns", empty);
    const std::set<std::string> serverTags = tagsOf(dns.value("servers", Json::array()));

    for (const Json &rule : route.value("rules", Json::array()))
        check(out, outboundTags, rule.value("outbound", Json()), "route rule");
    check(out, outboundTags, route.value("final", Json()), "route final");
    for (const Json &outbound : outbounds)
        check(out, outboundTags, outbound.value("detour", Json()), "outbound detour");
    for (const Json &rule : dns.value("rules", Json::array()))
        check(out, serverTags, rule.value("server", Json()), "DNS rule");
    for (const Json &server : dns.value("servers", Json::array())) {
        check(out, outboundTags, server.value("detour", Json()), "DNS server detour");
        // address_resolver names another DNS server, so it is checked against the server tags
        // rather than the outbound tags.
        check(out, serverTags, server.value("address_resolver", Json()), "DNS resolver");
    }
    check(out, serverTags, dns.value("final", Json()), "DNS final");
    return out;
}

} // namespace velmorant::testing
