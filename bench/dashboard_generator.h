// Dashboards as the account service sends them, of any size: groups by
// family, countries, and servers of every kind the service hands out (Xray
// share links of each scheme, sing-box configurations, mieru, naive and
// OpenConnect), each with the values a real server entry carries.
#pragma once

#include <nlohmann/json.hpp>

#include <QByteArray>

#include <array>
#include <cstdio>
#include <string>
#include <vector>

namespace velmorant::bench {

using Json = nlohmann::ordered_json;

// The order of these enumerators is the index into kindName's table, so adding or moving a kind
// means changing both.
enum class Kind { Vless, Vmess, Trojan, Shadowsocks, Socks, Http, SingBox, Mieru, Naive, OpenConnect };

// All ten kinds, in declaration order; the benches loop over it to give one figure per kind.
inline constexpr std::array<Kind, 10> kAllKinds{Kind::Vless, Kind::Vmess,      Kind::Trojan,  Kind::Shadowsocks,
                                                Kind::Socks, Kind::Http,       Kind::SingBox, Kind::Mieru,
                                                Kind::Naive, Kind::OpenConnect};

inline const char *kindName(Kind kind)
{
    // There is one name per enumerator, listed in the enum's order.
    static const char *names[] = {"vless", "vmess",    "trojan", "shadowsocks", "socks",
                                  "http",  "sing-box", "mieru",  "naive",       "openconnect"};
    return names[static_cast<int>(kind)];
}

// The six share-link kinds, Vless through Http, all fall to the v2ray family, so dashboard() puts
// all of them into one group.
inline const char *familyOf(Kind kind)
{
    switch (kind) {
    case Kind::SingBox:
        return "singbox_protocol";
    case Kind::Mieru:
        return "mieru_protocol";
    case Kind::Naive:
        return "naive_protocol";
    case Kind::OpenConnect:
        return "openconnect_protocol";
    default:
        return "v2ray_protocol";
    }
}

namespace detail {

// Builds UUID-shaped text from i alone, so the same i always gives the same id. The first field is
// 0x27848739 + i in 8 hex digits, and the last is 0x98a63964 + 7·i in 12 digits. For example, i =
// 1 gives 2784873a-…-000098a6396b. The arithmetic is unsigned, so it wraps rather than overflows.
inline std::string uuid(int i)
{
    char text[40];
    std::snprintf(text, sizeof text, "%08x-7e62-4138-9fd3-%012x", 0x27848739u + static_cast<unsigned>(i),
                  0x98a63964u + static_cast<unsigned>(i) * 7u);
    return text;
}

// The last octet runs from 1 to 250 by i % 250, and the third steps every 250 servers from 100 up
// to 255, then wraps. Addresses therefore repeat only after 39,000 servers; for example, i = 251
// gives 198.51.101.2.
inline std::string address(int i)
{
    return "198.51." + std::to_string(100 + (i / 250) % 156) + "." + std::to_string(1 + i % 250);
}

inline std::string base64(const std::string &text)
{
    return QByteArray::fromStdString(text).toBase64().toStdString();
}

// Only the six share-link kinds get text here; any other kind gets an empty string, because
// authorization() handles those itself. Where the link is named, the "#srv-i" fragment comes last.
inline std::string shareLink(Kind kind, int i)
{
    const std::string ip = address(i);
    const std::string name = "#srv-" + std::to_string(i);
    switch (kind) {
    case Kind::Vless:
        // The three transports the service uses, in turn.
        switch (i % 3) {
        case 0:
            return "vless://" + uuid(i) + "@" + ip
                   + ":443?security=reality&encryption=none&pbk=Gd3Q0rTzx5vKa2P8m1yNfL7cWbH4jE6sR9uA0iVtXkM&sid="
                     "ab12cd34"
                     "&fp=chrome&sni=www.example.com&type=tcp&flow=xtls-rprx-vision"
                   + name;
        case 1:
            return "vless://" + uuid(i) + "@"
                   + ip + ":443?security=tls&type=ws&path=%2Fws%3Fed%3D2048&host=cdn.example.net&sni=cdn.example.net&fp=chrome&alpn=h2%2Chttp%2F1.1"
                   + name;
        default:
            return "vless://" + uuid(i) + "@" + ip
                   + ":443?security=tls&type=grpc&serviceName=grpc-svc&mode=gun&sni=g.example.net&fp=firefox" + name;
        }
    case Kind::Vmess: {
        // The link is a JSON object, base64-encoded after the scheme. Even i uses tcp and odd i
        // uses ws, which the configuration bench's labels for entries 0 and 1 rely on.
        Json link = {{"v", "2"},
                     {"ps", "srv-" + std::to_string(i)},
                     {"add", ip},
                     {"port", 443},
                     {"id", uuid(i)},
                     {"aid", 0},
                     {"scy", "auto"},
                     {"net", i % 2 ? "ws" : "tcp"},
                     {"type", "none"},
                     {"host", "v.example.net"},
                     {"path", "/vm"},
                     {"tls", "tls"},
                     {"sni", "v.example.net"},
                     {"alpn", "h2,http/1.1"}};
        return "vmess://" + base64(link.dump());
    }
    case Kind::Trojan:
        // The password is percent-encoded (%40 for @), so the @ that ends the user part is not
        // confused with the password's own.
        return "trojan://p%40ss-" + std::to_string(i) + "@" + ip
               + ":443?security=tls&sni=t.example.net&type=tcp&headerType=none" + name;
    case Kind::Shadowsocks:
        // The user part is the base64 of "method:password".
        return "shadowsocks://" + base64("chacha20-ietf-poly1305:pass-" + std::to_string(i)) + "@" + ip
               + ":8388/?plugin=none" + name;
    case Kind::Socks:
        // The credentials travel as query parameters, and the link has no name fragment.
        return "socks://" + ip + ":1080?username=user" + std::to_string(i) + "&password=pw-" + std::to_string(i)
               + "&level=1";
    case Kind::Http:
        return "http://" + ip + ":8080?username=user" + std::to_string(i) + "&password=pw-" + std::to_string(i);
    default:
        return {};
    }
}

// Odd i gives only an outbounds array, and even i gives a whole configuration. serverEntry sets
// is_ready_to_apply to 1 for even sing-box entries only, so the two parities must stay in step.
inline Json singBoxAuthorization(int i)
{
    const std::string ip = address(i);
    if (i % 2) {
        // A list of outbounds, completed by the program's default layout.
        return Json::array({{{"type", "shadowsocks"},
                             {"tag", "proxy"},
                             {"server", ip},
                             {"server_port", 8388},
                             {"method", "2022-blake3-aes-128-gcm"},
                             {"password", "cGOrd4nfyqBkOZIdPAN4Ju=="}}});
    }
    // A whole configuration the program applies as it stands.
    return {{"log", {{"level", "warn"}}},
            {"outbounds", Json::array({{{"type", "vless"},
                                        {"tag", "proxy"},
                                        {"server", ip},
                                        {"server_port", 443},
                                        {"uuid", uuid(i)},
                                        {"flow", "xtls-rprx-vision"},
                                        {"tls",
                                         {{"enabled", true},
                                          {"server_name", "www.example.com"},
                                          {"utls", {{"enabled", true}, {"fingerprint", "chrome"}}},
                                          {"reality",
                                           {{"enabled", true},
                                            {"public_key", "Gd3Q0rTzx5vKa2P8m1yNfL7cWbH4jE6sR9uA0iVtXkM"},
                                            {"short_id", "ab12cd34"}}}}}},
                                       {{"type", "direct"}, {"tag", "direct"}}})},
            {"route", {{"final", "proxy"}, {"rules", Json::array({{{"ip_is_private", true}, {"outbound", "direct"}}})}}}};
}

// authorization_string is a share link for the six link kinds, a JSON object for sing-box, mieru
// and naive, and a "user:password" text for OpenConnect.
inline Json authorization(Kind kind, int i)
{
    switch (kind) {
    case Kind::SingBox:
        return singBoxAuthorization(i);
    case Kind::Mieru:
        // A single profile, named as activeProfile selects it, with one server at address(i) on
        // TCP port 2999.
        return {{"activeProfile", "default"},
                {"profiles",
                 Json::array({{{"profileName", "default"},
                               {"user", {{"name", "m" + std::to_string(i)}, {"password", "pw-" + std::to_string(i)}}},
                               {"servers",
                                Json::array({{{"ipAddress", address(i)},
                                              {"portBindings", Json::array({{{"port", 2999}, {"protocol", "TCP"}}})}}})},
                               {"mtu", 1400}}})}};
    case Kind::Naive:
        return {{"listen", "socks://127.0.0.1:1080"},
                {"proxy", "https://n" + std::to_string(i) + ":pw@naive" + std::to_string(i) + ".example.net:443"}};
    case Kind::OpenConnect:
        // The password part itself holds a colon; for example, i = 1 gives "user1:pa:ss-1".
        return "user" + std::to_string(i) + ":pa:ss-" + std::to_string(i);
    default:
        return shareLink(kind, i);
    }
}

} // namespace detail

// One server entry as the service writes it.
inline Json serverEntry(Kind kind, int i)
{
    // The field values vary with i by different moduli, so any run of entries mixes them. Every
    // fifth name ends ":vip", multiples of 4 are premium, multiples of 3 are static, every seventh
    // is recommended, and ping runs from 20 to 199. For example, i = 0 is all four. OpenConnect
    // gets a host name in place of an IP and its own config object.
    Json server = {
        {"id", "srv-" + std::to_string(i)},
        {"name", "Server " + std::to_string(i) + (i % 5 == 0 ? ":vip" : "")},
        {"type", i % 4 ? "normal" : "premium"},
        {"ip_type", i % 3 ? "dynamic" : "static"},
        {"is_recommended", i % 7 == 0 ? 1 : 0},
        {"index", i},
        {"ping", 20 + i % 180},
        {"address", kind == Kind::OpenConnect ? "oc" + std::to_string(i) + ".example.net" : detail::address(i)},
        {"status_color", "#2ecc71"},
        {"protocol_type", familyOf(kind)},
        {"memory_limit", false},
        {"is_ready_to_apply", kind == Kind::SingBox && i % 2 == 0 ? 1 : 0},
        {"need_to_send_traffic_usage", i % 2},
        {"authorization_string", detail::authorization(kind, i)},
        {"isps", {{"mci", true}, {"irancell", i % 2 == 0}, {"rightel", false}}},
        {"test_isps", {{"mci", true}}},
        {"ip_type_translations", {{"en", "Static"}, {"fa", "ثابت"}}},
        {"status_color_translations", {{"en", "Good"}, {"fa", "خوب"}}},
        {"tags", Json::array({"fast", i % 2 ? "streaming" : "gaming"})},
        {"config",
         kind == Kind::OpenConnect
             ? Json{{"serverCertKey", "pin-sha256:q8BzLT3C5ZcCX4bEgV2mTl0bOVfnSt3cpq1hFRzJ0Pc="}, {"required_pfs", true}}
             : Json{{"rule_id", "r-1"}, {"sni", "front.example.net"}}},
    };
    return server;
}

// A dashboard of `count` servers, drawn in turn from `kinds`: one group per
// family, 40 countries per group.
inline Json dashboard(const std::vector<Kind> &kinds, int count)
{
    // Each row is a code, an English name and a translated name. The 40 country slots reuse these
    // eight by c % 8, so countries in a group share codes but keep distinct ids.
    static const char *countries[][3] = {
        {"DEU", "Germany", "آلمان"},        {"NLD", "Netherlands", "هلند"},           {"FIN", "Finland", "فنلاند"},
        {"USA", "United States", "آمریکا"}, {"GBR", "United Kingdom", "انگلستان"},    {"FRA", "France", "فرانسه"},
        {"TUR", "Turkey", "ترکیه"},         {"ARE", "United Arab Emirates", "امارات"}};
    constexpr int kCountries = 40;
    // Families are kept in the order first seen, and servers[g][c] holds group g's entries for
    // slot c.
    std::vector<std::string> families;
    std::vector<std::vector<Json>> servers; // by family and country
    std::vector<Json> groups;
    // Server i takes kinds[i % n] and goes to country slot (i / n) % 40. For example, with n = 10
    // and i = 23, the kind is Shadowsocks and the slot is 2. Its group is found by a linear search
    // over at most the five families.
    for (int i = 0; i < count; ++i) {
        const Kind kind = kinds[static_cast<std::size_t>(i) % kinds.size()];
        const std::string family = familyOf(kind);
        std::size_t g = 0;
        while (g < families.size() && families[g] != family)
            ++g;
        // A new family gets 40 empty country arrays, so later indexing by slot never goes out of
        // range.
        if (g == families.size()) {
            families.push_back(family);
            servers.emplace_back(kCountries, Json::array());
        }
        // Each entry is built with the dashboard-wide index i, so ids stay unique across groups.
        servers[g][static_cast<std::size_t>(i / static_cast<int>(kinds.size())) % kCountries].push_back(
            serverEntry(kind, i));
    }
    Json services = Json::array();
    for (std::size_t g = 0; g < families.size(); ++g) {
        Json countryList = Json::array();
        for (int c = 0; c < kCountries; ++c) {
            // Empty slots are skipped, so a small count gives few countries; for example, a count
            // of 1 gives one group with one country.
            if (servers[g][static_cast<std::size_t>(c)].empty())
                continue;
            const auto &country = countries[c % 8];
            countryList.push_back({{"id", "c-" + std::to_string(g) + "-" + std::to_string(c)},
                                   {"code", country[0]},
                                   {"name", country[1]},
                                   {"icon", "flag"},
                                   {"icon_path", std::string("https://icons.example.net/") + country[0] + ".svg"},
                                   {"country_name_translations", {{"en", country[1]}, {"fa", country[2]}}},
                                   {"servers", servers[g][static_cast<std::size_t>(c)]}});
        }
        services.push_back({{"id", "g-" + std::to_string(g)},
                            {"name", families[g]},
                            {"index", g},
                            {"icon", "group"},
                            {"icon_path", "https://icons.example.net/group.svg?v=3"},
                            {"countries", countryList}});
    }
    // Everything beside Services is fixed, so the reply's size grows only with the server count.
    // The global routing entries carry the id "r-1", the same one every non-OpenConnect server's
    // config names in rule_id.
    return {
        {"token", "reply-token-0123456789abcdef"},
        {"Services", services},
        {"User",
         {{"id", "u-1"},
          {"name", "Alice"},
          {"email", "alice@example.net"},
          {"username", "alice"},
          {"expire_date", "2027-01-01"},
          {"is_expired", false},
          {"remains_days", 20},
          {"devices", Json::array({{{"id", "d1"},
                                    {"device_name", "MacBook"},
                                    {"device_os", "macOS"},
                                    {"logged_in_at", "2026-05-01"},
                                    {"is_active", true}}})}}},
        {"activePlan",
         {{"created_at", "1405-01-01 10:00:00"},
          {"expire_date", "1405-02-31 23:59:59"},
          {"used_uplink_traffic_amount", 1.5},
          {"used_downlink_traffic_amount", "2.25"},
          {"full_used_amount", 4},
          {"is_traffic_limit_exceeded", false},
          {"plan_traffic_amount", 50},
          {"total_remaining_traffic", 46.25},
          {"total_remaining_days", 12},
          {"is_plan_traffic_amount_unlimited", false},
          {"title_translations", {{"en", "Gold"}, {"fa", "طلایی"}}}}},
        {"Plans", Json::array({{{"id", "p1"},
                                {"period", 30},
                                {"price", "100000"},
                                {"traffic_amount", "10.5"},
                                {"is_active", true},
                                {"user_count", 1}}})},
        {"notifications", Json::array({{{"id", "n1"}, {"title", "Welcome"}, {"body", "Hello"}}})},
        {"sim_isps", Json::array({{{"icon_code", "mci"}, {"langs", {{"en", "MCI"}}}}, {{"icon_code", "irancell"}}})},
        {"global_v2ray_service_config",
         {{"id", "gv"},
          {"global_routing",
           Json::array({{{"id", "r-1"},
                         {"routing",
                          {{"domainStrategy", "AsIs"},
                           {"rules", Json::array({{{"type", "field"},
                                                   {"outboundTag", "direct"},
                                                   {"domain", Json::array({"geosite:private"})}}})}}}}})}}},
        {"global_singbox_service_config",
         {{"id", "gs"},
          {"global_routing",
           Json::array(
               {{{"id", "r-1"},
                 {"route",
                  {{"final", "proxy"},
                   {"rules", Json::array({{{"outbound", "direct"}, {"domain_suffix", Json::array({".ir"})}}})}}}}})}}},
        {"v2ray_ping_test_link", "https://probe.example.net/generate_204"},
        {"backgroundPattren", "waves"},
    };
}

} // namespace velmorant::bench
