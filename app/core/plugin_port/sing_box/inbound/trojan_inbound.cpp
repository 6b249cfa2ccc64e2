/*
 * Builds the key tables for the trojan inbound and for its fallback target. It also reads and
 * writes the per-ALPN fallback map by hand around its single "http/1.1" key, instead of through a
 * static table.
 */
#include "core/plugin_port/sing_box/inbound/trojan_inbound.h"

namespace velmorant::singbox {

const std::vector<Field<TrojanInbound::Fallback>> &TrojanInbound::Fallback::table()
{
    using R = TrojanInbound::Fallback;
    static const std::vector<Field<R>> t{
        json::field("server", &R::server),
        json::field("server_port", &R::serverPort),
    };
    return t;
}

const std::vector<Field<TrojanInbound>> &TrojanInbound::table()
{
    using R = TrojanInbound;
    static const std::vector<Field<R>> t{
        json::field("type", &R::type),
        json::field("tag", &R::tag),
        json::field("users", &R::users),
        json::field("fallback", &R::fallback),
        json::field("fallback_for_alpn", &R::fallbackForAlpn),
        json::field("tls", &R::tls),
        json::field("transport", &R::transport),
        json::field("multiplex", &R::multiplex),
    };
    return t;
}

TrojanInbound::FallbackForAlpn TrojanInbound::FallbackForAlpn::fromJson(const Json &object)
{
    FallbackForAlpn result;
    // The one-entry field list is built anew on each call rather than kept static. Since result
    // starts default-constructed, an object without "http/1.1" leaves http11 unset.
    json::readFields(result, object, {json::field("http/1.1", &FallbackForAlpn::http11)});
    return result;
}

Json TrojanInbound::FallbackForAlpn::toJson() const
{
    Json out = Json::object();
    // The nested fallback is written through Fallback's own toJson and key table.
    if (http11)
        out["http/1.1"] = http11->toJson();
    return out;
}

} // namespace velmorant::singbox
