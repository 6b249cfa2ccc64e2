/*
 * Declares the tun inbound with its routing switches, addresses, uid, Android-user and package
 * filters. It also declares the nested platform record that carries an optional HTTP proxy. The
 * key tables and the default-tunnel constructor live in the matching source.
 */
#pragma once

#include "core/plugin_port/sing_box/inbound/sing_inbound.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velmorant::singbox {

// An HTTP proxy switch with a host and a port, nested under Platform's "http_proxy" key.
struct HttpProxy : TableRecord<HttpProxy> {
    std::optional<bool> enabled;
    std::optional<std::string> server;
    std::optional<std::int64_t> serverPort;
    static const std::vector<Field<HttpProxy>> &table();
};

struct Platform : TableRecord<Platform> {
    std::optional<HttpProxy> httpProxy;
    static const std::vector<Field<Platform>> &table();
};

// The tunnel-interface inbound. Its own "sniff" and the listen fields' "sniff" are one key.
struct TunInbound : TableInbound<TunInbound, SingInboundType::tun> {
    // Leaves every field unset; only the three-argument constructor fills in defaults.
    TunInbound() = default;
    // The client's own tunnel: tag "tun-in", mtu 9000, gvisor stack, routing and sniffing on.
    TunInbound(std::vector<std::string> addresses, std::string name, ListenFields listen);
    std::optional<std::string> type;
    std::optional<std::string> tag;
    std::optional<std::string> interfaceName;
    std::optional<std::int64_t> mtu;
    std::optional<bool> autoRoute;
    std::optional<bool> strictRoute;
    std::optional<std::vector<std::string>> address;
    std::optional<std::vector<std::string>> routeAddress;
    std::optional<bool> endpointIndependentNat;
    std::optional<bool> sniff;
    std::optional<std::string> stack;
    // Single uids are integers, while the range lists hold text, one string per range.
    std::optional<std::vector<std::int64_t>> includeUid;
    std::optional<std::vector<std::string>> includeUidRange;
    std::optional<std::vector<std::int64_t>> excludeUid;
    std::optional<std::vector<std::string>> excludeUidRange;
    // Android users are integer ids; the package lists hold strings.
    std::optional<std::vector<std::int64_t>> includeAndroidUser;
    std::optional<std::vector<std::string>> includePackage;
    std::optional<std::vector<std::string>> excludePackage;
    std::optional<Platform> platform;
    static const std::vector<Field<TunInbound>> &table();
};

} // namespace velmorant::singbox
