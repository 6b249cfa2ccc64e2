/*
 * Key tables of the server-side reality object and its handshake server. The reality table gives
 * Presence::Always to each of its five keys. The handshake table gives none, so its server and
 * port follow the default rule when unset.
 */
#include "core/plugin_port/sing_box/shared/sing_reality.h"

namespace velmorant::singbox {

using json::field;

const std::vector<Field<Handshake>> &Handshake::table()
{
    static const std::vector<Field<Handshake>> t{
        field("server", &Handshake::server),
        field("server_port", &Handshake::serverPort),
    };
    return t;
}

const std::vector<Field<SingReality>> &SingReality::table()
{
    using R = SingReality;
    static const std::vector<Field<R>> t{
        field("enabled", &R::enabled, Presence::Always),
        field("handshake", &R::handshake, Presence::Always),
        field("private_key", &R::privateKey, Presence::Always),
        field("short_id", &R::shortId, Presence::Always),
        field("max_time_difference", &R::maxTimeDifference, Presence::Always),
    };
    return t;
}

} // namespace velmorant::singbox
