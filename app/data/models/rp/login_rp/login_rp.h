// The account service's dashboard and the records it holds.
#pragma once

#include "core/json/field_table.h"
#include "core/plugin_port/v2ray/routing.h"
#include "core/theme/app_colors.h"
#include "data/models/rp/base_model.h"
#include "data/models/rp/login_rp/global_service_config.h"
#include "data/models/rp/login_rp/server_records.h"

#include <QDateTime>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace velmorant {

// Every reader throws json::JsonTypeError for a present value of another type
// than its key's, or a list element that is not an object.

struct Devices {
    std::optional<std::string> id{};
    std::optional<std::string> deviceName{};
    std::optional<std::string> deviceOs{};
    std::optional<std::string> loggedInAt{};
    std::optional<bool> isActive{};

    json::Json toJson() const;
    static Devices fromJson(const json::Json &j);
};

// The account. Reading one notes an empty user name, and the first one read in
// a run is told to the crash reporter.
struct User {
    std::optional<std::string> id{};
    std::optional<std::string> name{};
    std::optional<std::string> email{};
    std::optional<std::string> username{};
    std::optional<std::string> expireDate{};
    std::optional<bool> isExpired{};
    std::optional<int> remainsDays{};
    std::optional<bool> isChildProtectionEnabled{};
    std::optional<std::vector<Devices>> devices{};

    json::Json toJson() const;
    static User fromJson(const json::Json &j);
};

// The plan in use. Dates that come in the Persian calendar are held in the
// Gregorian one; dates that cannot be read leave both absent.
struct ActivePlan {
    std::optional<QDateTime> createdAt{};
    std::optional<QDateTime> expireDate{};
    std::optional<json::Json> usedUplinkTrafficAmount{};
    std::optional<json::Json> usedDownlinkTrafficAmount{};
    std::optional<json::Json> fullUsedAmount{};
    std::optional<bool> isTrafficLimitExceeded{};
    std::optional<json::Json> planTrafficAmount{};
    std::optional<json::Json> totalRemainingTraffic{};
    std::optional<json::Json> totalRemainingDays{};
    std::optional<bool> isPlanTrafficAmountUnlimited{};
    std::optional<json::Json> priceUnitTitleBarTranslations{};
    std::optional<json::Json> trafficAmountUnitTranslations{};
    std::optional<json::Json> periodUnitTranslations{};
    std::optional<json::Json> titleTranslations{};

    json::Json toJson() const;
    static ActivePlan fromJson(const json::Json &j);
};

// A date-time of the plan texts: ISO-8601, a date alone or with a time after
// "T" or a blank; a text beginning "14" is a Persian-calendar date-time.
// Throws std::invalid_argument for anything else.
QDateTime planDateTime(const std::string &text);

// A purchasable plan.
struct Plans {
    std::optional<std::string> id{};
    std::optional<int> period{};
    std::optional<int> giftDays{};
    std::optional<std::string> price{};
    std::optional<double> trafficAmount{}; // a number, or a text holding one
    std::optional<bool> isActive{};
    std::optional<int> userCount{};
    std::optional<json::Json> trafficAmountUnitTranslations{};
    std::optional<json::Json> periodUnitTranslations{};
    std::optional<json::Json> priceUnitTranslations{};

    json::Json toJson() const;
    static Plans fromJson(const json::Json &j);
};

// A plan waiting to start.
struct InQueuePlan {
    std::optional<std::string> id{};
    std::optional<std::string> title{};
    std::optional<json::Json> titleTranslations{};
    std::optional<std::string> createdAt{};
    std::optional<std::string> queuedAt{};

    json::Json toJson() const;
    static InQueuePlan fromJson(const json::Json &j);
};

// One name/value entry of "appData" or "metaData".
struct AppData {
    std::optional<std::string> name{};
    std::optional<std::string> value{};
    std::optional<std::string> icon{};

    json::Json toJson() const;
    static AppData fromJson(const json::Json &j);
};

// A notification carried in the dashboard.
struct InAppNotification {
    std::optional<std::string> id{};
    std::optional<std::string> title{};
    std::optional<std::string> body{};

    json::Json toJson() const;
    static InAppNotification fromJson(const json::Json &j);
};

// The dashboard. Reading it sets the process-wide app name, delay-test address
// and stored traffic-report interval (see fromJson).
struct Data {
    std::optional<std::vector<Protocols>> services{};
    std::optional<User> user{};
    std::optional<AppColors> appColors{};
    std::optional<ActivePlan> activePlan{};
    std::optional<std::vector<Plans>> plans{};
    std::optional<std::vector<AppData>> appData{};
    std::optional<std::vector<AppData>> metaData{};
    std::optional<std::vector<InAppNotification>> notifications{};
    std::optional<std::vector<ISP>> simIsps{};
    std::optional<GlobalV2rayServiceConfig> globalV2rayServiceConfig{};
    std::optional<v2ray::PingConfig> pingConfig{};
    std::optional<GlobalSingBoxServiceConfig> globalSingboxServiceConfig{};
    std::optional<std::vector<InQueuePlan>> inQueuePlans{};
    std::string v2rayPingTestLink;
    int sendExternalConfigTrafficInMinutes = 60;
    std::optional<std::string> backgroundPattren{}; // the service spells it so

    // `onGetToken` receives the reply's "token". Countries whose server list is
    // present and empty are dropped, then groups whose country list is.
    static Data fromJson(const json::Json &j, const std::function<void(const std::string &)> &onGetToken = {});
    json::Json toJson() const;
    json::Json toJsonWithoutServices() const; // "Services" is the first key of toJson()

private:
    friend struct LoginRp;
    static Data read(const json::Json &j, const std::function<void(const std::string &)> &onGetToken, bool fromCache);
    json::Json write(bool withServices) const;
};

// The sign-in and dashboard reply. The token is never written: the cached
// dashboard comes back without one.
struct LoginRp : BaseModel {
    std::optional<Data> data{};
    std::optional<std::string> token{};

    json::Json toJson() const;
    static LoginRp fromJson(const json::Json &j);
};

// Sets the process-wide child-protection flag to the reply's account switch
// (false without an account or switch); the dashboard handling calls it for
// each reply it applies.
void applyChildProtection(const LoginRp &reply);

// The body of the device-limit refusal; `devices` is never absent.
struct OverflowDevices {
    std::optional<std::string> token{};
    std::optional<std::string> message{};
    std::optional<int> allowedDeviceCount{};
    std::vector<Devices> devices;

    json::Json toJson() const;
    static OverflowDevices fromJson(const json::Json &j);
};

} // namespace velmorant
