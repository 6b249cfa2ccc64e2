/*
 * Key tables for server-side TLS, nested three deep. The TLS table holds an ACME record, which
 * holds an external account, and it also holds a reality record whose table writes every key. Each
 * table is a function-local static built on first call, so all reads and writes of one record type
 * share one list.
 */
#include "core/plugin_port/sing_box/shared/shared_inbound/tls_inbound.h"

namespace velmorant::singbox {

const std::vector<Field<ExternalAccount>> &ExternalAccount::table()
{
    using R = ExternalAccount;
    static const std::vector<Field<R>> t{
        json::field("key_id", &R::keyId),
        json::field("mac_key", &R::macKey),
    };
    return t;
}

const std::vector<Field<Acme>> &Acme::table()
{
    using R = Acme;
    // domain is a list of names, and the two alternative ports are integers.
    static const std::vector<Field<R>> t{
        json::field("domain", &R::domain),
        json::field("data_directory", &R::dataDirectory),
        json::field("default_server_name", &R::defaultServerName),
        json::field("email", &R::email),
        json::field("provider", &R::provider),
        json::field("disable_http_challenge", &R::disableHttpChallenge),
        json::field("disable_tls_alpn_challenge", &R::disableTlsAlpnChallenge),
        json::field("alternative_http_port", &R::alternativeHttpPort),
        json::field("alternative_tls_port", &R::alternativeTlsPort),
        json::field("external_account", &R::externalAccount),
    };
    return t;
}

const std::vector<Field<TlsInbound>> &TlsInbound::table()
{
    using R = TlsInbound;
    static const std::vector<Field<R>> t{
        json::field("enabled", &R::enabled),
        json::field("server_name", &R::serverName),
        json::field("alpn", &R::alpn),
        json::field("min_version", &R::minVersion),
        json::field("max_version", &R::maxVersion),
        json::field("cipher_suites", &R::cipherSuites),
        json::field("certificate", &R::certificate),
        json::field("certificate_path", &R::certificatePath),
        json::field("key", &R::key),
        json::field("key_path", &R::keyPath),
        json::field("acme", &R::acme),
        json::field("reality", &R::reality),
    };
    return t;
}

} // namespace velmorant::singbox
