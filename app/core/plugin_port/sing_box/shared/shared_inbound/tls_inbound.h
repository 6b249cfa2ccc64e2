#pragma once

#include "core/plugin_port/sing_box/inbound/sing_inbound.h"
#include "core/plugin_port/sing_box/shared/sing_reality.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velmorant::singbox {

struct ExternalAccount : TableRecord<ExternalAccount> {
    std::optional<std::string> keyId;
    std::optional<std::string> macKey;
    static const std::vector<Field<ExternalAccount>> &table();
};

struct Acme : TableRecord<Acme> {
    std::optional<std::vector<std::string>> domain;
    std::optional<std::string> dataDirectory;
    std::optional<std::string> defaultServerName;
    std::optional<std::string> email;
    std::optional<std::string> provider;
    std::optional<bool> disableHttpChallenge;
    std::optional<bool> disableTlsAlpnChallenge;
    std::optional<std::int64_t> alternativeHttpPort;
    std::optional<std::int64_t> alternativeTlsPort;
    std::optional<ExternalAccount> externalAccount;
    static const std::vector<Field<Acme>> &table();
};

// Server-side TLS settings: the "tls" object of several inbounds and of the tuic outbound,
// and an inbound of kind "tls" itself. It writes no "type"; its listen fields are merged in.
struct TlsInbound : TableInbound<TlsInbound, SingInboundType::tls> {
    std::optional<bool> enabled;
    std::optional<std::string> serverName;
    std::optional<std::vector<std::string>> alpn;
    std::optional<std::string> minVersion;
    std::optional<std::string> maxVersion;
    std::optional<std::vector<std::string>> cipherSuites;
    std::optional<std::string> certificate;
    std::optional<std::string> certificatePath;
    std::optional<std::string> key;
    std::optional<std::string> keyPath;
    std::optional<Acme> acme;
    std::optional<SingReality> reality;
    static const std::vector<Field<TlsInbound>> &table();
};

} // namespace velmorant::singbox
