#pragma once

#include "core/plugin_port/sing_box/outbound/sing_outbound.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velmorant::singbox {

struct TorOutbound : TableOutbound<TorOutbound, true> {
    // Only "ClientOnly" is kept.
    struct Torrc : TableRecord<Torrc> {
        std::optional<std::int64_t> clientOnly;
        static const std::vector<Field<Torrc>> &table();
    };
    std::optional<std::string> type;
    std::optional<std::string> tag;
    std::optional<std::string> executablePath;
    std::optional<std::vector<std::string>> extraArgs;
    std::optional<std::string> dataDirectory;
    std::optional<Torrc> torrc;
    static const std::vector<Field<TorOutbound>> &table();
};

} // namespace velmorant::singbox
