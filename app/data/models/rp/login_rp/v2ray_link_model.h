// The parsed share link of an Xray server, and its stored JSON forms (one per
// protocol).
#pragma once

#include "core/json/field_table.h"
#include "core/plugin_port/v2ray/v2ray_enums.h"

#include <optional>
#include <string>

namespace velmorant {

struct V2rayLinkModel {
    std::optional<v2ray::Protocol> protocolType{};
    std::optional<std::string> add{};
    std::optional<std::string> aid{};
    std::optional<std::string> alpn{};
    std::optional<std::string> fp{};
    std::optional<std::string> host{};
    std::optional<std::string> email{};
    std::optional<std::string> password{};
    std::optional<std::string> username{};
    std::optional<std::string> method{};
    std::optional<bool> uot{};
    std::optional<std::string> id{};
    std::optional<std::string> net{};
    std::optional<std::string> path{};
    std::optional<std::string> port{};
    std::optional<std::string> ps{};
    std::optional<std::string> scy{};
    std::optional<std::string> sni{};
    std::optional<std::string> tls{};
    std::optional<std::string> type{};
    std::optional<std::string> key{};
    std::optional<std::string> v{};
    std::optional<std::string> length{};
    std::optional<std::string> level{};
    std::optional<std::string> interval{};
    std::optional<std::string> packets{};
    std::optional<std::string> quicSecurity{};
    std::optional<std::string> seed{};
    std::optional<std::string> allowInsecure{};
    std::optional<std::string> mode{};
    std::optional<std::string> security{};
    std::optional<std::string> encryption{};
    std::optional<std::string> pbk{};
    std::optional<std::string> serviceName{};
    std::optional<std::string> spiderX{};
    std::optional<std::string> shortId{};
    std::optional<std::string> flow{};
    std::optional<std::string> headerType{};

    bool isVmess() const { return protocolType == v2ray::Protocol::vmess; }

    // The writers write every key of their form, JSON null when absent. The
    // readers set the protocol and throw json::JsonTypeError for a value of
    // the wrong type.
    json::Json toJsonVmess() const;
    json::Json toJsonVless() const;
    json::Json toJsonTrojan() const;
    json::Json toJsonSocks() const;
    json::Json toJsonShadowsocks() const;
    json::Json toJsonHttp() const;
    static V2rayLinkModel fromJsonVmess(const json::Json &j);
    static V2rayLinkModel fromJsonVless(const json::Json &j);
    static V2rayLinkModel fromJsonTrojan(const json::Json &j);
    static V2rayLinkModel fromJsonSocks(const json::Json &j);
    static V2rayLinkModel fromJsonShadowsocks(const json::Json &j);
    static V2rayLinkModel fromJsonHttp(const json::Json &j);
};

// Percent-decoding of a link value (UTF-8; "+" stays "+").
std::string percentDecoded(const std::string &text);

} // namespace velmorant
