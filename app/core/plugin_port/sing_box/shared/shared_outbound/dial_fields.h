// The dial fields of an outbound. Outbounds read them from their own object and
// write them after their own keys; the route's default_* keys nest them.
#pragma once

#include "core/plugin_port/sing_box/shared/table_record.h"

#include <cstdint>
#include <optional>
#include <string>

namespace velmorant::singbox {

struct DialFields : TableRecord<DialFields> {
    std::optional<std::string> detour;
    std::optional<std::string> bindInterface;
    std::optional<std::string> inet4BindAddress;
    std::optional<std::string> inet6BindAddress;
    std::optional<std::int64_t> routingMark;
    std::optional<bool> reuseAddr;
    std::optional<std::string> connectTimeout;
    std::optional<bool> tcpFastOpen;
    std::optional<bool> udpFragment;
    std::optional<std::string> domainStrategy;
    std::optional<std::string> fallbackDelay;
    static const std::vector<Field<DialFields>> &table();
};

} // namespace velmorant::singbox
