// A dashboard as the service sends it: several groups, countries and servers
// of every family, with the cases the reader drops.
#pragma once

#include <string>

namespace velmorant::testing {

// Each call returns the same const string. It is built once, at the first call, and shared by
// every test that uses it.
inline const std::string &dashboardFixture()
{
    static const std::string text = R"json({
  "token": "reply-token-1",
  "Services": [
    {
      "id": "g-xray", "name": "Xray", "index": 0, "icon": "xray", "icon_path": "https://icons.test/xray.svg?v=3",
      "countries": [
        {
          "id": "c-de", "code": "DEU", "name": "Germany", "icon": "de", "icon_path": "https://icons.test/de.svg",
          "country_name_translations": {"en": "Germany", "fa": "آلمان"},
          "servers": [
            {"id": "x-vless", "name": "Frankfurt:vip", "type": "premium", "ip_type": "static", "is_recommended": 1,
             "index": 0, "ping": 40, "address": "192.0.2.1", "status_color": "#2ecc71",
             "protocol_type": "v2ray_protocol", "memory_limit": false, "is_ready_to_apply": 0,
             "need_to_send_traffic_usage": 1, "code": "FRA",
             "authorization_string": "vless://27848739-7e62-4138-9fd3-098a63964b6b@192.0.2.1:443?security=tls&type=ws&path=%2Fws&host=cdn.test&sni=a.test&fp=chrome#frankfurt",
             "isps": {"mci": true, "irancell": false}, "test_isps": {"mci": true},
             "ip_type_translations": {"en": "Static"}, "status_color_translations": {"en": "Good"},
             "tags": ["fast"],
             "config": {"rule_id": "r-1", "sni": "front.test"}},
            {"id": "x-vmess", "name": "Berlin", "index": 1, "ping": 55, "address": "192.0.2.2",
             "protocol_type": "v2ray_protocol", "is_ready_to_apply": false, "need_to_send_traffic_usage": true,
             "authorization_string": "vmess://eyJ2IjoiMiIsInBzIjoieCIsImFkZCI6IjE5Mi4wLjIuMiIsInBvcnQiOjQ0MywiaWQiOiIyNzg0ODczOS03ZTYyLTQxMzgtOWZkMy0wOThhNjM5NjRiNmIiLCJhaWQiOjAsInNjeSI6ImF1dG8iLCJuZXQiOiJ3cyIsInR5cGUiOiJub25lIiwiaG9zdCI6InYudGVzdCIsInBhdGgiOiIvdiIsInRscyI6InRscyIsInNuaSI6InMudGVzdCIsImFscG4iOiJoMiUyQ2h0dHAlMkYxLjEifQ=="},
            {"id": "x-trojan", "name": "Munich", "index": 2, "protocol_type": "v2ray_protocol",
             "authorization_string": "trojan://p%40ss@192.0.2.1:443?sni=t.test&security=tls#remark"},
            {"id": "x-broken-index", "name": "Hamburg", "index": 3.0, "protocol_type": "v2ray_protocol",
             "authorization_string": "trojan://pw@192.0.2.9:443"},
            {"id": "x-no-auth", "name": "Cologne", "protocol_type": "v2ray_protocol"}
          ]
        },
        {
          "id": "c-nl", "code": "NLD", "name": "Netherlands", "icon_path": "https://icons.test/nl.svg",
          "servers": [
            {"id": "x-socks", "name": "Amsterdam", "protocol_type": "v2ray_protocol",
             "authorization_string": "socks://192.0.2.4:1080?username=u&password=pw&level=1"},
            {"id": "x-http", "name": "Rotterdam", "protocol_type": "v2ray_protocol",
             "authorization_string": "http://192.0.2.5:8080?username=u&password=pw"},
            {"id": "x-ss", "name": "Utrecht", "protocol_type": "v2ray_protocol",
             "authorization_string": "shadowsocks://YWVzLTI1Ni1nY206cGE6c3M=@192.0.2.3:8388/?plugin=none#remark"},
            {"id": "x-custom", "name": "Delft", "protocol_type": "v2ray_protocol", "is_ready_to_apply": true,
             "authorization_string": {"protocol": "freedom", "tag": "proxy"}},
            {"id": "x-unknown-prefix", "name": "Eindhoven", "protocol_type": "v2ray_protocol",
             "authorization_string": "ss://YWVzLTI1Ni1nY206cGE6c3M=@192.0.2.3:8388"}
          ]
        },
        {"id": "c-empty", "code": "FRA", "name": "France", "servers": []},
        {"id": "c-nolist", "code": "ITA", "name": "Italy"}
      ]
    },
    {
      "id": "g-oc", "name": "OpenConnect", "index": 1, "icon_path": "https://icons.test/oc.svg",
      "countries": [
        {"id": "c-us", "code": "USA", "name": "United States",
         "servers": [
           {"id": "oc-1", "name": "New York", "protocol_type": "openconnect_protocol", "address": "oc.example.test",
            "authorization_string": "alice:s3cr:et", "config": {"serverCertKey": "pin-sha256:AAAA", "required_pfs": true}}
         ]}
      ]
    },
    {
      "id": "g-sing", "name": "sing-box", "index": 2,
      "countries": [
        {"id": "c-fi", "code": "FIN", "name": "Finland",
         "servers": [
           {"id": "sb-full", "name": "Helsinki", "protocol_type": "singbox_protocol", "is_ready_to_apply": 1,
            "authorization_string": {"outbounds": [{"type": "direct", "tag": "direct"}]}},
           {"id": "sb-outbounds", "name": "Espoo", "protocol_type": "singbox_protocol", "is_ready_to_apply": 0,
            "authorization_string": [{"type": "shadowsocks", "tag": "proxy", "server": "192.0.2.7", "server_port": 8388,
                                      "method": "aes-256-gcm", "password": "pw"}]},
           {"id": "mieru-1", "name": "Tampere", "protocol_type": "mieru_protocol",
            "authorization_string": {"activeProfile": "default", "profiles": [{"profileName": "default",
                                     "user": {"name": "m", "password": "pw"},
                                     "servers": [{"ipAddress": "192.0.2.8", "portBindings": [{"port": 2999, "protocol": "TCP"}]}]}]}},
           {"id": "naive-1", "name": "Oulu", "protocol_type": "naive_protocol",
            "authorization_string": {"listen": "socks://127.0.0.1:1080", "proxy": "https://n:pw@naive.example.test:443"}},
           {"id": "ww-1", "name": "Turku", "protocol_type": "ww_protocol",
            "authorization_string": {"endpoint": "192.0.2.10:2408", "private_key": "k", "public_key": "p",
                                     "address": ["172.16.0.2/32"]}},
           {"id": "odd-1", "name": "Lahti", "protocol_type": "quantum_protocol", "authorization_string": "x"}
         ]}
      ]
    },
    {
      "id": "g-gone", "name": "Empty group", "index": 3,
      "countries": [{"id": "c-gone", "code": "ESP", "name": "Spain", "servers": [{"id": "no-type", "authorization_string": "a:b"}]}]
    }
  ],
  "User": {"id": "u-1", "name": "Alice", "email": "alice@example.test", "username": "alice",
           "expire_date": "2025-01-01", "is_expired": false, "remains_days": 20,
           "is_child_protection_enabled": true,
           "devices": [{"id": "d1", "device_name": "MacBook", "device_os": "macOS", "logged_in_at": "2024-05-01", "is_active": true}]},
  "appColors": {"backgroundGradient": "#ff0d1b2a,#ff1b263b", "button": "#ff415a77", "exitButton": "#ffe63946",
                "homeHelpButtonColor": "#ffa8dadc", "homeCircleProgressIndicator": "#ff2ec4b6"},
  "activePlan": {"created_at": "1403-01-01 10:00:00", "expire_date": "1403-02-31 23:59:59",
                 "used_uplink_traffic_amount": 1.5, "used_downlink_traffic_amount": "2.25", "full_used_amount": 4,
                 "is_traffic_limit_exceeded": false, "plan_traffic_amount": 50, "total_remaining_traffic": 46.25,
                 "total_remaining_days": 12, "is_plan_traffic_amount_unlimited": false,
                 "price_unit_title_bar_translations": {"en": "Toman"}, "traffic_amount_unit_translations": {"en": "GB"},
                 "period_unit_translations": {"en": "days"}, "title_translations": {"en": "Gold", "fa": "طلایی"}},
  "Plans": [{"id": "p1", "period": 30, "gift_days": 0, "price": "100000", "traffic_amount": "10.5", "is_active": true,
             "user_count": 1, "traffic_amount_unit_translations": {"en": "GB"}, "period_unit_translations": {"en": "days"},
             "price_unit_translations": {"en": "Toman"}},
            {"id": "p2", "period": 90, "traffic_amount": 10}],
  "appData": [{"name": "App Name", "value": "Velmorant Plus", "icon": null}, {"name": "support", "value": "https://help.test"}],
  "metaData": [{"name": "fastest_balancer", "value": "1"}],
  "notifications": [{"id": "n1", "title": "Welcome", "body": "Hello"}],
  "sim_isps": [{"icon_code": "mci", "langs": {"en": "MCI"}}, {"icon_code": "irancell"}],
  "pingConfig": {"destination": "https://probe.test/204", "connectivity": "https://probe.test/c", "interval": "1m", "sampling": 2, "timeout": "5s"},
  "global_v2ray_service_config": {"id": "gv", "global_routing": [{"id": "r-1", "routing": {"domainStrategy": "AsIs", "rules": [{"type": "field", "outboundTag": "direct", "domain": ["geosite:private"]}]}}]},
  "global_singbox_service_config": {"id": "gs", "global_routing": [{"id": "r-1", "route": {"rules": [{"outbound": "direct", "domain_suffix": [".test"]}], "final": "proxy"}}]},
  "in_queue_plans": [{"id": "q1", "title": "Silver", "title_translations": {"en": "Silver"}, "created_at": "2024-05-01", "queued_at": "2024-05-02"}],
  "v2ray_ping_test_link": "https://probe.test/generate_204",
  "send_external_config_traffic_in_minutes": 30,
  "backgroundPattren": "waves"
})json";
    // The static outlives every caller, so the returned reference stays valid for the whole test
    // run.
    return text;
}

} // namespace velmorant::testing
