// Very large server records as a service could write them: routing rules of
// 18 domains each in the three forms a service gives (rules of a share-link
// server, a whole Xray configuration, a whole sing-box configuration), at the
// start's bound or as many as the dashboard's bounds let through.
#pragma once

#include "core/json/field_table.h"
#include "core/plugin_port/start_size.h"
#include "data/models/rp/login_rp/server_records.h"

#include <string>

namespace velmorant::bench {

// The geo files a real routing names, one entry each.
inline const char *const kGeoFiles[] = {"geosite_ir.dat", "geoip_ir.dat", "iran.dat", "ads.dat"};
inline constexpr int kDomainsPerRule = 18;

enum class Form { XrayRouting, XrayWhole, SingBoxWhole };

// One domain entry of `length` bytes: the first four of a rule name geo files.
inline std::string largeRecordEntry(Form form, int rule, int index, std::size_t length)
{
    if (index < 4 && form != Form::SingBoxWhole)
        return "ext:" + std::string(kGeoFiles[index]) + ":tag" + std::to_string(rule % 40);
    std::string name =
        (form == Form::SingBoxWhole ? "r" : "domain:r") + std::to_string(rule) + "-" + std::to_string(index) + ".";
    if (name.size() + 11 < length)
        name += std::string(length - name.size() - 11, 'x');
    return name + ".example.com";
}

inline json::Json largeRecordRules(Form form, int count, std::size_t length)
{
    json::Json list = json::Json::array();
    for (int r = 0; r < count; ++r) {
        json::Json domains = json::Json::array();
        for (int d = 0; d < kDomainsPerRule; ++d)
            domains.push_back(largeRecordEntry(form, r, d, length));
        if (form == Form::SingBoxWhole)
            list.push_back({{"domain_suffix", std::move(domains)}, {"outbound", r % 2 ? "direct" : "block"}});
        else
            list.push_back(
                {{"type", "field"}, {"domain", std::move(domains)}, {"outboundTag", r % 2 ? "direct" : "block"}});
    }
    return list;
}

inline const std::string kLargeRecordUuid = "0b9c3f62-1c52-4d64-9a5e-2d3c47a1f0aa";

// The outbounds of a whole configuration: a VLESS server, direct and block.
inline json::Json largeRecordOutbounds(bool singBox)
{
    if (singBox)
        return {{{"type", "vless"},
                 {"tag", "proxy"},
                 {"server", "198.51.100.1"},
                 {"server_port", 24443},
                 {"uuid", kLargeRecordUuid}},
                {{"type", "direct"}, {"tag", "direct"}},
                {{"type", "block"}, {"tag", "block"}}};
    return {{{"protocol", "vless"},
             {"tag", "proxy"},
             {"settings",
              {{"vnext",
                {{{"address", "198.51.100.1"},
                  {"port", 24443},
                  {"users", {{{"id", kLargeRecordUuid}, {"encryption", "none"}}}}}}}}}},
            {{"protocol", "freedom"}, {"tag", "direct"}},
            {{"protocol", "blackhole"}, {"tag", "block"}}};
}

// A server entry as the service writes it, `count` rules in the given form.
inline json::Json largeServerEntry(Form form, int count, std::size_t length, const std::string &id = "big")
{
    using json::Json;
    Json server = {{"id", id}, {"name", "Frankfurt " + id}, {"config", Json::object()}};
    switch (form) {
    case Form::XrayRouting:
        server["protocol_type"] = "v2ray_protocol";
        server["authorization_string"] =
            "vless://" + kLargeRecordUuid + "@198.51.100.1:24443?type=tcp&encryption=none#" + id;
        if (count > 0)
            server["config"]["routing"] = {{"domainStrategy", "AsIs"}, {"rules", largeRecordRules(form, count, length)}};
        break;
    case Form::XrayWhole:
        server["protocol_type"] = "v2ray_protocol";
        server["is_ready_to_apply"] = 1;
        server["authorization_string"] = {
            {"outbounds", largeRecordOutbounds(false)},
            {"routing", {{"domainStrategy", "AsIs"}, {"rules", largeRecordRules(form, count, length)}}}};
        break;
    case Form::SingBoxWhole:
        server["protocol_type"] = "singbox_protocol";
        server["is_ready_to_apply"] = 1;
        server["authorization_string"] = {
            {"outbounds", largeRecordOutbounds(true)},
            {"route", {{"final", "proxy"}, {"rules", largeRecordRules(form, count, length)}}}};
        break;
    }
    return server;
}

inline StartSize::Weight largeRecordWeight(const json::Json &entry)
{
    return StartSize::weightOf(VpnService::fromJson(entry), nullptr, nullptr);
}

// The most rules the start's bound takes in this form, with entries long
// enough that the bytes reach their bound with the values.
inline json::Json largeServerAtBound(Form form, const std::string &id = "big")
{
    const auto perRule = [form](std::size_t length) {
        const StartSize::Weight one = largeRecordWeight(largeServerEntry(form, 1, length));
        const StartSize::Weight two = largeRecordWeight(largeServerEntry(form, 2, length));
        return StartSize::Weight{two.values - one.values, two.bytes - one.bytes};
    };
    std::size_t length = 24;
    while (length < 4096) {
        const StartSize::Weight rule = perRule(length + 1);
        if (rule.bytes * StartSize::kBound.values > StartSize::kBound.bytes * rule.values)
            break;
        ++length;
    }
    int low = 1;
    int high = static_cast<int>(StartSize::kBound.values);
    while (low < high) {
        const int middle = (low + high + 1) / 2;
        if (StartSize::withinBound(largeRecordWeight(largeServerEntry(form, middle, length))))
            low = middle;
        else
            high = middle - 1;
    }
    return largeServerEntry(form, low, length, id);
}

// As many rules of 18 domains as the dashboard's bounds let through in one server.
inline json::Json largeServerAtDashboardBounds(Form form, const std::string &id = "big")
{
    return largeServerEntry(form, 90'000, 30, id);
}

} // namespace velmorant::bench
