/*
 * Field tables for the DNS section's records. Each table pairs a JSON key with the member that
 * holds it, and the shared json helpers read and write the records through these tables. The
 * nested records (servers, rules, fakeip) have tables of their own, which SingDns reaches through
 * its own entries for them. Each table is a function-local static, so it is built once on its
 * first call and shared by reference after that.
 */
#include "core/plugin_port/sing_box/dns/sing_dns.h"

namespace velmorant::singbox {

using json::field;

const std::vector<Field<SingDnsServer>> &SingDnsServer::table()
{
    using S = SingDnsServer;
    // Keys are in the engine's snake_case while members are camelCase; renaming a member here also
    // requires editing the header, but the JSON key must stay as written.
    static const std::vector<Field<S>> t{
        field("tag", &S::tag),
        field("type", &S::type),
        field("address", &S::address),
        field("address_resolver", &S::addressResolver),
        field("address_strategy", &S::addressStrategy),
        field("strategy", &S::strategy),
        field("detour", &S::detour),
    };
    return t;
}

const std::vector<Field<SingDnsRules>> &SingDnsRules::table()
{
    using R = SingDnsRules;
    // SingDnsRules is an open record, so a match key missing from this list is kept in otherKeys
    // rather than lost. Adding a key here moves it out of that catch-all and into a typed member.
    static const std::vector<Field<R>> t{
        field("inbound", &R::inbound),
        field("ip_version", &R::ipVersion),
        field("query_type", &R::queryType),
        field("network", &R::network),
        field("auth_user", &R::authUser),
        field("protocol", &R::protocol),
        field("domain", &R::domain),
        field("domain_suffix", &R::domainSuffix),
        field("domain_keyword", &R::domainKeyword),
        field("domain_regex", &R::domainRegex),
        field("geosite", &R::geosite),
        field("source_geoip", &R::sourceGeoip),
        field("source_ip_cidr", &R::sourceIpCidr),
        field("source_port", &R::sourcePort),
        field("source_port_range", &R::sourcePortRange),
        field("port", &R::port),
        field("port_range", &R::portRange),
        field("process_name", &R::processName),
        field("process_path", &R::processPath),
        field("package_name", &R::packageName),
        field("user", &R::user),
        field("user_id", &R::userId),
        field("clash_mode", &R::clashMode),
        field("invert", &R::invert),
        field("outbound", &R::outbound),
        field("server", &R::server),
        field("disable_cache", &R::disableCache),
        field("rewrite_ttl", &R::rewriteTtl),
    };
    return t;
}

const std::vector<Field<Fakeip>> &Fakeip::table()
{
    static const std::vector<Field<Fakeip>> t{
        field("enabled", &Fakeip::enabled),
        field("inet4_range", &Fakeip::inet4Range),
        field("inet6_range", &Fakeip::inet6Range),
    };
    return t;
}

const std::vector<Field<SingDns>> &SingDns::table()
{
    using D = SingDns;
    // The key "final" maps to a member named final, which is allowed because final is only a
    // contextual keyword in C++.
    static const std::vector<Field<D>> t{
        field("servers", &D::servers),
        field("rules", &D::rules),
        field("final", &D::final),
        field("strategy", &D::strategy),
        field("disable_cache", &D::disableCache),
        field("disable_expire", &D::disableExpire),
        field("independent_cache", &D::independentCache),
        field("reverse_mapping", &D::reverseMapping),
        field("fakeip", &D::fakeip),
    };
    return t;
}

} // namespace velmorant::singbox
