// The entries of the "outbounds" list: a base class, chosen by "type".
#pragma once

#include "core/plugin_port/sing_box/shared/shared_outbound/dial_fields.h"
#include "core/plugin_port/sing_box/shared/table_record.h"

#include <memory>
#include <optional>
#include <string>

namespace velmorant::singbox {

enum class SingOutboundType {
    direct,
    http,
    hysteria,
    hysteria2,
    selector,
    shadowsocks,
    shadowsocksr,
    shadowtls,
    socks,
    ssh,
    tls,
    tor,
    tuic,
    trojan,
    urltest,
    vless,
    vmess,
    wireguard,
    mieru,
    naive,
    dns,
    multiplex,
};

std::string wireName(SingOutboundType type);
std::string toString(SingOutboundType type);

class SingOutbound {
public:
    virtual ~SingOutbound() = default;

    // The type an entry was read as (the factory sets it); unset on objects built in code.
    std::optional<SingOutboundType> outboundType;

    // Throws SingFormatError when "type" is absent or null; an unknown "type"
    // gives a bare outbound, which writes null.
    static std::unique_ptr<SingOutbound> fromJson(const Json &entry);
    static std::unique_ptr<SingOutbound> TypedJson(SingOutboundType type, const Json &entry);

    // A bare outbound writes null; one that claims a plug-in type without
    // carrying its configuration cannot be written (std::logic_error).
    virtual Json toJson() const;
    // The text of toJson(), written straight from the record where it can be.
    virtual void writeTo(json::Writer &w) const { w.value(toJson()); }
    // Whether toJson() gives null or an empty object.
    virtual bool writesNothing() const;
    virtual std::unique_ptr<SingOutbound> clone() const;
};

// Lets an outbound be put straight into a JSON value.
void to_json(Json &out, const SingOutbound &outbound);

// The common base of the vmess, vless, trojan and http outbounds.
class SingV2RayStandardOutbound : public SingOutbound {};

// A concrete outbound described by a field table (C::table()). With dial fields,
// they are read from the same object and written after the class's own keys.
template <class C, bool HasDialFields, class Base = SingOutbound>
class TableOutbound : public Base {
public:
    std::optional<DialFields> dialFields;

    static C fromJson(const Json &entry)
    {
        C outbound;
        json::readFields(outbound, entry, C::table());
        if constexpr (HasDialFields)
            outbound.dialFields = DialFields::fromJson(entry);
        return outbound;
    }

    Json toJson() const override
    {
        Json out = json::writeFields(static_cast<const C &>(*this), C::table());
        if (dialFields)
            out = json::writeFields(*dialFields, DialFields::table(), std::move(out));
        return out;
    }

    void writeTo(json::Writer &w) const override
    {
        const C &self = static_cast<const C &>(*this);
        w.beginObject();
        if (dialFields)
            json::writeMembersOver(self, C::table(), *dialFields, DialFields::table(), w);
        else
            json::writeMembers(self, C::table(), w);
        w.endObject();
    }

    bool writesNothing() const override
    {
        return json::writesNothing(static_cast<const C &>(*this), C::table())
               && (!dialFields || json::writesNothing(*dialFields, DialFields::table()));
    }

    std::unique_ptr<SingOutbound> clone() const override { return std::make_unique<C>(static_cast<const C &>(*this)); }
};

// A value the engine takes as text that some configurations carry as a number
// (or the other way round): kept as read and written back unchanged.
struct TextOrInteger {
    Json value;
    static TextOrInteger fromJson(const Json &value);
    Json toJson() const { return value; }
};

// The same for a value that is a text in one protocol version and an object in another.
struct TextOrObject {
    Json value;
    static TextOrObject fromJson(const Json &value);
    Json toJson() const { return value; }
};

} // namespace velmorant::singbox
