#pragma once

#include "core/plugin_port/sing_box/shared/table_record.h"

#include <cstdint>
#include <optional>

namespace velmorant::singbox {

// The TCP brutal object of a multiplex object; every key is written, unset ones as null.
struct TcpBrutal : TableRecord<TcpBrutal> {
    std::optional<bool> enabled;
    std::optional<std::int64_t> upMbps;
    std::optional<std::int64_t> downMbps;
    static const std::vector<Field<TcpBrutal>> &table();
};

} // namespace velmorant::singbox
