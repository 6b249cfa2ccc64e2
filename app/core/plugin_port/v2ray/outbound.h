// One entry of the "outbounds" section of an Xray configuration.
#pragma once

#include "core/json/field_table.h"
#include "core/plugin_port/v2ray/stream_settings.h"
#include "core/plugin_port/v2ray/v2ray_enums.h"

#include <optional>
#include <string>
#include <vector>

namespace velmorant::v2ray {

// A user inside a vnext or servers entry.
struct User {
    std::optional<std::string> id{};
    std::optional<int> alterId{};
    std::optional<Security> security{};
    std::optional<std::string> username{};
    std::optional<std::string> password{};
    std::optional<int> level{};
    std::optional<Encryption> encryption{};
    std::optional<Flow> flow{};

    Json toJsonVMESS() const;
    Json toJsonVLESS() const;
    void writeToVMESS(json::Writer &w) const; // the texts of the writers above
    void writeToVLESS(json::Writer &w) const;
    // The engine reads a SOCKS or HTTP user's credentials from "user" and "pass".
    Json toJsonSocks() const;
    Json toJsonHttp() const;
    void writeToSocks(json::Writer &w) const;
    void writeToHttp(json::Writer &w) const;
};

enum class VNextSettingType { VLESS, VMESS };

struct VNextSetting {
    VNextSettingType kind = VNextSettingType::VLESS;
    std::optional<std::string> address{};
    int port = 0;
    std::vector<User> users{};

    static VNextSetting VMess(std::optional<std::string> address, int port, std::vector<User> users);
    static VNextSetting VLESS(std::optional<std::string> address, int port, std::vector<User> users);

    Json toJsonVMESS() const;
    Json toJsonVLESS() const;
    void writeToVMESS(json::Writer &w) const; // the texts of the writers above
    void writeToVLESS(json::Writer &w) const;
    Json toJson() const; // the writer of its kind
    void writeTo(json::Writer &w) const; // the text of toJson()
};

enum class ServerObjectType { SOCKS, HTTP, SHADOWSOACKS, TROJAN };

struct ServerObject {
    ServerObjectType kind = ServerObjectType::SOCKS;
    std::optional<std::string> address{};
    std::optional<std::string> email{};
    std::optional<std::string> password{};
    int port = 0;
    std::optional<int> level{};
    std::vector<User> users{};
    std::optional<std::string> method{};
    std::optional<bool> uot{};

    static ServerObject Trojan(std::optional<std::string> address, std::optional<std::string> password, int port);
    static ServerObject Socks(std::optional<std::string> address, int port, std::vector<User> users);
    static ServerObject Shadowsocks(std::optional<std::string> address, std::optional<std::string> email,
                                    std::optional<int> level, std::optional<std::string> method,
                                    std::optional<std::string> password, int port, std::optional<bool> uot);
    static ServerObject Http(std::optional<std::string> address, int port, std::vector<User> users);

    Json toJsonTrojan() const;
    Json toJsonSocks() const;
    Json toJsonShadowsocks() const;
    Json toJsonHttp() const;
    Json toJson() const; // the writer of its kind
    void writeTo(json::Writer &w) const; // the text of toJson()
};

// Settings of the freedom outbound that fragments the proxy's packets.
struct Fragment {
    std::optional<std::string> length{};
    std::optional<std::string> interval{};
    std::optional<std::string> packets{};
    Json toJson() const;
    void writeTo(json::Writer &w) const; // the text of toJson()
};

struct OutBound {
    struct Settings {
        std::optional<std::vector<VNextSetting>> vnext{};
        std::optional<std::vector<ServerObject>> servers{};
        std::optional<Fragment> fragment{};
        Json toJson() const;
        void writeTo(json::Writer &w) const;
    };

    std::optional<std::string> tag{};
    Protocol protocol = Protocol::freedom;
    std::optional<Settings> settings{};
    std::optional<StreamSettings> streamSettings{};

    Json toJson() const;
    void writeTo(json::Writer &w) const; // the text of toJson()
};

} // namespace velmorant::v2ray
