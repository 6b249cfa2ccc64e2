// The listening settings of an inbound. Not a nested object: they are read from
// the inbound's own object and merged back into it.
#pragma once

#include "core/plugin_port/sing_box/shared/table_record.h"

#include <cstdint>
#include <optional>
#include <string>

namespace velmorant::singbox {

struct ListenFields : TableRecord<ListenFields> {
    std::optional<std::string> listen;
    std::optional<std::int64_t> listenPort;
    std::optional<bool> tcpFastOpen;
    std::optional<bool> udpFragment;
    std::optional<bool> sniff;
    std::optional<bool> sniffOverrideDestination;
    std::optional<std::string> sniffTimeout;
    std::optional<std::string> domainStrategy;
    std::optional<std::int64_t> udpTimeout;
    std::optional<bool> proxyProtocol;
    std::optional<bool> proxyProtocolAcceptNoHeader;
    std::optional<std::string> detour;
    static const std::vector<Field<ListenFields>> &table();
};

} // namespace velmorant::singbox
