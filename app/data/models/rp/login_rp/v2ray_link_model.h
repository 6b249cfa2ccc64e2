// The parsed share link of an Xray server.
#pragma once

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
    std::optional<std::string> security{};
    std::optional<std::string> encryption{};
    std::optional<std::string> pbk{};
    std::optional<std::string> mode{};
    std::optional<std::string> serviceName{};
    std::optional<std::string> spiderX{};
    std::optional<std::string> shortId{};
    std::optional<std::string> allowInsecure{};
    std::optional<std::string> flow{};
    std::optional<std::string> headerType{};

    bool isVmess() const { return protocolType == v2ray::Protocol::vmess; }
};

} // namespace velmorant
