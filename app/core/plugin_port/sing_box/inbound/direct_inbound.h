/*
 * Declares the direct inbound record with its type, tag, network and override destination; it
 * keeps TableInbound's default HasListenFields, so it gets listen fields too.
 */
#pragma once

#include "core/plugin_port/sing_box/inbound/sing_inbound.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velmorant::singbox {

// Forwards what it receives to a fixed destination.
struct DirectInbound : TableInbound<DirectInbound, SingInboundType::direct> {
    std::optional<std::string> type;
    std::optional<std::string> tag;
    std::optional<std::string> network;
    std::optional<std::string> overrideAddress;
    std::optional<std::int64_t> overridePort;
    static const std::vector<Field<DirectInbound>> &table();
};

} // namespace velmorant::singbox
