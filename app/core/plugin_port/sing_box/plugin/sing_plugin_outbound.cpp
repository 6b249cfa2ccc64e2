#include "core/plugin_port/sing_box/plugin/sing_plugin_outbound.h"

#include "core/plugin_port/sing_box/plugin/mieru_config.h"
#include "core/plugin_port/sing_box/plugin/naive_config.h"
#include "core/utils/app_print.h"

#include <charconv>
#include <stdexcept>

namespace velmorant::singbox {

namespace {

std::vector<std::string> split(const std::string &text, char separator)
{
    std::vector<std::string> pieces;
    std::size_t start = 0;
    for (std::size_t at = text.find(separator); at != std::string::npos; at = text.find(separator, start)) {
        pieces.push_back(text.substr(start, at - start));
        start = at + 1;
    }
    pieces.push_back(text.substr(start));
    return pieces;
}

std::int64_t decimal(const std::string &text)
{
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size())
        throw std::invalid_argument("not a decimal number");
    return value;
}

void deriveFromMieru(SingPluginOutbound &outbound, const Json &map)
{
    const MieruConfig config = MieruConfig::fromJson(map);
    for (const MieruProfiles &profile : config.profiles.value_or(std::vector<MieruProfiles>{})) {
        for (const MieruServers &server : profile.servers.value_or(std::vector<MieruServers>{})) {
            for (const MieruPortBindings &binding : server.portBindings.value_or(std::vector<MieruPortBindings>{}))
                applyMieruPortRule(binding, outbound.port);
            if (server.ipAddress)
                outbound.host = server.ipAddress;
            else if (server.domainName)
                outbound.host = server.domainName;
        }
    }
    outbound.setCustomConfig(config.toJson());
    outbound.outboundType = SingOutboundType::mieru;
}

// The plug-in reaches its server through sing-box's local port: the proxy keeps
// its scheme, user and password, and points at that port.
void deriveFromNaive(SingPluginOutbound &outbound, const Json &map)
{
    NaiveConfig config = NaiveConfig::fromJson(map);
    if (!config.proxy)
        throw std::invalid_argument("naive configuration without \"proxy\"");
    const std::vector<std::string> atPieces = split(*config.proxy, '@');
    if (atPieces.size() < 2)
        throw std::invalid_argument("naive proxy without \"@\"");
    const std::vector<std::string> hostPieces = split(atPieces[1], ':');
    if (hostPieces.size() < 2)
        throw std::invalid_argument("naive proxy without a port");
    outbound.host = hostPieces[0];
    outbound.port = decimal(split(hostPieces[1], '/')[0]);
    config.proxy = atPieces[0] + "@" + hostPieces[0] + ":" + std::to_string(naiveLocalPort) + "/";
    outbound.setCustomConfig(config.toJson());
    outbound.outboundType = SingOutboundType::naive;
}

} // namespace

SingPluginOutbound SingPluginOutbound::customConfig(ProtocolType protocol, const Json &map)
{
    SingPluginOutbound outbound;
    outbound.m_customConfig = map;
    try {
        if (protocol == ProtocolType::mieru_protocol)
            deriveFromMieru(outbound, map);
        else if (protocol == ProtocolType::naive_protocol)
            deriveFromNaive(outbound, map);
    } catch (const std::exception &error) {
        // The message names keys and kinds only, never the configuration's values.
        appPrint(logConnection(),
                 QStringLiteral("vesk plug-in configuration not converted: ") + QString::fromUtf8(error.what()));
    }
    return outbound;
}

Json SingPluginOutbound::toJson() const
{
    if (outboundType == SingOutboundType::mieru || outboundType == SingOutboundType::naive) {
        if (!m_customConfig)
            throw std::logic_error("a plug-in outbound without its configuration cannot be written");
        return *m_customConfig;
    }
    return SingOutbound::toJson();
}

std::unique_ptr<SingOutbound> SingPluginOutbound::clone() const
{
    return std::make_unique<SingPluginOutbound>(*this);
}

} // namespace velmorant::singbox
