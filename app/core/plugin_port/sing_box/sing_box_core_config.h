// A complete sing-box configuration. It is written in two forms: for running
// (texts that stand in for sections decoded, the user's domain rules applied)
// and for storage (those texts kept as they are, so that they read back).
#pragma once

#include "core/plugin_port/sing_box/dns/sing_dns.h"
#include "core/plugin_port/sing_box/inbound/sing_inbound.h"
#include "core/plugin_port/sing_box/outbound/sing_outbound.h"
#include "core/plugin_port/sing_box/route/sing_route.h"
#include "core/plugin_port/sing_box/shared/table_record.h"
#include "core/utils/shared_optional.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velmorant::singbox {

struct SingLog : TableRecord<SingLog> {
    std::optional<std::string> level;
    static const std::vector<Field<SingLog>> &table();
};

struct SingCacheFile : TableRecord<SingCacheFile> {
    std::optional<bool> enabled;
    std::optional<bool> storeFakeIp;
    std::optional<std::string> path;
    std::optional<std::string> cacheId;
    static const std::vector<Field<SingCacheFile>> &table();
};

struct SingExperimental : TableRecord<SingExperimental> {
    std::optional<SingCacheFile> cacheFile;
    static const std::vector<Field<SingExperimental>> &table();
};

class SingBoxCoreConfig {
public:
    struct WriteOptions {
        bool forRunning = true;
        bool isFullConfig = false; // the whole configuration is the customOutbounds text
        bool isPlugin = false;     // a mieru or naive plug-in runs beside the engine
    };

    // The DNS section and the route: the default layout's are built once for
    // a dashboard's servers and shared until one of them is changed.
    SharedOptional<SingDns> dns;
    std::optional<std::vector<std::unique_ptr<SingInbound>>> inbounds;   // an entry may be empty
    std::optional<std::vector<std::unique_ptr<SingOutbound>>> outbounds; // an entry may be empty
    std::optional<std::string> customOutbounds; // JSON standing in for the outbounds, or a whole configuration
    SharedOptional<SingRoute> route;
    std::optional<std::string> customRoute; // JSON of a route object standing in for the route
    std::optional<SingExperimental> experimental;
    std::optional<SingLog> log;

    SingBoxCoreConfig() = default;
    SingBoxCoreConfig(const SingBoxCoreConfig &other);
    SingBoxCoreConfig &operator=(const SingBoxCoreConfig &other);
    SingBoxCoreConfig(SingBoxCoreConfig &&) = default;
    SingBoxCoreConfig &operator=(SingBoxCoreConfig &&) = default;
    ~SingBoxCoreConfig() = default;

    static SingBoxCoreConfig fromJson(const Json &object);
    Json toJson() const; // the run form
    Json toJson(WriteOptions options) const;
    // A given `outboundList` (an array read from customOutbounds once) is
    // written in the text's place, in both forms below.
    Json toJson(WriteOptions options, std::optional<Json> outboundList) const;
    // The text of write(toJson(options)), written from the records where the
    // sections allow it. Throws as toJson().
    std::string runText(WriteOptions options, std::optional<Json> outboundList = std::nullopt) const;
};

} // namespace velmorant::singbox
