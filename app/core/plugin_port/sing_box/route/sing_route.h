// The "route" section: rules, rule sets and the defaults.
#pragma once

#include "core/plugin_port/sing_box/shared/inet_address.h"
#include "core/plugin_port/sing_box/shared/shared_outbound/dial_fields.h"
#include "core/plugin_port/sing_box/shared/table_record.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velmorant::singbox {

// A route rule. Match keys this record does not model (logical rules, newer
// match keys) are kept in `otherKeys` and written back after the modelled ones:
// dropping one would turn a narrow rule into a catch-all.
struct SingRouteRules : OpenTableRecord<SingRouteRules> {
    // Every member is optional, so a key absent from the input is told apart from one given as an
    // empty list.
    std::optional<std::vector<std::string>> inbound;
    std::optional<std::int64_t> ipVersion;
    // network and protocol use InetAddress, which keeps whether one text or a list was read and
    // writes back that same form.
    std::optional<InetAddress> network;
    std::optional<std::vector<std::string>> authUser;
    std::optional<InetAddress> protocol;
    std::optional<std::vector<std::string>> domain;
    std::optional<std::vector<std::string>> domainSuffix;
    std::optional<std::vector<std::string>> domainKeyword;
    std::optional<std::vector<std::string>> domainRegex;
    std::optional<std::vector<std::string>> geosite;
    std::optional<std::vector<std::string>> ruleSet;
    std::optional<std::vector<std::string>> sourceGeoip;
    std::optional<std::vector<std::string>> geoip;
    std::optional<std::vector<std::string>> sourceIpCidr;
    std::optional<std::vector<std::string>> ipCidr;
    // Ports are integers while the matching *Range lists are texts, so a range must go in
    // sourcePortRange or portRange, not here.
    std::optional<std::vector<std::int64_t>> sourcePort;
    std::optional<std::vector<std::string>> sourcePortRange;
    std::optional<std::vector<std::int64_t>> port;
    std::optional<std::vector<std::string>> portRange;
    std::optional<std::vector<std::string>> processName;
    std::optional<std::vector<std::string>> processPath;
    std::optional<std::vector<std::string>> packageName;
    std::optional<std::vector<std::string>> user;
    std::optional<std::vector<std::int64_t>> userId;
    std::optional<std::string> clashMode;
    std::optional<bool> ipIsPrivate;
    std::optional<bool> invert;
    // The members from here on say what to do with a matched connection rather than what to match.
    std::optional<std::string> outbound;
    std::optional<std::string> action;
    std::optional<std::string> strategy;
    std::optional<std::string> timeout;
    std::optional<std::string> overrideAddress;
    std::optional<std::int64_t> overridePort;
    // Maps each JSON key to one member above; the match keys it lacks are the ones kept in
    // otherKeys.
    static const std::vector<Field<SingRouteRules>> &table();
};

// One entry of the route's rule-set list, read and written through its own key table; every member
// is a single text.
struct SingRuleSet : TableRecord<SingRuleSet> {
    std::optional<std::string> tag;
    std::optional<std::string> type;
    std::optional<std::string> format;
    std::optional<std::string> url;
    std::optional<std::string> path;
    std::optional<std::string> downloadDetour;
    static const std::vector<Field<SingRuleSet>> &table();
};

// The whole route object. rules keeps the order of the input list, and each rule and rule set is
// read through its own record type.
struct SingRoute : TableRecord<SingRoute> {
    std::optional<std::vector<SingRouteRules>> rules;
    std::optional<std::vector<SingRuleSet>> ruleSet;
    std::optional<std::string> final;
    std::optional<bool> autoDetectInterface;
    std::optional<bool> overrideAndroidVpn;
    std::optional<std::string> defaultInterface;
    std::optional<std::int64_t> defaultMark;
    // Each default_* value is held as a whole DialFields record, so its nested object is read and
    // written with the dial key table.
    std::optional<DialFields> defaultDomainResolver;
    std::optional<DialFields> defaultNetworkStrategy;
    std::optional<DialFields> defaultNetworkType;
    std::optional<DialFields> defaultFallbackNetworkType;
    std::optional<DialFields> defaultFallbackDelay;
    static const std::vector<Field<SingRoute>> &table();
};

} // namespace velmorant::singbox
