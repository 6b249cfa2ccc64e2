#include "core/plugin_port/v2ray/outbound.h"

#include "core/json/wire_enum.h"

namespace velmorant::v2ray {

using json::computed;
using json::field;
using json::Field;
using json::Presence;
using json::writeFields;

Json User::toJsonVMESS() const
{
    static const std::vector<Field<User>> table{
        field("id", &User::id),
        field("alterId", &User::alterId),
        field("security", &User::security),
    };
    return writeFields(*this, table);
}

// A VLESS user is a VMess user with its encryption and flow.
Json User::toJsonVLESS() const
{
    static const std::vector<Field<User>> table{
        field("encryption", &User::encryption),
        field("flow", &User::flow),
    };
    return writeFields(*this, table, toJsonVMESS());
}

// A SOCKS user is an HTTP user with its level.
Json User::toJsonSocks() const
{
    static const std::vector<Field<User>> table{field("level", &User::level)};
    return writeFields(*this, table, toJsonHttp());
}

Json User::toJsonHttp() const
{
    static const std::vector<Field<User>> table{
        field("user", &User::username),
        field("pass", &User::password),
    };
    return writeFields(*this, table);
}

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
    Json out = Json::array();
    for (const T &item : items)
        out.push_back((item.*writer)());
    return out;
}

template <class Record>
Field<Record> usersField(Json (User::*writer)() const)
{
    return computed<Record>("users", [writer](const Record &r) { return writeEach(r.users, writer); });
}

} // namespace

Json VNextSetting::toJsonVMESS() const
{
    static const std::vector<Field<VNextSetting>> table{
        field("address", &VNextSetting::address),
        field("port", &VNextSetting::port),
        usersField<VNextSetting>(&User::toJsonVMESS),
    };
    return writeFields(*this, table);
}

Json VNextSetting::toJsonVLESS() const
{
    static const std::vector<Field<VNextSetting>> table{
        field("address", &VNextSetting::address),
        field("port", &VNextSetting::port),
        usersField<VNextSetting>(&User::toJsonVLESS),
    };
    return writeFields(*this, table);
}

Json VNextSetting::toJson() const
{
    return kind == VNextSettingType::VLESS ? toJsonVLESS() : toJsonVMESS();
}

ServerObject ServerObject::Trojan(std::optional<std::string> address, std::optional<std::string> password, int port)
{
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
    ServerObject s = Socks(std::move(address), port, std::move(users));
    s.kind = ServerObjectType::HTTP;
    return s;
}

Json ServerObject::toJsonTrojan() const
{
    using S = ServerObject;
    static const std::vector<Field<S>> table{
        field("address", &S::address), field("port", &S::port),   field("password", &S::password),
        field("email", &S::email),     field("level", &S::level),
    };
    return writeFields(*this, table);
}

Json ServerObject::toJsonSocks() const
{
    using S = ServerObject;
    static const std::vector<Field<S>> table{
        field("address", &S::address),
        field("port", &S::port),
        usersField<S>(&User::toJsonSocks),
    };
    return writeFields(*this, table);
}

// A Shadowsocks entry is a Trojan entry with its cipher and UDP-over-TCP switch.
Json ServerObject::toJsonShadowsocks() const
{
    using S = ServerObject;
    static const std::vector<Field<S>> table{field("method", &S::method), field("uot", &S::uot)};
    return writeFields(*this, table, toJsonTrojan());
}

Json ServerObject::toJsonHttp() const
{
    using S = ServerObject;
    static const std::vector<Field<S>> table{
        field("address", &S::address),
        field("port", &S::port),
        usersField<S>(&User::toJsonHttp),
    };
    return writeFields(*this, table);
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
    throw std::logic_error("unknown server object kind");
}

Json Fragment::toJson() const
{
    static const std::vector<Field<Fragment>> table{
        field("length", &Fragment::length, Presence::Always),
        field("interval", &Fragment::interval, Presence::Always),
        field("packets", &Fragment::packets, Presence::Always),
    };
    return writeFields(*this, table);
}

Json OutBound::Settings::toJson() const
{
    static const std::vector<Field<Settings>> table{
        field("vnext", &Settings::vnext),
        field("servers", &Settings::servers),
        field("fragment", &Settings::fragment),
    };
    return writeFields(*this, table);
}

Json OutBound::toJson() const
{
    static const std::vector<Field<OutBound>> table{
        field("tag", &OutBound::tag, Presence::Always),
        field("protocol", &OutBound::protocol),
        field("settings", &OutBound::settings),
        field("streamSettings", &OutBound::streamSettings),
    };
    return writeFields(*this, table);
}

} // namespace velmorant::v2ray
