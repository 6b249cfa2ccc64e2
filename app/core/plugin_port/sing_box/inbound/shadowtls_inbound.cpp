/*
 * Field tables for the shadow-tls inbound and its handshake, plus hand-written reading and writing
 * for the handshake servers keyed by server name. That object has no fixed keys, so it cannot be
 * described by a table.
 */
#include "core/plugin_port/sing_box/inbound/shadowtls_inbound.h"

namespace velmorant::singbox {

const std::vector<Field<ShadowtlsInbound::Handshake>> &ShadowtlsInbound::Handshake::table()
{
    using R = ShadowtlsInbound::Handshake;
    static const std::vector<Field<R>> t{
        json::field("server", &R::server),
        json::field("server_port", &R::serverPort),
    };
    return t;
}

const std::vector<Field<ShadowtlsInbound>> &ShadowtlsInbound::table()
{
    using R = ShadowtlsInbound;
    static const std::vector<Field<R>> t{
        json::field("type", &R::type),
        json::field("tag", &R::tag),
        json::field("version", &R::version),
        json::field("password", &R::password),
        json::field("users", &R::users),
        json::field("handshake", &R::handshake),
        json::field("handshake_for_server_name", &R::handshakeForServerName),
        json::field("strict_mode", &R::strictMode, Presence::Always),
    };
    return t;
}

ShadowtlsInbound::HandshakeForServerName ShadowtlsInbound::HandshakeForServerName::fromJson(const Json &object)
{
    // Anything other than an object is rejected through throwTypeError before any entry is read.
    if (!object.is_object())
        json::throwTypeError("object", object);
    HandshakeForServerName result;
    for (auto it = object.begin(); it != object.end(); ++it) {
        // A null value drops that name entirely: {"a": null, "b": {...}} reads back with only b.
        if (!it->is_null())
            result.servers.emplace_back(it.key(), Handshake::fromJson(*it));
    }
    return result;
}

Json ShadowtlsInbound::HandshakeForServerName::toJson() const
{
    Json out = Json::object();
    // A name that appears twice in servers ends up holding the later server, because each
    // assignment overwrites the one before it.
    for (const auto &[name, server] : servers)
        out[name] = server.toJson();
    return out;
}

} // namespace velmorant::singbox
