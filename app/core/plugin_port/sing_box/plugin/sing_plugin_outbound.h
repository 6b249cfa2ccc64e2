// The outbound that stands for a plug-in engine (mieru, naive) running beside
// sing-box: the plug-in's own configuration and the real server behind it.
#pragma once

#include "core/constant/enums.h"
#include "core/plugin_port/sing_box/outbound/sing_outbound.h"

#include <cstdint>
#include <optional>
#include <string>

namespace velmorant::singbox {

class SingPluginOutbound : public SingOutbound {
public:
    // Derived from the plug-in configuration; unset until then (value() throws).
    std::optional<std::string> host;
    std::optional<std::int64_t> port;

    // Builds the outbound from a server's configuration map. For mieru and naive
    // the configuration is normalised, the host and port derived and the type
    // set; a failure is logged and leaves the map as it was, without a type.
    static SingPluginOutbound customConfig(ProtocolType protocol, const Json &map);
    const std::optional<Json> &customConfig() const { return m_customConfig; }
    void setCustomConfig(Json config) { m_customConfig = std::move(config); }

    // The plug-in configuration for a mieru or naive outbound (which must carry
    // one), null without a type.
    Json toJson() const override;
    std::unique_ptr<SingOutbound> clone() const override;

protected:
    std::optional<Json> m_customConfig;
};

// A plug-in configuration described by a field table (C::table()): written
// from its fields unless it carries a stored configuration.
template <class C>
class TablePluginConfig : public SingPluginOutbound {
public:
    static C fromJson(const Json &object)
    {
        C config;
        json::readFields(config, object, C::table());
        return config;
    }
    Json toJson() const override
    {
        return m_customConfig ? *m_customConfig : json::writeFields(static_cast<const C &>(*this), C::table());
    }
    std::unique_ptr<SingOutbound> clone() const override { return std::make_unique<C>(static_cast<const C &>(*this)); }
};

} // namespace velmorant::singbox
