/*
 * Key tables of client-side TLS: the TLS table nests the ECH, uTLS and client reality tables, and
 * each of these is read and written as its own sub-object. Unlike the server-side reality table,
 * none of these entries gives a Presence flag, so they follow the default presence rule.
 */
#include "core/plugin_port/sing_box/shared/shared_outbound/tls_outbound.h"

namespace velmorant::singbox {

const std::vector<Field<Utls>> &Utls::table()
{
    using R = Utls;
    static const std::vector<Field<R>> t{
        json::field("enabled", &R::enabled),
        json::field("fingerprint", &R::fingerprint),
    };
    return t;
}

const std::vector<Field<Ech>> &Ech::table()
{
    using R = Ech;
    static const std::vector<Field<R>> t{
        json::field("enabled", &R::enabled),
        json::field("pq_signature_schemes_enabled", &R::pqSignatureSchemesEnabled),
        json::field("dynamic_record_sizing_disabled", &R::dynamicRecordSizingDisabled),
        json::field("config", &R::config),
    };
    return t;
}

const std::vector<Field<RealityOutbound>> &RealityOutbound::table()
{
    using R = RealityOutbound;
    // Unlike the server-side reality, this has no handshake or private key, and short_id is a
    // single text, not a list.
    static const std::vector<Field<R>> t{
        json::field("enabled", &R::enabled),
        json::field("public_key", &R::publicKey),
        json::field("short_id", &R::shortId),
    };
    return t;
}

const std::vector<Field<TlsOutbound>> &TlsOutbound::table()
{
    using R = TlsOutbound;
    static const std::vector<Field<R>> t{
        json::field("enabled", &R::enabled),
        json::field("disable_sni", &R::disableSni),
        json::field("server_name", &R::serverName),
        json::field("insecure", &R::insecure),
        json::field("alpn", &R::alpn),
        json::field("min_version", &R::minVersion),
        json::field("max_version", &R::maxVersion),
        json::field("cipher_suites", &R::cipherSuites),
        json::field("certificate", &R::certificate),
        json::field("certificate_path", &R::certificatePath),
        json::field("ech", &R::ech),
        json::field("utls", &R::utls),
        json::field("reality", &R::reality),
    };
    return t;
}

} // namespace velmorant::singbox
