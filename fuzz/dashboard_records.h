// The dashboard's record readers as the dashboard reader calls them, each
// followed by its writer and a second round. The settings store stays closed:
// the values the dashboard reader stores are not read here.
#pragma once

#include "fuzz_support.h"

#include "core/plugin_port/v2ray/routing.h"
#include "core/theme/app_colors.h"
#include "data/models/rp/login_rp/global_service_config.h"
#include "data/models/rp/login_rp/login_rp.h"
#include "data/models/rp/login_rp/server_records.h"

namespace velmorant::fuzz {

template <class T>
void recordAt(const json::Json &object, const char *key)
{
    const auto found = object.find(key);
    if (found == object.end() || found->is_null())
        return;
    roundTrip(
        *found, [](const json::Json &j) { return json::JsonValue<T>::read(j); },
        [](const T &record) { return json::JsonValue<T>::write(record); }, key);
}

inline void dashboardRecords(const json::Json &dashboard)
{
    if (!dashboard.is_object())
        return;
    recordAt<std::vector<Protocols>>(dashboard, "Services");
    recordAt<User>(dashboard, "User");
    recordAt<AppColors>(dashboard, "appColors");
    recordAt<ActivePlan>(dashboard, "activePlan");
    recordAt<std::vector<Plans>>(dashboard, "Plans");
    recordAt<std::vector<AppData>>(dashboard, "appData");
    recordAt<std::vector<InAppNotification>>(dashboard, "notifications");
    recordAt<std::vector<ISP>>(dashboard, "sim_isps");
    recordAt<GlobalV2rayServiceConfig>(dashboard, "global_v2ray_service_config");
    recordAt<v2ray::PingConfig>(dashboard, "pingConfig");
    recordAt<GlobalSingBoxServiceConfig>(dashboard, "global_singbox_service_config");
    recordAt<std::vector<InQueuePlan>>(dashboard, "in_queue_plans");
    recordAt<OverflowDevices>(dashboard, "overflow");
    // A server object on its own, as the settings store keeps the selected one.
    roundTrip(
        dashboard, [](const json::Json &j) { return VpnService::fromJson(j); },
        [](const VpnService &s) { return s.toJson(); }, "server");
}

} // namespace velmorant::fuzz
