// The "streamSettings" of an Xray outbound, and the rules that derive them
// from a parsed share link.
#pragma once

#include "core/json/field_table.h"
#include "core/plugin_port/v2ray/v2ray_enums.h"

#include <optional>
#include <string>
#include <vector>

namespace velmorant {
struct V2rayLinkModel;
}

namespace velmorant::v2ray {

using json::Json;

struct SockOpt {
    std::optional<bool> tcpNoDelay{};
    std::optional<std::string> dialerProxy{}; // tag of the outbound this one dials through
    Json toJson() const;
    void writeTo(json::Writer &w) const; // the text of toJson()
};

struct HeaderType {
    std::optional<std::string> type{};
    Json toJson() const;
    void writeTo(json::Writer &w) const; // the text of toJson()
};

struct Header {
    std::optional<std::string> host{}; // written under "Host"
    Json toJson() const;
    void writeTo(json::Writer &w) const; // the text of toJson()
};

enum class TransportSettingType { TCP, KCP, WS, HTTP, QUIC, GRPC };

struct TransportSetting {
    TransportSettingType kind = TransportSettingType::TCP;
    std::optional<HeaderType> header{};
    std::optional<Header> headers{};
    std::optional<std::string> path{};
    std::optional<int> mtu{};
    std::optional<int> tti{};
    std::optional<int> uplinkCapacity{};
    std::optional<int> downlinkCapacity{};
    std::optional<bool> congestion{};
    std::optional<int> readBufferSize{};
    std::optional<int> writeBufferSize{};
    std::optional<std::string> seed{};
    std::vector<std::optional<std::string>> host{};
    std::optional<std::string> quicSecurity{};
    std::optional<std::string> key{};
    std::optional<std::string> serviceName{};
    std::optional<bool> multiMode{};
    int idleTimeout = 60;
    int health_check_timeout = 20;
    bool permit_without_stream = false;
    int initial_windows_size = 0;

    static TransportSetting TCP(std::optional<HeaderType> header);
    static TransportSetting KCP(std::optional<HeaderType> header, std::optional<std::string> seed);
    static TransportSetting WS(std::optional<Header> headers, std::optional<std::string> path);
    static TransportSetting HTTP(std::vector<std::optional<std::string>> host, std::optional<std::string> path);
    static TransportSetting QUIC(std::optional<HeaderType> header, std::optional<std::string> key,
                                 std::optional<std::string> quicSecurity);
    static TransportSetting GRPC(std::optional<std::string> serviceName);

    Json toJsonTCP() const;
    Json toJsonKCP() const;
    Json toJsonWS() const;
    Json toJsonHTTP() const;
    Json toJsonQUIC() const;
    Json toJsonGRPC() const;
    // The writer of this setting's kind.
    Json toJson() const;
    void writeTo(json::Writer &w) const; // the text of toJson()
    // The stream key this setting's kind is written under ("tcpSettings", ...).
    std::string streamKey() const;

    // The transport settings a link asks for. Throws std::invalid_argument for
    // an unknown transport and for a VMess QUIC link without host or path.
    static std::optional<TransportSetting> withVal(const V2rayLinkModel &link);
};

// The transport a link names: "net" for VMess, "type" otherwise. None, the
// empty text and "raw" (the engine's newer name) mean tcp; a name no engine
// model knows throws std::invalid_argument, as it would be written "".
Transport linkTransport(const V2rayLinkModel &link);

enum class SecuritySettingType { TLS, xTLS, Reality };

struct SecuritySetting {
    SecuritySettingType kind = SecuritySettingType::TLS;
    std::optional<FingerPrint> fingerprint{};
    std::optional<std::string> serverName{};
    std::optional<bool> allowInsecure{};
    std::optional<bool> disableSessionResumption{};
    std::optional<bool> disableSystemRoot{};
    std::optional<std::vector<std::string>> alpn{};
    std::optional<bool> show{};
    std::optional<std::string> publicKey{};
    std::optional<std::string> shortId{};
    std::optional<std::string> spiderX{};

    struct TlsArgs {
        std::optional<bool> allowInsecure = std::nullopt;
        std::optional<std::vector<std::string>> alpn = std::nullopt;
        std::optional<bool> disableSessionResumption = std::nullopt;
        std::optional<bool> disableSystemRoot = std::nullopt;
        std::optional<FingerPrint> fingerprint = std::nullopt;
        std::optional<std::string> serverName = std::nullopt;
    };
    static SecuritySetting TLS();
    static SecuritySetting TLS(TlsArgs args);
    static SecuritySetting Reality(std::optional<bool> allowInsecure, std::optional<FingerPrint> fingerprint,
                                   std::optional<std::string> publicKey, std::optional<std::string> serverName,
                                   std::optional<std::string> shortId, std::optional<std::string> spiderX);

    Json toJsonTLS() const;
    Json toJsonXTLS() const;
    Json toJsonReality() const;
    Json toJson() const;
    void writeTo(json::Writer &w) const; // the text of toJson()
    bool writesNothing() const;          // whether toJson() is an empty object
    std::string streamKey() const;

    // The security settings a link asks for; none for a blank security.
    static std::optional<SecuritySetting> withVal(const V2rayLinkModel &link);
};

struct StreamSettings {
    std::optional<Transport> network{};
    std::optional<Security> security{};
    std::optional<TransportSetting> transportSetting{};
    std::optional<SecuritySetting> securitySetting{};
    std::optional<SockOpt> sockopt{};
    Json toJson() const;
    void writeTo(json::Writer &w) const; // the text of toJson()

    // The stream of a VLESS, VMess or Trojan link: its network, security and
    // their settings. Throws as TransportSetting::withVal does.
    static StreamSettings forLink(const V2rayLinkModel &link);
};

} // namespace velmorant::v2ray
