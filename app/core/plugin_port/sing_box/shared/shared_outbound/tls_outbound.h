#pragma once

#include "core/plugin_port/sing_box/outbound/sing_outbound.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velmorant::singbox {

struct Utls : TableRecord<Utls> {
    std::optional<bool> enabled;
    std::optional<std::string> fingerprint;
    static const std::vector<Field<Utls>> &table();
};

struct Ech : TableRecord<Ech> {
    std::optional<bool> enabled;
    std::optional<bool> pqSignatureSchemesEnabled;
    std::optional<bool> dynamicRecordSizingDisabled;
    std::optional<std::string> config;
    static const std::vector<Field<Ech>> &table();
};

// The reality object as the client side of the engine reads it: the server's public key and one short id.
struct RealityOutbound : TableRecord<RealityOutbound> {
    std::optional<bool> enabled;
    std::optional<std::string> publicKey;
    std::optional<std::string> shortId;
    static const std::vector<Field<RealityOutbound>> &table();
};

// Client-side TLS settings: the "tls" object of several outbounds, and an outbound of type "tls"
// itself (written without "type" and "tag"). Dial keys found inside it are written back inside it.
struct TlsOutbound : TableOutbound<TlsOutbound, true> {
    std::optional<bool> enabled;
    std::optional<bool> disableSni;
    std::optional<std::string> serverName;
    std::optional<bool> insecure;
    std::optional<std::vector<std::string>> alpn;
    std::optional<std::string> minVersion;
    std::optional<std::string> maxVersion;
    std::optional<std::vector<std::string>> cipherSuites;
    std::optional<std::string> certificate;
    std::optional<std::string> certificatePath;
    std::optional<Ech> ech;
    std::optional<Utls> utls;
    std::optional<RealityOutbound> reality;
    static const std::vector<Field<TlsOutbound>> &table();
};

} // namespace velmorant::singbox
