// Xray configuration parts that are read from outside: the routing, the ping
// configuration and the server holder with its stored link forms, which go on
// to the wrapper and the configuration writer.
#include "fuzz_support.h"

#include "core/plugin_port/v2ray/link_parser.h"
#include "core/plugin_port/v2ray/routing.h"
#include "core/json/write.h"
#include "data/models/rp/login_rp/config.h"

#include <cstddef>
#include <cstdint>

using namespace velmorant;
using json::Json;

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::quiet();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const auto json = Json::parse(data, data + size, nullptr, false);
    if (json.is_discarded())
        return 0;
    fuzz::roundTrip(
        json, [](const Json &j) { return v2ray::V2Routing::fromJson(j); },
        [](const v2ray::V2Routing &r) { return r.toJson(); }, "routing");
    fuzz::roundTrip(
        json, [](const Json &j) { return v2ray::PingConfig::fromJson(j); },
        [](const v2ray::PingConfig &p) { return p.toJson(); }, "ping configuration");
    if (!json.is_object())
        return 0;
    // The holder picks the stored link form by the authorization link's scheme.
    for (const char *scheme : {"vmess://", "vless://", "trojan://", "http://", "socks://", "shadowsocks://"}) {
        fuzz::roundTrip(
            json, [&](const Json &map) { return Config::fromJson(Json(scheme), map); },
            [](const Config &c) { return c.toJson(); }, scheme);
        fuzz::ownErrorsOnly([&] {
            const Config config = Config::fromJson(Json(scheme), json);
            if (config.v2rayCoreConfig) {
                (void)config.v2rayCoreConfig->toJson(false).dump();
                (void)config.v2rayCoreConfig->toJson(true).dump();
                const v2ray::V2rayCoreConfig &xray = *config.v2rayCoreConfig;
                fuzz::sameText([&] { return xray.runText(); }, [&] { return json::write(xray.toJson(true)); },
                               "the running text differs from its tree's");
            }
        });
    }
    return 0;
}
