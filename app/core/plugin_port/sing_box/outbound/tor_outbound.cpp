#include "core/plugin_port/sing_box/outbound/tor_outbound.h"

namespace velmorant::singbox {

const std::vector<Field<TorOutbound::Torrc>> &TorOutbound::Torrc::table()
{
    using R = TorOutbound::Torrc;
    static const std::vector<Field<R>> t{
        json::field("ClientOnly", &R::clientOnly),
    };
    return t;
}

const std::vector<Field<TorOutbound>> &TorOutbound::table()
{
    using R = TorOutbound;
    static const std::vector<Field<R>> t{
        json::field("type", &R::type),
        json::field("tag", &R::tag),
        json::field("executable_path", &R::executablePath),
        json::field("extra_args", &R::extraArgs),
        json::field("data_directory", &R::dataDirectory),
        json::field("torrc", &R::torrc),
    };
    return t;
}

} // namespace velmorant::singbox
