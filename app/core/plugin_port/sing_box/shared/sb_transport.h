// The "transport" object of the vmess, vless, trojan and http entries. Each kind
// reads and writes only its own keys.
#pragma once

#include "core/plugin_port/sing_box/shared/sing_headers.h"
#include "core/plugin_port/sing_box/shared/table_record.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velmorant::singbox {

enum class SBTransportType { http, ws, quic, grpc };

std::string toString(SBTransportType kind);
std::string wireName(SBTransportType kind);

struct SBTransport {
    std::optional<SBTransportType> kind; // unset: a "type" of no known kind
    std::optional<Json> unknownKind;     // such an entry as read, written back unchanged

    std::optional<std::string> type; // written back as read
    std::optional<std::vector<std::string>> host;
    std::optional<std::string> path;
    std::optional<std::string> method;
    std::optional<SingHeaders> headers;
    std::optional<std::string> idleTimeout;
    std::optional<std::string> pingTimeout;
    std::optional<std::int64_t> maxEarlyData;
    std::optional<std::string> earlyDataHeaderName;
    std::optional<std::string> serviceName;
    std::optional<bool> permitWithoutStream;

    // Throws SingFormatError when "type" is absent or null.
    static SBTransport fromJson(const Json &object);
    static SBTransport TypedJson(const std::string &kindName, const Json &object);
    static SBTransport httpFromJson(const Json &object);
    static SBTransport websocketFromJson(const Json &object);
    static SBTransport quicFromJson(const Json &object);
    static SBTransport grpcFromJson(const Json &object);

    Json toJson() const; // throws std::logic_error without a kind or an entry read
    Json httpToJson() const;
    Json websocketToJson() const;
    Json quicToJson() const;
    Json grpcToJson() const;
};

} // namespace velmorant::singbox
