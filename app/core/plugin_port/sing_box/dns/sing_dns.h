// The "dns" section: servers, rules and the fake-IP object.
#pragma once

#include "core/plugin_port/sing_box/shared/inet_address.h"
#include "core/plugin_port/sing_box/shared/table_record.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velmorant::singbox {

// One entry of the DNS servers list. Every member is std::optional, so a key that is absent can be
// told apart from one that is present but empty.
struct SingDnsServer : TableRecord<SingDnsServer> {
    std::optional<std::string> tag;
    std::optional<std::string> type;
    std::optional<std::string> address;
    std::optional<std::string> addressResolver;
    std::optional<std::string> addressStrategy;
    std::optional<std::string> strategy;
    std::optional<std::string> detour;
    static const std::vector<Field<SingDnsServer>> &table();
};

// A DNS rule. Match keys this record does not model are kept in `otherKeys` and
// written back after the modelled ones: dropping one would widen the rule.
struct SingDnsRules : OpenTableRecord<SingDnsRules> {
    std::optional<std::vector<std::string>> inbound;
    // A single integer, unlike the list-valued match keys around it.
    std::optional<std::int64_t> ipVersion;
    std::optional<std::vector<std::string>> queryType;
    std::optional<std::string> network;
    std::optional<std::vector<std::string>> authUser;
    std::optional<std::vector<std::string>> protocol;
    std::optional<std::vector<std::string>> domain;
    std::optional<std::vector<std::string>> domainSuffix;
    std::optional<std::vector<std::string>> domainKeyword;
    std::optional<std::vector<std::string>> domainRegex;
    std::optional<std::vector<std::string>> geosite;
    std::optional<std::vector<std::string>> sourceGeoip;
    std::optional<std::vector<std::string>> sourceIpCidr;
    // Ports are held as integer lists, while the matching range keys are string lists, so a range
    // is kept in its text form.
    std::optional<std::vector<std::int64_t>> sourcePort;
    std::optional<std::vector<std::string>> sourcePortRange;
    std::optional<std::vector<std::int64_t>> port;
    std::optional<std::vector<std::string>> portRange;
    std::optional<std::vector<std::string>> processName;
    std::optional<std::vector<std::string>> processPath;
    std::optional<std::vector<std::string>> packageName;
    std::optional<std::vector<std::string>> user;
    // Numeric user ids, next to the user key that holds names as strings.
    std::optional<std::vector<std::int64_t>> userId;
    std::optional<std::string> clashMode;
    std::optional<bool> invert;
    // The only match key typed as InetAddress rather than a string or list, so it reads and writes
    // through that type's own conversion.
    std::optional<InetAddress> outbound;
    std::optional<std::string> server;
    std::optional<bool> disableCache;
    // An integer; it is unset unless the input carries the key.
    std::optional<std::int64_t> rewriteTtl;
    static const std::vector<Field<SingDnsRules>> &table();
};

// The fake-IP object, holding an enabled flag and one range string for each address family.
struct Fakeip : TableRecord<Fakeip> {
    std::optional<bool> enabled;
    std::optional<std::string> inet4Range;
    std::optional<std::string> inet6Range;
    static const std::vector<Field<Fakeip>> &table();
};

struct SingDns : TableRecord<SingDns> {
    // Servers and rules are records with tables of their own, so reading or writing SingDns
    // carries them along.
    std::optional<std::vector<SingDnsServer>> servers;
    std::optional<std::vector<SingDnsRules>> rules;
    // Read from the JSON key "final", as mapped in the table.
    std::optional<std::string> final;
    std::optional<std::string> strategy;
    std::optional<bool> disableCache;
    std::optional<bool> disableExpire;
    std::optional<bool> independentCache;
    std::optional<bool> reverseMapping;
    // Nested record written under the key "fakeip".
    std::optional<Fakeip> fakeip;
    static const std::vector<Field<SingDns>> &table();
};

} // namespace velmorant::singbox
