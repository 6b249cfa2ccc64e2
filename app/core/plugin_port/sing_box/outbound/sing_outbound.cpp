/*
 * Reads each entry of the outbounds list into the concrete record its "type" names, and writes it
 * back. wireNames and SingOutboundType share one order, so a position found in the array doubles
 * as the enum value. fromJson finds that position; TypedJson then builds the record through
 * makeOfType and stamps the type onto it. The base class's toJson, writesNothing and clone cover
 * bare outbounds, while two small wrappers keep loosely typed values as read.
 */
#include "core/plugin_port/sing_box/outbound/sing_outbound.h"

#include "core/plugin_port/sing_box/outbound/direct_outbound.h"
#include "core/plugin_port/sing_box/outbound/dns_outbound.h"
#include "core/plugin_port/sing_box/outbound/http_outbound.h"
#include "core/plugin_port/sing_box/outbound/hysteria_outbound.h"
#include "core/plugin_port/sing_box/outbound/selector_outbound.h"
#include "core/plugin_port/sing_box/outbound/shadowsocks_outbound.h"
#include "core/plugin_port/sing_box/outbound/shadowsocksr_outbound.h"
#include "core/plugin_port/sing_box/outbound/shadowtls_outbound.h"
#include "core/plugin_port/sing_box/outbound/socks_outbound.h"
#include "core/plugin_port/sing_box/outbound/ssh_outbound.h"
#include "core/plugin_port/sing_box/outbound/tor_outbound.h"
#include "core/plugin_port/sing_box/outbound/trojan_outbound.h"
#include "core/plugin_port/sing_box/outbound/tuic_outbound.h"
#include "core/plugin_port/sing_box/outbound/urltest_outbound.h"
#include "core/plugin_port/sing_box/outbound/vless_outbound.h"
#include "core/plugin_port/sing_box/outbound/vmess_outbound.h"
#include "core/plugin_port/sing_box/outbound/wireguard_outbound.h"
#include "core/plugin_port/sing_box/plugin/mieru_config.h"
#include "core/plugin_port/sing_box/plugin/naive_config.h"
#include "core/plugin_port/sing_box/shared/shared_outbound/multiplex_outbound.h"
#include "core/plugin_port/sing_box/shared/shared_outbound/tls_outbound.h"

#include <array>
#include <stdexcept>

namespace velmorant::singbox {

namespace {

// Position i must name enumerator i; both lists hold 22 entries, and index 15 is "vless" for
// SingOutboundType::vless. A new type therefore goes at the same spot in both.
constexpr std::array<const char *, 22> wireNames{
    "direct", "http",      "hysteria", "hysteria2", "selector", "shadowsocks", "shadowsocksr", "shadowtls",
    "socks",  "ssh",       "tls",      "tor",       "tuic",     "trojan",      "urltest",      "vless",
    "vmess",  "wireguard", "mieru",    "naive",     "dns",      "multiplex",
};

template <class C>
std::unique_ptr<SingOutbound> make(const Json &entry)
{
    return std::make_unique<C>(C::fromJson(entry));
}

std::unique_ptr<SingOutbound> makeOfType(SingOutboundType type, const Json &entry)
{
    switch (type) {
    case SingOutboundType::direct:
        return make<DirectOutbound>(entry);
    case SingOutboundType::http:
        return make<HttpOutbound>(entry);
    case SingOutboundType::hysteria:
    case SingOutboundType::hysteria2:
        return make<HysteriaOutbound>(entry);
    case SingOutboundType::selector:
        return make<SelectorOutbound>(entry);
    case SingOutboundType::shadowsocks:
        return make<ShadowsocksOutbound>(entry);
    case SingOutboundType::shadowsocksr:
        return make<ShadowsocksrOutbound>(entry);
    case SingOutboundType::shadowtls:
        return make<ShadowtlsOutbound>(entry);
    case SingOutboundType::socks:
        return make<SocksOutbound>(entry);
    case SingOutboundType::ssh:
        return make<SshOutbound>(entry);
    case SingOutboundType::tls:
        return make<TlsOutbound>(entry);
    case SingOutboundType::tor:
        return make<TorOutbound>(entry);
    case SingOutboundType::tuic:
        return make<TuicOutbound>(entry);
    case SingOutboundType::trojan:
        return make<TrojanOutbound>(entry);
    case SingOutboundType::urltest:
        return make<UrltestOutbound>(entry);
    case SingOutboundType::vless:
        return make<VlessOutbound>(entry);
    case SingOutboundType::vmess:
        return make<VmessOutbound>(entry);
    case SingOutboundType::wireguard:
        return make<WireguardOutbound>(entry);
    case SingOutboundType::mieru:
        return make<MieruConfig>(entry);
    case SingOutboundType::naive:
        return make<NaiveConfig>(entry);
    case SingOutboundType::dns:
        return make<DnsOutbound>(entry);
    // multiplex breaks out so the return after the switch serves it, as well as any value outside
    // the enumerators, so every path returns.
    case SingOutboundType::multiplex:
        break;
    }
    return make<MultiplexOutbound>(entry);
}

// When the check failed, the value and the expected description go to json::throwTypeError;
// otherwise a copy is returned.
Json checked(const Json &value, bool accepted, const char *expected)
{
    if (!accepted)
        json::throwTypeError(expected, value);
    return value;
}

} // namespace

std::string wireName(SingOutboundType type)
{
    // at() throws std::out_of_range for a value cast from outside the enum's range, rather than
    // reading past the array.
    return wireNames.at(static_cast<std::size_t>(type));
}

std::string toString(SingOutboundType type)
{
    // For example, vless gives "SingOutboundType.vless".
    return "SingOutboundType." + wireName(type);
}

std::unique_ptr<SingOutbound> SingOutbound::fromJson(const Json &entry)
{
    // The found position is cast straight to the enum, which holds only because of the shared
    // order. When typeIndex yields nothing, a bare outbound with outboundType unset comes back.
    if (const auto index = typeIndex(entry, wireNames, "Singbox Outbound type is null or not valid"))
        return TypedJson(static_cast<SingOutboundType>(*index), entry);
    return std::make_unique<SingOutbound>();
}

std::unique_ptr<SingOutbound> SingOutbound::TypedJson(SingOutboundType type, const Json &entry)
{
    std::unique_ptr<SingOutbound> outbound = makeOfType(type, entry);
    // TableOutbound::fromJson does not set the type, so it is stamped here. For hysteria and
    // hysteria2, which share one record, this is the only trace of the version.
    outbound->outboundType = type;
    return outbound;
}

Json SingOutbound::toJson() const
{
    // Only objects that do not override toJson get here. A bare object tagged mieru or naive
    // throws; any other tag, or none, writes null.
    if (outboundType == SingOutboundType::mieru || outboundType == SingOutboundType::naive)
        throw std::logic_error("a plug-in outbound without its configuration cannot be written");
    return nullptr;
}

bool SingOutbound::writesNothing() const
{
    // Builds the whole value to test it; TableOutbound replaces this with a per-table check.
    const Json written = toJson();
    return written.is_null() || (written.is_object() && written.empty());
}

std::unique_ptr<SingOutbound> SingOutbound::clone() const
{
    // Copies only the base part, which is outboundType; each TableOutbound overrides clone to copy
    // the full record.
    return std::make_unique<SingOutbound>(*this);
}

void to_json(Json &out, const SingOutbound &outbound)
{
    // Goes through the virtual toJson, so a base reference still writes its concrete record.
    out = outbound.toJson();
}

TextOrInteger TextOrInteger::fromJson(const Json &value)
{
    // Both "443" and 443 pass and are kept unchanged. A fractional number, boolean, null, array or
    // object is rejected.
    return {checked(value, value.is_string() || value.is_number_integer(), "string or integer")};
}

TextOrObject TextOrObject::fromJson(const Json &value)
{
    // Arrays, numbers, booleans and null are rejected.
    return {checked(value, value.is_string() || value.is_object(), "string or object")};
}

} // namespace velmorant::singbox
