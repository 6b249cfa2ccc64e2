#include "core/plugin_port/sing_box/plugin/naive_config.h"

namespace velmorant::singbox {

const std::vector<Field<NaiveConfig>> &NaiveConfig::table()
{
    using N = NaiveConfig;
    using json::field;
    static const std::vector<Field<N>> t{
        field("listen", &N::listen),
        field("proxy", &N::proxy),
        field("insecure-concurrency", &N::insecureConcurrency),
        field("extra-headers", &N::extraHeaders),
        field("host-resolver-rules", &N::hostResolverRules),
        field("resolver-range", &N::resolverRange),
        field("log", &N::log),
        field("log-net-log", &N::logNetLog),
        field("ssl-key-log-file", &N::sslKeyLogFile),
    };
    return t;
}

} // namespace velmorant::singbox
