/*
 * Reads and writes the account dashboard and its parts. Most records go through static field
 * tables, read by json::readFields and written by json::writeFields; plan dates, the traffic
 * amount, the server list and Data's trailing keys have their own code. Data::read takes the token
 * first, then the server list, then everything else. Along the way it sets process-wide values:
 * the app name, the ping test address, the traffic interval and the crash-reporter user.
 * DashboardReader does the same read spread over several calls, and LoginRp wraps a cached
 * dashboard with a token or a failure.
 */
#include "data/models/rp/login_rp/login_rp.h"

#include "core/plugin_port/platform.h"
#include "core/utils/app_print.h"
#include "data/datastores/local/shared_store.h"
#include "data/datastores/local/singletons.h"
#include "data/models/rp/login_rp/dashboard_reader.h"
#include "data/models/rp/login_rp/record_fields.h"

#include <QCalendar>
#include <QRegularExpression>
#include <QVariantMap>

#include <algorithm>
#include <stdexcept>

namespace velmorant {

using json::Field;
using json::Json;
using json::Presence;
using records::objectField;
using records::readOne;
using records::text;

namespace {

// Builds a default record and fills it from j with the table; type errors from readFields pass
// through.
template <class Record>
Record readRecord(const Json &j, const std::vector<Field<Record>> &table)
{
    Record record;
    json::readFields(record, j, table);
    return record;
}

// always and whenSet differ only in the Presence they pass to json::field for an optional member.
template <class Record, class T>
Field<Record> always(std::string key, std::optional<T> Record::*member)
{
    return json::field(std::move(key), member, Presence::Always);
}

template <class Record, class T>
Field<Record> whenSet(std::string key, std::optional<T> Record::*member)
{
    return json::field(std::move(key), member, Presence::WhenSet);
}

// A list whose elements must be objects, read in order.
template <class T>
std::optional<std::vector<T>> readList(const Json &object, const char *key)
{
    return readOne<std::vector<T>>(object, key);
}

} // namespace

// ---- Devices

namespace {
const std::vector<Field<Devices>> &deviceFields()
{
    using D = Devices;
    static const std::vector<Field<D>> table{
        text("id", &D::id),
        text("device_name", &D::deviceName),
        text("device_os", &D::deviceOs),
        text("logged_in_at", &D::loggedInAt),
        always("is_active", &D::isActive),
    };
    return table;
}
} // namespace

Json Devices::toJson() const
{
    return json::writeFields(*this, deviceFields());
}

Devices Devices::fromJson(const Json &j)
{
    return readRecord(j, deviceFields());
}

// ---- User

namespace {

const std::vector<Field<User>> &userFields()
{
    using U = User;
    static const std::vector<Field<U>> table{
        text("id", &U::id),
        text("name", &U::name),
        text("email", &U::email),
        text("username", &U::username),
        text("expire_date", &U::expireDate),
        always("is_expired", &U::isExpired),
        always("remains_days", &U::remainsDays),
        always("is_child_protection_enabled", &U::isChildProtectionEnabled),
        whenSet("devices", &U::devices),
    };
    return table;
}

void tellCrashReporter(const User &user)
{
    try {
        QVariantMap scope;
        scope.insert(QStringLiteral("id"), QString::fromStdString(user.id.value_or("")));
        scope.insert(QStringLiteral("username"), QString::fromStdString(user.username.value_or("")));
        // A service that throws is logged and does not fail the read.
        Platform::service<embedder::CrashReportingService>()->setUser(scope);
    } catch (const std::exception &error) {
        appPrint(logAccount(), QStringLiteral("crash reporting: %1").arg(QString::fromUtf8(error.what())));
    }
}

} // namespace

Json User::toJson() const
{
    return json::writeFields(*this, userFields());
}

User User::fromJson(const Json &j)
{
    User user = readRecord(j, userFields());
    // Only a present, empty name sets the flag; a missing name leaves the flag as it is.
    if (user.username && user.username->empty())
        hasEmptyUsername() = true;
    // The flag is set before the report, so the crash reporter is told only about the first User
    // read in the process, even if telling it fails.
    if (!crashUserReported()) {
        crashUserReported() = true;
        tellCrashReporter(user);
    }
    return user;
}

// ---- ActivePlan

QDateTime planDateTime(const std::string &text)
{
    // The fields are split before any calendar is involved: a Persian date such
    // as 1403-02-31 is no valid Gregorian date.
    static const QRegularExpression form(QStringLiteral(
        R"(^(\d{4})-(\d{2})-(\d{2})(?:[T ](\d{2}:\d{2}(?::\d{2}(?:[.,]\d+)?)?)(Z|[+-]\d{2}(?::?\d{2})?)?)?$)"));
    const QString value = QString::fromStdString(text);
    const QRegularExpressionMatch match = form.match(value);
    if (!match.hasMatch())
        throw std::invalid_argument("not an ISO-8601 date-time");

    const int year = match.captured(1).toInt();
    const int month = match.captured(2).toInt();
    const int day = match.captured(3).toInt();
    // A text starting with "14", like the example in the comment above, is taken as a Jalali date
    // and converted; any other text is Gregorian. An impossible day, such as a 30th of February,
    // leaves the date invalid.
    const QDate date = value.startsWith(QLatin1String("14"))
                           ? QDate(year, month, day, QCalendar(QCalendar::System::Jalali))
                           : QDate(year, month, day);
    if (!date.isValid())
        throw std::invalid_argument("no such day");
    // A bare day, YYYY-MM-DD, becomes midnight with no zone.
    if (!match.hasCaptured(4))
        return QDateTime(date, QTime(0, 0));

    // The day is written back in Gregorian ISO form so Qt can parse the whole text: YYYY-MM-DD
    // followed by, for example, "T10:20:30.5+03:30" from the match.
    const QString iso = date.toString(Qt::ISODate) + QLatin1Char('T') + match.captured(4) + match.captured(5);
    const QDateTime result = QDateTime::fromString(iso, Qt::ISODateWithMs);
    if (!result.isValid())
        throw std::invalid_argument("no such time");
    return result;
}

namespace {

using A = ActivePlan;

// Everything but the dates, in the writer's order.
const std::vector<Field<A>> &planFields()
{
    static const std::vector<Field<A>> table{
        always("used_uplink_traffic_amount", &A::usedUplinkTrafficAmount),
        always("used_downlink_traffic_amount", &A::usedDownlinkTrafficAmount),
        always("full_used_amount", &A::fullUsedAmount),
        always("total_remaining_traffic", &A::totalRemainingTraffic),
        always("total_remaining_days", &A::totalRemainingDays),
        always("is_traffic_limit_exceeded", &A::isTrafficLimitExceeded),
        always("plan_traffic_amount", &A::planTrafficAmount),
        objectField("price_unit_title_bar_translations", &A::priceUnitTitleBarTranslations),
        always("is_plan_traffic_amount_unlimited", &A::isPlanTrafficAmountUnlimited),
        objectField("traffic_amount_unit_translations", &A::trafficAmountUnitTranslations),
        objectField("period_unit_translations", &A::periodUnitTranslations),
        objectField("title_translations", &A::titleTranslations),
    };
    return table;
}

Json isoText(const std::optional<QDateTime> &time)
{
    if (!time)
        return nullptr;
    // Milliseconds are written only when they are nonzero, so a time read without them is written
    // back the same way.
    return time->toString(time->time().msec() ? Qt::ISODateWithMs : Qt::ISODate).toStdString();
}

QDateTime planDateOf(const Json &object, const char *key)
{
    const auto found = object.find(key);
    // A missing or non-text date throws, and ActivePlan::fromJson turns that into a log line.
    if (found == object.end() || !found->is_string())
        throw std::invalid_argument(std::string(key) + " is not a text");
    return planDateTime(found->get<std::string>());
}

} // namespace

Json ActivePlan::toJson() const
{
    Json out = Json::object();
    out["created_at"] = isoText(createdAt);
    out["expire_date"] = isoText(expireDate);
    // The dates go into the object first, so writeFields appends the table's keys after them.
    return json::writeFields(*this, planFields(), std::move(out));
}

ActivePlan ActivePlan::fromJson(const Json &j)
{
    if (!j.is_object())
        json::throwTypeError("object", j);
    ActivePlan plan;
    try {
        // Both dates are parsed before either is stored, so a plan has both dates or neither.
        const QDateTime created = planDateOf(j, "created_at");
        const QDateTime expires = planDateOf(j, "expire_date");
        plan.createdAt = created;
        plan.expireDate = expires;
    } catch (const std::exception &error) {
        appPrint(logAccount(), QStringLiteral("error: plan dates: %1").arg(QString::fromUtf8(error.what())));
    }
    // The other fields are read outside the try, so their type errors still fail the plan.
    json::readFields(plan, j, planFields());
    return plan;
}

// ---- Plans

namespace {

using PL = Plans;

Field<PL> trafficAmountField()
{
    Field<PL> f = always("traffic_amount", &PL::trafficAmount);
    // Example: 12.5 is taken as it is, "12.5" is read from its text, and false dumps to "false"
    // and fails with a type error.
    f.read = [](PL &plan, const Json &j) {
        if (j.is_number()) {
            plan.trafficAmount = j.get<double>();
            return;
        }
        // Any other value by its text form, which must be a number.
        const QString form = QString::fromStdString(j.is_string() ? j.get<std::string>() : j.dump());
        bool ok = false;
        const double amount = form.toDouble(&ok);
        if (!ok)
            json::throwTypeError("number", j);
        plan.trafficAmount = amount;
    };
    return f;
}

const std::vector<Field<PL>> &plansFields()
{
    static const std::vector<Field<PL>> table{
        text("id", &PL::id),
        always("period", &PL::period),
        always("gift_days", &PL::giftDays),
        text("price", &PL::price),
        trafficAmountField(),
        always("is_active", &PL::isActive),
        always("user_count", &PL::userCount),
        objectField("traffic_amount_unit_translations", &PL::trafficAmountUnitTranslations),
        objectField("period_unit_translations", &PL::periodUnitTranslations),
        objectField("price_unit_translations", &PL::priceUnitTranslations),
    };
    return table;
}

} // namespace

Json Plans::toJson() const
{
    return json::writeFields(*this, plansFields());
}

Plans Plans::fromJson(const Json &j)
{
    return readRecord(j, plansFields());
}

// ---- InQueuePlan, AppData, InAppNotification

namespace {

const std::vector<Field<InQueuePlan>> &queuedFields()
{
    using Q = InQueuePlan;
    static const std::vector<Field<Q>> table{
        text("id", &Q::id),
        text("title", &Q::title),
        objectField("title_translations", &Q::titleTranslations),
        text("created_at", &Q::createdAt),
        text("queued_at", &Q::queuedAt),
    };
    return table;
}

const std::vector<Field<AppData>> &appDataFields()
{
    static const std::vector<Field<AppData>> table{
        text("name", &AppData::name),
        text("value", &AppData::value),
        text("icon", &AppData::icon),
    };
    return table;
}

const std::vector<Field<InAppNotification>> &notificationFields()
{
    using N = InAppNotification;
    static const std::vector<Field<N>> table{
        text("id", &N::id),
        text("title", &N::title),
        text("body", &N::body),
    };
    return table;
}

} // namespace

Json InQueuePlan::toJson() const
{
    return json::writeFields(*this, queuedFields());
}

InQueuePlan InQueuePlan::fromJson(const Json &j)
{
    return readRecord(j, queuedFields());
}

Json AppData::toJson() const
{
    return json::writeFields(*this, appDataFields());
}

AppData AppData::fromJson(const Json &j)
{
    return readRecord(j, appDataFields());
}

Json InAppNotification::toJson() const
{
    return json::writeFields(*this, notificationFields());
}

InAppNotification InAppNotification::fromJson(const Json &j)
{
    return readRecord(j, notificationFields());
}

// ---- Data

namespace {

// Countries whose server list is present and empty go first, then the groups
// left with a present and empty country list.
void prune(std::vector<Protocols> &groups)
{
    for (Protocols &group : groups) {
        if (!group.countries)
            continue;
        // Example: a group with country A (empty server list) and country B (one server) keeps
        // only B. A group whose only country has an empty server list loses that country and is
        // then removed itself. A country or group with no list at all is kept.
        std::erase_if(*group.countries,
                      [](const CountryServices &country) { return country.servers && country.servers->empty(); });
    }
    std::erase_if(groups, [](const Protocols &group) { return group.countries && group.countries->empty(); });
}

} // namespace

namespace {
// Everything after the server list, which is pruned first.
void readAfterServices(Data &data, const Json &j, bool fromCache);
} // namespace

Data Data::fromJson(const Json &j, const std::function<void(const std::string &)> &onGetToken)
{
    // A live reply: fromCache is false, so an empty ping test link does replace the current
    // address.
    return read(j, onGetToken, false);
}

Data Data::read(const Json &j, const std::function<void(const std::string &)> &onGetToken, bool fromCache)
{
    if (!j.is_object())
        json::throwTypeError("object", j);
    Data data;

    // The token is handed over before anything else is read, so a later failure does not hold it
    // back.
    if (const auto token = readOne<std::string>(j, "token"); token && onGetToken)
        onGetToken(*token);

    {
        // The scope is destroyed before readAfterServices runs, so it covers only the server list.
        const ServerReadScope scope;
        data.services = readList<Protocols>(j, "Services");
    }
    readAfterServices(data, j, fromCache);
    return data;
}

namespace {

void readAfterServices(Data &data, const Json &j, bool fromCache)
{
    // Pruning happens before the other keys are read, so a failure after this point still leaves a
    // pruned list.
    if (data.services)
        prune(*data.services);

    data.user = readOne<User>(j, "User");
    data.appColors = readOne<AppColors>(j, "appColors");
    data.activePlan = readOne<ActivePlan>(j, "activePlan");
    data.plans = readList<Plans>(j, "Plans");

    data.appData = readList<AppData>(j, "appData");
    for (const AppData &entry : data.appData.value_or(std::vector<AppData>{})) {
        // Every "App Name" entry with a value is applied, so the last one wins; it is also stored
        // through SharedStore.
        if (entry.name == "App Name" && entry.value) {
            appName() = QString::fromStdString(*entry.value);
            SharedStore::setAppName(appName());
        }
    }

    data.metaData = readList<AppData>(j, "metaData");
    data.notifications = readList<InAppNotification>(j, "notifications");
    data.simIsps = readList<ISP>(j, "sim_isps");
    data.globalV2rayServiceConfig = readOne<GlobalV2rayServiceConfig>(j, "global_v2ray_service_config");
    data.pingConfig = readOne<v2ray::PingConfig>(j, "pingConfig");
    data.globalSingboxServiceConfig = readOne<GlobalSingBoxServiceConfig>(j, "global_singbox_service_config");
    data.inQueuePlans = readList<InQueuePlan>(j, "in_queue_plans");

    const auto testLink = readOne<std::string>(j, "v2ray_ping_test_link");
    // A cached dashboard always carries the key; an empty one there only means
    // the service sent none, which must not wipe the built-in address.
    if (testLink && !(fromCache && testLink->empty()))
        pingTestLink() = QString::fromStdString(*testLink);

    const auto interval = readOne<int>(j, "send_external_config_traffic_in_minutes");
    if (interval)
        SharedStore::setSendTrafficTime(*interval); // the value is in memory at once; the disk follows

    // The record keeps the text as received, empty when absent, even when the process-wide address
    // was left unchanged.
    data.v2rayPingTestLink = testLink.value_or(std::string());
    data.backgroundPattren = readOne<std::string>(j, "backgroundPattren");
    // Without the key the record says 60, but SharedStore is left alone.
    data.sendExternalConfigTrafficInMinutes = interval.value_or(60);
}

} // namespace

// ---- DashboardReader

struct DashboardReader::State {
    Json dashboard;
    std::function<void(const std::string &)> onGetToken;
    Data data;
    bool started = false;
    bool done = false;
    // Points into dashboard, which this State owns. It is cleared before the dashboard is given
    // up.
    Json *groups = nullptr; // "Services", while its servers are read
    std::size_t group = 0;
    std::size_t country = 0;
    std::size_t server = 0;
    bool groupOpen = false;
    bool countryOpen = false;
    // Shared by the servers of every call's scope.
    std::shared_ptr<ServerLayouts> layouts = std::make_shared<ServerLayouts>();

    // Run only by the first step: checks the document, hands over the token and finds the server
    // list. An absent or null list leaves groups null and data.services empty, so the next step
    // goes straight to the rest.
    void start()
    {
        started = true;
        if (!dashboard.is_object())
            json::throwTypeError("object", dashboard);
        if (const auto token = readOne<std::string>(dashboard, "token"); token && onGetToken)
            onGetToken(*token);
        const auto found = dashboard.find("Services");
        if (found == dashboard.end() || found->is_null())
            return;
        if (!found->is_array())
            throw json::JsonTypeError("\"Services\": expected array, got " + json::typeName(*found));
        groups = &*found;
        data.services.emplace();
        data.services->reserve(found->size());
    }

    // Reads up to `budget` servers of the list; false once it is read.
    bool readServers(std::size_t budget)
    {
        // One scope a call: a scope must not outlive the turn it opened in.
        const ServerReadScope scope(layouts);
        std::size_t read = 0;
        // budget counts servers, plus one for each finished group and each country without
        // servers, so empty parts still use up budget and the loop always advances.
        while (read < budget && group < groups->size()) {
            Json &groupJson = (*groups)[group];
            try {
                if (!groupOpen) {
                    data.services->push_back(server_list::groupHead(groupJson));
                    groupOpen = true;
                    country = 0;
                }
                Protocols &protocols = data.services->back();
                // The count comes from the document; it is zero when the head read no country
                // list.
                const std::size_t countries = protocols.countries ? groupJson.at("countries").size() : 0;
                if (country < countries) {
                    try {
                        // A country without servers still counts as one.
                        read += std::max<std::size_t>(
                            1, readCountry(*protocols.countries, groupJson.at("countries")[country], budget - read));
                    } catch (const json::JsonTypeError &error) {
                        throw server_list::countryError(error);
                    }
                } else {
                    groupOpen = false;
                    ++group;
                    ++read;
                }
            } catch (const json::JsonTypeError &error) {
                throw json::JsonTypeError(std::string("\"Services\": ") + error.what());
            }
        }
        // True while groups remain, so step returns false and is called again.
        return group < groups->size();
    }

    // Up to `budget` servers of one country; gives how many it read.
    std::size_t readCountry(std::vector<CountryServices> &countries, Json &countryJson, std::size_t budget)
    {
        if (!countryOpen) {
            countries.push_back(server_list::countryHead(countryJson));
            countryOpen = true;
            server = 0;
        }
        CountryServices &into = countries.back();
        Json *list = into.servers ? &countryJson.at("servers") : nullptr;
        const std::size_t count = list ? list->size() : 0;
        std::size_t read = 0;
        for (; read < budget && server < count; ++server, ++read)
            // Read from the document, which is only freed after: what the
            // record keeps of it is moved, not copied.
            server_list::readServer(into, std::move((*list)[server]));
        // The country closes only when all its servers are read; otherwise the next call resumes
        // at `server`.
        if (server >= count) {
            countryOpen = false;
            ++country;
        }
        return read;
    }
};

DashboardReader::DashboardReader(Json dashboard, std::function<void(const std::string &)> onGetToken)
    : m_state(std::make_unique<State>())
{
    m_state->dashboard = std::move(dashboard);
    m_state->onGetToken = std::move(onGetToken);
}

DashboardReader::~DashboardReader() = default;

bool DashboardReader::step(std::size_t servers)
{
    State &state = *m_state;
    if (state.done)
        return true;
    if (!state.started) {
        state.start();
        // The first call reads no servers, so a dashboard always takes at least two steps.
        return false;
    }
    if (state.groups && state.readServers(servers))
        return false;
    // groups is cleared before the rest is read, so no pointer into the dashboard is left behind.
    state.groups = nullptr;
    // fromCache is false: this reader serves live replies, like Data::fromJson.
    readAfterServices(state.data, state.dashboard, false);
    state.done = true;
    return true;
}

Data DashboardReader::take()
{
    // Moves the record out, so it is meant to be taken once.
    return std::move(m_state->data);
}

Json DashboardReader::takeSource()
{
    m_state->groups = nullptr;
    // done is set so that later calls to step return true without touching the moved-out document.
    m_state->done = true;
    return std::move(m_state->dashboard);
}

Json Data::toJson() const
{
    return write(true);
}

Json Data::toJsonWithoutServices() const
{
    return write(false);
}

Json Data::write(bool withServices) const
{
    Json out = Json::object();
    // An absent part writes no key. The last three keys are always written, with null only for a
    // missing background.
    const auto put = [&out](const char *key, const auto &value) {
        if (value)
            out[key] = json::JsonValue<std::decay_t<decltype(*value)>>::write(*value);
    };
    // toJsonWithoutServices leaves out only "Services"; DashboardTextWriter writes the servers
    // itself and then adds this rest.
    if (withServices)
        put("Services", services);
    put("User", user);
    put("appColors", appColors);
    put("Plans", plans);
    put("appData", appData);
    put("metaData", metaData);
    put("global_v2ray_service_config", globalV2rayServiceConfig);
    put("global_singbox_service_config", globalSingboxServiceConfig);
    put("pingConfig", pingConfig);
    put("activePlan", activePlan);
    put("notifications", notifications);
    put("sim_isps", simIsps);
    put("in_queue_plans", inQueuePlans);
    out["v2ray_ping_test_link"] = v2rayPingTestLink;
    out["backgroundPattren"] = backgroundPattren ? Json(*backgroundPattren) : Json();
    out["send_external_config_traffic_in_minutes"] = sendExternalConfigTrafficInMinutes;
    return out;
}

// ---- LoginRp

Json LoginRp::toJson() const
{
    Json out = Json::object();
    // Only data is written, not the token or the message, so a reply read back from this has no
    // token.
    if (data)
        out["data"] = data->toJson();
    return out;
}

LoginRp LoginRp::fromJson(const Json &j)
{
    if (!j.is_object())
        json::throwTypeError("object", j);
    LoginRp rp;
    const auto error = j.find("error");
    // A null "error" counts as none. A failed reply keeps only its message, with no data or token.
    if (error == j.end() || error->is_null()) {
        // This reader serves the cached dashboard.
        if (const auto found = j.find("data"); found != j.end() && !found->is_null()) {
            try {
                // fromCache is true and there is no token callback, so an empty ping link here
                // keeps the built-in address.
                rp.data = Data::read(*found, {}, true);
            } catch (const json::JsonTypeError &e) {
                throw json::JsonTypeError(std::string("\"data\": ") + e.what());
            }
        }
        rp.token = readOne<std::string>(j, "token");
        rp.hasError = false;
    } else {
        rp.hasError = true;
        if (const auto message = readOne<std::string>(j, "message"))
            rp.message = QString::fromStdString(*message);
    }
    return rp;
}

void applyChildProtection(const LoginRp &reply)
{
    // False whenever the data, the user or the flag is missing, so each dashboard overwrites the
    // previous value.
    isChildProtectionEnabled() =
        reply.data && reply.data->user && reply.data->user->isChildProtectionEnabled.value_or(false);
}

// ---- OverflowDevices

namespace {
const std::vector<Field<OverflowDevices>> &overflowFields()
{
    using O = OverflowDevices;
    // devices is read with json::field's default presence, unlike the fields built with always.
    static const std::vector<Field<O>> table{
        text("token", &O::token),
        text("message", &O::message),
        always("allowed_device_count", &O::allowedDeviceCount),
        json::field("devices", &O::devices),
    };
    return table;
}
} // namespace

Json OverflowDevices::toJson() const
{
    return json::writeFields(*this, overflowFields());
}

OverflowDevices OverflowDevices::fromJson(const Json &j)
{
    return readRecord(j, overflowFields());
}

} // namespace velmorant
