// The entries of the "inbounds" list: a base class, chosen by "type".
#pragma once

#include "core/plugin_port/sing_box/shared/shared_inbound/listen_fields.h"
#include "core/plugin_port/sing_box/shared/table_record.h"

#include <memory>
#include <optional>
#include <string>

namespace velmorant::singbox {

enum class SingInboundType {
    direct,
    http,
    hysteria,
    mixed,
    native,
    redirect,
    shadowsocks,
    shadowtls,
    socks,
    tls,
    tproxy,
    tun,
    trojan,
    vless,
    vmess,
    multiplex,
};

std::string wireName(SingInboundType kind);
std::string toString(SingInboundType kind);

class SingInbound {
public:
    virtual ~SingInbound() = default;

    // Set by the concrete readers; unset on objects built in code. Without it
    // and without a class of its own, the inbound is the empty one.
    std::optional<SingInboundType> inboundType;

    // Throws SingFormatError when "type" is absent or null; an unknown "type"
    // gives the empty inbound.
    static std::unique_ptr<SingInbound> fromJson(const Json &object);
    static std::unique_ptr<SingInbound> TypedJson(SingInboundType kind, const Json &object);

    virtual Json toJson() const; // the empty inbound writes null
    // The text of toJson(), written straight from the record where it can be.
    virtual void writeTo(json::Writer &w) const { w.value(toJson()); }
    // Whether toJson() gives null or an empty object.
    virtual bool writesNothing() const;
    virtual std::unique_ptr<SingInbound> clone() const;
    // The listen fields of a kind that has them, else none.
    virtual std::optional<ListenFields> *listening() { return nullptr; }
};

// Lets an inbound be put straight into a JSON value.
void to_json(Json &out, const SingInbound &inbound);

// A concrete inbound described by a field table (C::table()); its listen fields
// are read from the same object and merged into the written one: a key already
// written keeps its place and takes the listen fields' value.
template <class C, SingInboundType Kind, bool HasListenFields = true>
class TableInbound : public SingInbound {
public:
    std::optional<ListenFields> listenFields;

    static C fromJson(const Json &object)
    {
        C inbound;
        json::readFields(inbound, object, C::table());
        if constexpr (HasListenFields)
            inbound.listenFields = ListenFields::fromJson(object);
        inbound.inboundType = Kind;
        return inbound;
    }

    Json toJson() const override
    {
        Json out = json::writeFields(static_cast<const C &>(*this), C::table());
        if (listenFields)
            out = json::writeFields(*listenFields, ListenFields::table(), std::move(out));
        return out;
    }

    void writeTo(json::Writer &w) const override
    {
        const C &self = static_cast<const C &>(*this);
        w.beginObject();
        if (listenFields)
            json::writeMembersOver(self, C::table(), *listenFields, ListenFields::table(), w);
        else
            json::writeMembers(self, C::table(), w);
        w.endObject();
    }

    bool writesNothing() const override
    {
        return json::writesNothing(static_cast<const C &>(*this), C::table())
               && (!listenFields || json::writesNothing(*listenFields, ListenFields::table()));
    }

    std::unique_ptr<SingInbound> clone() const override { return std::make_unique<C>(static_cast<const C &>(*this)); }

    std::optional<ListenFields> *listening() override
    {
        if constexpr (HasListenFields)
            return &listenFields;
        else
            return nullptr;
    }
};

} // namespace velmorant::singbox
