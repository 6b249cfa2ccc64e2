#include "core/plugin_port/sing_box/outbound/ssh_outbound.h"

namespace velmorant::singbox {

const std::vector<Field<SshOutbound>> &SshOutbound::table()
{
    using R = SshOutbound;
    static const std::vector<Field<R>> t{
        json::field("type", &R::type),
        json::field("tag", &R::tag),
        json::field("server", &R::server),
        json::field("server_port", &R::serverPort),
        json::field("user", &R::user),
        json::field("password", &R::password),
        json::field("private_key", &R::privateKey),
        json::field("private_key_path", &R::privateKeyPath),
        json::field("private_key_passphrase", &R::privateKeyPassphrase),
        json::field("host_key", &R::hostKey),
        json::field("host_key_algorithms", &R::hostKeyAlgorithms),
        json::field("client_version", &R::clientVersion),
    };
    return t;
}

} // namespace velmorant::singbox
