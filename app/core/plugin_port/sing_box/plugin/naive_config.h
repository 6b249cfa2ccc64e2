// The naive client configuration (its keys are hyphenated).
#pragma once

#include "core/plugin_port/sing_box/plugin/sing_plugin_outbound.h"

#include <optional>
#include <string>
#include <vector>

namespace velmorant::singbox {

class NaiveConfig : public TablePluginConfig<NaiveConfig> {
public:
    std::optional<std::string> listen;
    std::optional<std::string> proxy; // scheme://user:password@host:port[/path]
    std::optional<TextOrInteger> insecureConcurrency;
    std::optional<std::string> extraHeaders;
    std::optional<std::string> hostResolverRules;
    std::optional<std::string> resolverRange;
    std::optional<std::string> log;
    std::optional<TextOrInteger> logNetLog;
    std::optional<TextOrInteger> sslKeyLogFile;

    static const std::vector<Field<NaiveConfig>> &table();
};

// The local port that sing-box forwards to the plug-in.
inline constexpr int naiveLocalPort = 10803;

} // namespace velmorant::singbox
