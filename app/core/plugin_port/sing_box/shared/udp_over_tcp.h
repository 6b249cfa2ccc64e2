// "udp_over_tcp" of the socks and shadowsocks outbounds: an object, or a bare
// boolean that stands for "enabled".
#pragma once

#include "core/json/field_table.h"

#include <cstdint>
#include <optional>

namespace velmorant::singbox {

enum class UdpOverTcpType { jsonObject };

struct UdpOverTcp {
    std::optional<UdpOverTcpType> form; // unset: read from a value of neither form
    std::optional<std::int64_t> version; // the engine takes a number; a decimal text is accepted when read
    std::optional<bool> enabled;

    static UdpOverTcp fromJson(const json::Json &value);
    // {"version", "enabled"}, both always present; throws std::logic_error when the form is unset.
    json::Json toJson() const;
};

} // namespace velmorant::singbox
