/*
 * Fills the key tables for the tun inbound and its nested platform and HTTP proxy records. It also
 * builds the client's default tunnel from a list of addresses, an interface name and listen
 * settings.
 */
#include "core/plugin_port/sing_box/inbound/tun_inbound.h"

namespace velmorant::singbox {

const std::vector<Field<HttpProxy>> &HttpProxy::table()
{
    using R = HttpProxy;
    static const std::vector<Field<R>> t{
        json::field("enabled", &R::enabled),
        json::field("server", &R::server),
        json::field("server_port", &R::serverPort),
    };
    return t;
}

// Platform holds only the nested "http_proxy" object, itself read and written through HttpProxy's
// table.
const std::vector<Field<Platform>> &Platform::table()
{
    using R = Platform;
    static const std::vector<Field<R>> t{
        json::field("http_proxy", &R::httpProxy),
    };
    return t;
}

// Nineteen entries, one for each data member declared on the struct; listenFields is not among
// them and is handled outside this table.
const std::vector<Field<TunInbound>> &TunInbound::table()
{
    using R = TunInbound;
    static const std::vector<Field<R>> t{
        json::field("type", &R::type),
        json::field("tag", &R::tag),
        json::field("interface_name", &R::interfaceName),
        json::field("mtu", &R::mtu),
        json::field("auto_route", &R::autoRoute),
        json::field("strict_route", &R::strictRoute),
        json::field("address", &R::address),
        json::field("route_address", &R::routeAddress),
        json::field("endpoint_independent_nat", &R::endpointIndependentNat),
        json::field("sniff", &R::sniff),
        json::field("stack", &R::stack),
        json::field("include_uid", &R::includeUid),
        json::field("include_uid_range", &R::includeUidRange),
        json::field("exclude_uid", &R::excludeUid),
        json::field("exclude_uid_range", &R::excludeUidRange),
        json::field("include_android_user", &R::includeAndroidUser),
        json::field("include_package", &R::includePackage),
        json::field("exclude_package", &R::excludePackage),
        json::field("platform", &R::platform),
    };
    return t;
}

TunInbound::TunInbound(std::vector<std::string> addresses, std::string name, ListenFields listen)
{
    type = "tun";
    tag = "tun-in";
    // The arguments are moved in, so the vectors and strings passed by value are left moved-from
    // inside the constructor.
    interfaceName = std::move(name);
    address = std::move(addresses);
    mtu = 9000;
    autoRoute = true;
    strictRoute = true;
    endpointIndependentNat = true;
    sniff = true;
    // routeAddress, the uid, Android-user and package filters, and platform all stay unset.
    stack = "gvisor";
    listenFields = std::move(listen);
}

} // namespace velmorant::singbox
