// The reality object of a server-side TLS object, with its handshake server.
#pragma once

#include "core/plugin_port/sing_box/shared/table_record.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velmorant::singbox {

struct Handshake : TableRecord<Handshake> {
    std::optional<std::string> server;
    std::optional<std::int64_t> serverPort;
    static const std::vector<Field<Handshake>> &table();
};

// Every key is written, unset ones as null.
struct SingReality : TableRecord<SingReality> {
    std::optional<bool> enabled;
    std::optional<Handshake> handshake;
    std::optional<std::string> privateKey;
    std::optional<std::vector<std::string>> shortId;
    std::optional<std::string> maxTimeDifference;
    static const std::vector<Field<SingReality>> &table();
};

} // namespace velmorant::singbox
