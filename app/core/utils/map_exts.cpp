#include "core/utils/map_exts.h"

#include "core/plugin_port/wireguard_warp/ww_config.h"

namespace velmorant::MapExts {

bool isMapWWProtocol(const json::Json &object)
{
    // Parses the whole object through WWConfig to tell a WireGuard record.
    return WWConfig::fromJson(object).endpoint.has_value();
}

} // namespace velmorant::MapExts
