// Dashboard texts a hostile or broken account service could send: nesting
// deep enough to end a recursive walk, and small gzip payloads that unpack
// into millions of values, members or servers. Shared by the tests and the benchmarks.
#pragma once

#include <QByteArray>

#include <string>
#include <vector>

namespace velmorant::testing {

inline QByteArray nestedLists(int levels, const QByteArray &inner = {})
{
    return QByteArray(levels, '[') + inner + QByteArray(levels, ']');
}

// A dashboard of one group, one country and the given server entries.
inline QByteArray dashboardOfServers(const QByteArray &servers, const char *family = "singbox_protocol")
{
    return QByteArray(R"({"Services":[{"id":"g1","name":"G","icon":")") + family
           + R"(","countries":[{"id":"c1","code":"DEU","servers":[)" + servers
           + R"(]}]}],"User":{"id":"u1","name":"Mallory","username":"mallory"}})";
}

inline QByteArray serverEntry(const QByteArray &id, const QByteArray &authorization,
                              const char *family = "singbox_protocol")
{
    return R"({"id":)" + id + R"(,"name":"s","protocol_type":")" + family
           + R"(","is_ready_to_apply":true,"authorization_string":)" + authorization + "}";
}

struct HostileDashboard {
    std::string name;
    QByteArray json;
};

// A small vless server, as many as it takes to make `count`.
inline QByteArray manyServers(int count)
{
    QByteArray list;
    list.reserve(count * 150);
    for (int i = 0; i < count; ++i) {
        if (i)
            list += ',';
        const QByteArray n = QByteArray::number(i);
        list += serverEntry("\"s" + n + "\"",
                            "\"vless://0b9c3f62-1c52-4d64-9a5e-2d3c47a1f0aa@198.51.100.1:443?type=tcp#" + n + "\"",
                            "v2ray_protocol");
    }
    return list;
}

// The shapes that crashed or froze the reader.
inline std::vector<HostileDashboard> hostileDashboards()
{
    // A whole sing-box configuration whose outbound nests objects.
    QByteArray deepObject;
    for (int i = 0; i < 20'000; ++i)
        deepObject += R"({"a":)";
    deepObject += "1" + QByteArray(20'000, '}');
    // A list of tiny values: three bytes each.
    QByteArray tiny = "[";
    for (int i = 0; i < 10'000'000; ++i)
        tiny += i ? ",[]" : "[]";
    tiny += "]";
    // One object of a million members, put together when its brace closes.
    QByteArray keys = "{";
    for (int i = 0; i < 1'000'000; ++i)
        keys += (i ? ",\"k" : "\"k") + QByteArray::number(i) + "\":0";
    keys += "}";
    return {
        {"a million levels in a server's authorization",
         dashboardOfServers(serverEntry("\"s1\"", nestedLists(1'000'000)))},
        {"20,000 levels in one whole sing-box configuration",
         dashboardOfServers(
             serverEntry("\"s1\"", R"({"outbounds":[{"type":"direct","tag":"proxy","detour":)" + deepObject + "}]}"))},
        {"50,000 levels in a server id", dashboardOfServers(serverEntry(nestedLists(50'000), R"({"outbounds":[]})"))},
        {"ten million tiny values", R"({"User":{"id":"u1"},"sim_isps":)" + tiny + "}"},
        {"a million keys in one object", R"({"User":{"id":"u1"},"x":)" + keys + "}"},
        {"96,115 servers", dashboardOfServers(manyServers(96'115), "v2ray_protocol")},
    };
}

} // namespace velmorant::testing
