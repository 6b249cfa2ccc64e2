#pragma once

#include "core/plugin_port/sing_box/outbound/sing_outbound.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velmorant::singbox {

struct SshOutbound : TableOutbound<SshOutbound, true> {
    std::optional<std::string> type;
    std::optional<std::string> tag;
    std::optional<std::string> server;
    std::optional<std::int64_t> serverPort;
    std::optional<std::string> user;
    std::optional<std::string> password;
    std::optional<std::string> privateKey;
    std::optional<std::string> privateKeyPath;
    std::optional<std::string> privateKeyPassphrase;
    std::optional<std::vector<std::string>> hostKey;
    std::optional<std::vector<std::string>> hostKeyAlgorithms;
    std::optional<std::string> clientVersion;
    static const std::vector<Field<SshOutbound>> &table();
};

} // namespace velmorant::singbox
