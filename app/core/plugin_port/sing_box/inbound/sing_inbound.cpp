/*
 * Maps the inbound type enum to its wire names and builds the matching concrete inbound from a
 * JSON object. fromJson looks up the "type" value in wireNames through typeIndex; TypedJson then
 * switches on the enum and calls that class's table-driven fromJson, returning the result behind a
 * SingInbound pointer. The base class stands for the empty inbound: it writes null, clones to
 * itself and counts as writing nothing.
 */
#include "core/plugin_port/sing_box/inbound/sing_inbound.h"

#include "core/plugin_port/sing_box/inbound/direct_inbound.h"
#include "core/plugin_port/sing_box/inbound/http_inbound.h"
#include "core/plugin_port/sing_box/inbound/hysteria_inbound.h"
#include "core/plugin_port/sing_box/inbound/mixed_inbound.h"
#include "core/plugin_port/sing_box/inbound/native_inbound.h"
#include "core/plugin_port/sing_box/inbound/redirect_inbound.h"
#include "core/plugin_port/sing_box/inbound/shadowsocks_inbound.h"
#include "core/plugin_port/sing_box/inbound/shadowtls_inbound.h"
#include "core/plugin_port/sing_box/inbound/socks_inbound.h"
#include "core/plugin_port/sing_box/inbound/tproxy_inbound.h"
#include "core/plugin_port/sing_box/inbound/trojan_inbound.h"
#include "core/plugin_port/sing_box/inbound/tun_inbound.h"
#include "core/plugin_port/sing_box/inbound/vless_inbound.h"
#include "core/plugin_port/sing_box/inbound/vmess_inbound.h"
#include "core/plugin_port/sing_box/shared/shared_inbound/multiplex_inbound.h"
#include "core/plugin_port/sing_box/shared/shared_inbound/tls_inbound.h"

#include <array>

namespace velmorant::singbox {

namespace {

// Indexed by the enum's value, so its order must match the declaration of SingInboundType exactly;
// for example, SingInboundType::tls is 9 and wireNames[9] is "tls". Adding a kind means extending
// both lists and the array size.
constexpr std::array<const char *, 16> wireNames{
    "direct", "http", "hysteria", "mixed", "native", "redirect", "shadowsocks", "shadowtls",
    "socks",  "tls",  "tproxy",   "tun",   "trojan", "vless",    "vmess",       "multiplex",
};

template <class C>
std::unique_ptr<SingInbound> make(const Json &object)
{
    return std::make_unique<C>(C::fromJson(object));
}

} // namespace

std::string wireName(SingInboundType kind)
{
    // at() throws std::out_of_range for a value outside the 16 entries instead of reading past the
    // end of the array.
    return wireNames.at(static_cast<std::size_t>(kind));
}

std::string toString(SingInboundType kind)
{
    return "SingInboundType." + wireName(kind);
}

std::unique_ptr<SingInbound> SingInbound::fromJson(const Json &object)
{
    // The cast back to the enum is only correct because an index into wireNames equals the enum
    // value.
    if (const auto index = typeIndex(object, wireNames, "Singbox inbound type is null or not valid"))
        return TypedJson(static_cast<SingInboundType>(*index), object);
    return std::make_unique<SingInbound>();
}

std::unique_ptr<SingInbound> SingInbound::TypedJson(SingInboundType kind, const Json &object)
{
    switch (kind) {
    case SingInboundType::direct:
        return make<DirectInbound>(object);
    case SingInboundType::http:
        return make<HttpInbound>(object);
    case SingInboundType::hysteria:
        return make<HysteriaInbound>(object);
    case SingInboundType::mixed:
        return make<MixedInbound>(object);
    case SingInboundType::native:
        return make<NativeInbound>(object);
    case SingInboundType::redirect:
        return make<RedirectInbound>(object);
    case SingInboundType::shadowsocks:
        return make<ShadowsocksInbound>(object);
    case SingInboundType::shadowtls:
        return make<ShadowtlsInbound>(object);
    case SingInboundType::socks:
        return make<SocksInbound>(object);
    case SingInboundType::tls:
        return make<TlsInbound>(object);
    case SingInboundType::tproxy:
        return make<TproxyInbound>(object);
    case SingInboundType::tun:
        return make<TunInbound>(object);
    case SingInboundType::trojan:
        return make<TrojanInbound>(object);
    case SingInboundType::vless:
        return make<VlessInbound>(object);
    case SingInboundType::vmess:
        return make<VmessInbound>(object);
    // multiplex breaks out to the return below; any enum value not named in this switch also ends
    // up there.
    case SingInboundType::multiplex:
        break;
    }
    return make<MultiplexInbound>(object);
}

Json SingInbound::toJson() const
{
    return nullptr;
}

bool SingInbound::writesNothing() const
{
    const Json written = toJson();
    // Checking the written value covers both a null from the base and an empty object from any
    // toJson override.
    return written.is_null() || (written.is_object() && written.empty());
}

std::unique_ptr<SingInbound> SingInbound::clone() const
{
    // Copies only the base part, so the clone is again the empty inbound with the same
    // inboundType.
    return std::make_unique<SingInbound>(*this);
}

void to_json(Json &out, const SingInbound &inbound)
{
    out = inbound.toJson();
}

} // namespace velmorant::singbox
