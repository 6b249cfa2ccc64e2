// The mieru client configuration. Its writer gives the enumerations as the
// numbers mieru reads.
#pragma once

#include "core/plugin_port/sing_box/plugin/sing_plugin_outbound.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velmorant::singbox {

struct MieruUser : TableRecord<MieruUser> {
    std::optional<std::string> name;
    std::optional<std::string> password;
    static const std::vector<Field<MieruUser>> &table();
};

struct Multiplexing : TableRecord<Multiplexing> {
    std::optional<Json> level; // a level name or its number
    static const std::vector<Field<Multiplexing>> &table();
};

struct MieruPortBindings : TableRecord<MieruPortBindings> {
    std::optional<std::int64_t> port;
    std::optional<std::string> portRange; // "low-high"
    std::optional<Json> protocol;         // a transport name or its number
    static const std::vector<Field<MieruPortBindings>> &table();
};

struct MieruServers : TableRecord<MieruServers> {
    std::optional<std::string> ipAddress;
    std::optional<std::string> domainName;
    std::optional<std::vector<MieruPortBindings>> portBindings;
    static const std::vector<Field<MieruServers>> &table();
};

struct MieruProfiles : TableRecord<MieruProfiles> {
    std::optional<std::string> profileName;
    std::optional<MieruUser> user;
    std::optional<Multiplexing> multiplexing;
    std::optional<std::vector<MieruServers>> servers;
    static const std::vector<Field<MieruProfiles>> &table();
};

class MieruConfig : public TablePluginConfig<MieruConfig> {
public:
    std::optional<std::string> type;
    std::optional<std::string> tag;
    std::optional<std::string> activeProfile;
    std::optional<std::int64_t> socks5Port;
    std::optional<std::int64_t> rpcPort;
    std::optional<std::int64_t> httpProxyPort;
    std::optional<bool> socks5ListenLAN;
    std::optional<bool> httpProxyListenLAN;
    std::optional<Json> loggingLevel; // a level name or its number
    std::optional<std::vector<MieruProfiles>> profiles;

    static const std::vector<Field<MieruConfig>> &table();
};

// A binding's port: "port" when given, else one drawn from "portRange". A range
// that cannot be read is logged and leaves `port` as it was.
void applyMieruPortRule(const MieruPortBindings &binding, std::optional<std::int64_t> &port);

} // namespace velmorant::singbox
