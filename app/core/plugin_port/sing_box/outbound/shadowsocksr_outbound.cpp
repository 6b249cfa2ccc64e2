/*
 * Maps the eleven shadowsocksr outbound keys to members. Obfs and protocol each come with a
 * separate parameter key, and all four are kept as plain text.
 */
#include "core/plugin_port/sing_box/outbound/shadowsocksr_outbound.h"

namespace velmorant::singbox {

const std::vector<Field<ShadowsocksrOutbound>> &ShadowsocksrOutbound::table()
{
    using R = ShadowsocksrOutbound;
    static const std::vector<Field<R>> t{
        json::field("type", &R::type),         json::field("tag", &R::tag),
        json::field("server", &R::server),     json::field("server_port", &R::serverPort),
        json::field("method", &R::method),     json::field("password", &R::password),
        json::field("obfs", &R::obfs),         json::field("obfs_param", &R::obfsParam),
        json::field("protocol", &R::protocol), json::field("protocol_param", &R::protocolParam),
        json::field("network", &R::network),
    };
    return t;
}

} // namespace velmorant::singbox
