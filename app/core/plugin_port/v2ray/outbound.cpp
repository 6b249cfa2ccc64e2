/*
 * Turns outbound records (users, vnext and servers entries, fragment settings and the outbound
 * itself) into Xray JSON in two ways: toJson builds a Json value and writeTo streams the same
 * members to a json::Writer. Each record type has a static field table that both paths share, so a
 * member added to a table reaches both outputs. A protocol that extends another is built by
 * layering tables. The Json path passes the base record's Json to writeFields, and the stream path
 * opens one object and calls writeMembers for the base table and then the extra one. A kind field
 * chooses which tables toJson and writeTo use.
 */
#include "core/plugin_port/v2ray/outbound.h"

#include "core/json/wire_enum.h"

namespace velmorant::v2ray {

using json::computed;
using json::field;
using json::Field;
using json::Presence;
using json::writeFields;

namespace {

// The table is built once, on the first call, as C++ guarantees for a function-local static, and
// is returned by reference. The VMess Json and stream writers and the VMess users of
// vNextSettingVMESSTable all read this one table.
const std::vector<Field<User>> &vmessUserTable()
{
    static const std::vector<Field<User>> table{
        field("id", &User::id),
        field("alterId", &User::alterId),
        field("security", &User::security),
    };
    return table;
}

// Holds only the VLESS extras; both VLESS writers put these after the VMess members and never
// write them on their own.
const std::vector<Field<User>> &vlessUserTable()
{
    static const std::vector<Field<User>> table{
        field("encryption", &User::encryption),
        field("flow", &User::flow),
    };
    return table;
}

// Holds only the level; the SOCKS writers place it after the members of httpUserTable.
const std::vector<Field<User>> &socksUserTable()
{
    static const std::vector<Field<User>> table{field("level", &User::level)};
    return table;
}

// The SOCKS writers reuse this table for their credentials, so renaming a member here changes both
// protocols.
const std::vector<Field<User>> &httpUserTable()
{
    static const std::vector<Field<User>> table{
        field("user", &User::username),
        field("pass", &User::password),
    };
    return table;
}

} // namespace

Json User::toJsonVMESS() const
{
    return writeFields(*this, vmessUserTable());
}
void User::writeToVMESS(json::Writer &w) const
{
    json::writeObject(*this, vmessUserTable(), w);
}

// A VLESS user is a VMess user with its encryption and flow.
Json User::toJsonVLESS() const
{
    // toJsonVMESS() serves as the base object, and the VLESS fields are added to it.
    return writeFields(*this, vlessUserTable(), toJsonVMESS());
}
void User::writeToVLESS(json::Writer &w) const
{
    // One object wraps both writeMembers calls, VMess members first, so the streamed text keeps
    // the member order of toJsonVLESS.
    w.beginObject();
    json::writeMembers(*this, vmessUserTable(), w);
    json::writeMembers(*this, vlessUserTable(), w);
    w.endObject();
}

// A SOCKS user is an HTTP user with its level.
Json User::toJsonSocks() const
{
    return writeFields(*this, socksUserTable(), toJsonHttp());
}
void User::writeToSocks(json::Writer &w) const
{
    // The HTTP credentials come first and the level second, inside one object, matching the order
    // toJsonSocks builds.
    w.beginObject();
    json::writeMembers(*this, httpUserTable(), w);
    json::writeMembers(*this, socksUserTable(), w);
    w.endObject();
}

Json User::toJsonHttp() const
{
    return writeFields(*this, httpUserTable());
}
void User::writeToHttp(json::Writer &w) const
{
    json::writeObject(*this, httpUserTable(), w);
}

// The factories fix kind so that toJson and writeTo pick the matching table; address and users are
// moved in.
VNextSetting VNextSetting::VMess(std::optional<std::string> address, int port, std::vector<User> users)
{
    return VNextSetting{VNextSettingType::VMESS, std::move(address), port, std::move(users)};
}

VNextSetting VNextSetting::VLESS(std::optional<std::string> address, int port, std::vector<User> users)
{
    return VNextSetting{VNextSettingType::VLESS, std::move(address), port, std::move(users)};
}

namespace {

// A list of records written by one of their writers.
template <class T>
Json writeEach(const std::vector<T> &items, Json (T::*writer)() const)
{
    // An empty items list gives an empty Json array.
    Json out = Json::array();
    for (const T &item : items)
        out.push_back((item.*writer)());
    return out;
}

template <class Record>
Field<Record> usersField(Json (User::*writer)() const, void (User::*streamer)(json::Writer &) const)
{
    // Both output paths of "users" are set here. The computed lambda serves toJson through
    // writeEach, and stream writes the same users into an array for writeTo. The member-function
    // pointers let one helper serve every user format, so writer and streamer must name the same
    // format or the two outputs differ.
    Field<Record> f = computed<Record>("users", [writer](const Record &r) { return writeEach(r.users, writer); });
    f.stream = [streamer](const Record &r, json::Writer &w) {
        w.beginArray();
        for (const User &user : r.users) {
            // Each user is announced with item() before its object is streamed.
            w.item();
            (user.*streamer)(w);
        }
        w.endArray();
    };
    return f;
}

} // namespace

namespace {

const std::vector<Field<VNextSetting>> &vNextSettingVMESSTable()
{
    // Holds address, port and VMess-shaped users; the VLESS table differs only in its users
    // writer.
    static const std::vector<Field<VNextSetting>> table{
        field("address", &VNextSetting::address),
        field("port", &VNextSetting::port),
        usersField<VNextSetting>(&User::toJsonVMESS, &User::writeToVMESS),
    };
    return table;
}

} // namespace

Json VNextSetting::toJsonVMESS() const
{
    return writeFields(*this, vNextSettingVMESSTable());
}
void VNextSetting::writeToVMESS(json::Writer &w) const
{
    json::writeObject(*this, vNextSettingVMESSTable(), w);
}

namespace {

const std::vector<Field<VNextSetting>> &vNextSettingVLESSTable()
{
    static const std::vector<Field<VNextSetting>> table{
        field("address", &VNextSetting::address),
        field("port", &VNextSetting::port),
        usersField<VNextSetting>(&User::toJsonVLESS, &User::writeToVLESS),
    };
    return table;
}

} // namespace

Json VNextSetting::toJsonVLESS() const
{
    return writeFields(*this, vNextSettingVLESSTable());
}
void VNextSetting::writeToVLESS(json::Writer &w) const
{
    json::writeObject(*this, vNextSettingVLESSTable(), w);
}

Json VNextSetting::toJson() const
{
    // Only VLESS picks the VLESS writer; every other kind is written as VMess.
    return kind == VNextSettingType::VLESS ? toJsonVLESS() : toJsonVMESS();
}

void VNextSetting::writeTo(json::Writer &w) const
{
    if (kind == VNextSettingType::VLESS)
        writeToVLESS(w);
    else
        writeToVMESS(w);
}

ServerObject ServerObject::Trojan(std::optional<std::string> address, std::optional<std::string> password, int port)
{
    // Only address, password and port are set, so email and level stay empty even though
    // trojanServerTable can write them.
    ServerObject s;
    s.kind = ServerObjectType::TROJAN;
    s.address = std::move(address);
    s.password = std::move(password);
    s.port = port;
    return s;
}

ServerObject ServerObject::Socks(std::optional<std::string> address, int port, std::vector<User> users)
{
    ServerObject s;
    s.kind = ServerObjectType::SOCKS;
    s.address = std::move(address);
    s.port = port;
    s.users = std::move(users);
    return s;
}

ServerObject ServerObject::Shadowsocks(std::optional<std::string> address, std::optional<std::string> email,
                                       std::optional<int> level, std::optional<std::string> method,
                                       std::optional<std::string> password, int port, std::optional<bool> uot)
{
    ServerObject s;
    // The enumerator is spelled SHADOWSOACKS, and toJson and writeTo switch on that exact name.
    s.kind = ServerObjectType::SHADOWSOACKS;
    s.address = std::move(address);
    s.email = std::move(email);
    s.level = level;
    s.method = std::move(method);
    s.password = std::move(password);
    s.port = port;
    s.uot = uot;
    return s;
}

ServerObject ServerObject::Http(std::optional<std::string> address, int port, std::vector<User> users)
{
    // Reuses the Socks factory because both carry address, port and users; only kind is changed
    // afterwards.
    ServerObject s = Socks(std::move(address), port, std::move(users));
    s.kind = ServerObjectType::HTTP;
    return s;
}

namespace {

using Srv = ServerObject;

const std::vector<Field<Srv>> &trojanServerTable()
{
    // Also the base of every Shadowsocks entry, so a member added here appears in the output of
    // both protocols.
    static const std::vector<Field<Srv>> table{
        field("address", &Srv::address), field("port", &Srv::port),   field("password", &Srv::password),
        field("email", &Srv::email),     field("level", &Srv::level),
    };
    return table;
}

const std::vector<Field<Srv>> &socksServerTable()
{
    static const std::vector<Field<Srv>> table{
        field("address", &Srv::address),
        field("port", &Srv::port),
        usersField<Srv>(&User::toJsonSocks, &User::writeToSocks),
    };
    return table;
}

const std::vector<Field<Srv>> &shadowsocksServerTable()
{
    // Holds only the Shadowsocks extras, which are written after the members of trojanServerTable.
    static const std::vector<Field<Srv>> table{field("method", &Srv::method), field("uot", &Srv::uot)};
    return table;
}

const std::vector<Field<Srv>> &httpServerTable()
{
    static const std::vector<Field<Srv>> table{
        field("address", &Srv::address),
        field("port", &Srv::port),
        usersField<Srv>(&User::toJsonHttp, &User::writeToHttp),
    };
    return table;
}

} // namespace

Json ServerObject::toJsonTrojan() const
{
    return writeFields(*this, trojanServerTable());
}
Json ServerObject::toJsonSocks() const
{
    return writeFields(*this, socksServerTable());
}

// A Shadowsocks entry is a Trojan entry with its cipher and UDP-over-TCP switch.
Json ServerObject::toJsonShadowsocks() const
{
    return writeFields(*this, shadowsocksServerTable(), toJsonTrojan());
}

Json ServerObject::toJsonHttp() const
{
    return writeFields(*this, httpServerTable());
}

Json ServerObject::toJson() const
{
    switch (kind) {
    case ServerObjectType::HTTP:
        return toJsonHttp();
    case ServerObjectType::SHADOWSOACKS:
        return toJsonShadowsocks();
    case ServerObjectType::SOCKS:
        return toJsonSocks();
    case ServerObjectType::TROJAN:
        return toJsonTrojan();
    }
    // Reached only for a kind value outside the four enumerators, such as one cast from an
    // integer.
    throw std::logic_error("unknown server object kind");
}

void ServerObject::writeTo(json::Writer &w) const
{
    switch (kind) {
    case ServerObjectType::HTTP:
        json::writeObject(*this, httpServerTable(), w);
        return;
    case ServerObjectType::SHADOWSOACKS:
        // Shadowsocks has no single table, so one object wraps the Trojan members followed by
        // method and uot, in the order toJsonShadowsocks builds.
        w.beginObject();
        json::writeMembers(*this, trojanServerTable(), w);
        json::writeMembers(*this, shadowsocksServerTable(), w);
        w.endObject();
        return;
    case ServerObjectType::SOCKS:
        json::writeObject(*this, socksServerTable(), w);
        return;
    case ServerObjectType::TROJAN:
        json::writeObject(*this, trojanServerTable(), w);
        return;
    }
    throw std::logic_error("unknown server object kind");
}

namespace {

const std::vector<Field<Fragment>> &fragmentTable()
{
    // All three members carry Presence::Always, which the other tables in this file leave at its
    // default.
    static const std::vector<Field<Fragment>> table{
        field("length", &Fragment::length, Presence::Always),
        field("interval", &Fragment::interval, Presence::Always),
        field("packets", &Fragment::packets, Presence::Always),
    };
    return table;
}

} // namespace

Json Fragment::toJson() const
{
    return writeFields(*this, fragmentTable());
}
void Fragment::writeTo(json::Writer &w) const
{
    json::writeObject(*this, fragmentTable(), w);
}

namespace {

const std::vector<Field<OutBound::Settings>> &outBoundSettingsTable()
{
    using Settings = OutBound::Settings;
    // vnext holds VMess or VLESS entries and servers holds the other four kinds; the kind of each
    // entry selects its format.
    static const std::vector<Field<Settings>> table{
        field("vnext", &Settings::vnext),
        field("servers", &Settings::servers),
        field("fragment", &Settings::fragment),
    };
    return table;
}

} // namespace

Json OutBound::Settings::toJson() const
{
    return writeFields(*this, outBoundSettingsTable());
}
void OutBound::Settings::writeTo(json::Writer &w) const
{
    json::writeObject(*this, outBoundSettingsTable(), w);
}

namespace {

const std::vector<Field<OutBound>> &outBoundTable()
{
    // Only tag carries Presence::Always; protocol, settings and streamSettings use the default
    // presence.
    static const std::vector<Field<OutBound>> table{
        field("tag", &OutBound::tag, Presence::Always),
        field("protocol", &OutBound::protocol),
        field("settings", &OutBound::settings),
        field("streamSettings", &OutBound::streamSettings),
    };
    return table;
}

} // namespace

Json OutBound::toJson() const
{
    return writeFields(*this, outBoundTable());
}
void OutBound::writeTo(json::Writer &w) const
{
    json::writeObject(*this, outBoundTable(), w);
}

} // namespace velmorant::v2ray
