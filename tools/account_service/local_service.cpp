#include "account_service/local_service.h"

namespace velmorant::tools {

const QList<ServiceRoute> &serviceRoutes()
{
    // A function-local static, built once on first call, so the returned reference stays valid for
    // the program's life.
    static const QList<ServiceRoute> routes{
        {QStringLiteral("/login"), "POST", {"username", "password", "device_name", "device_os"}},
        {QStringLiteral("/dashboard"), "GET", {"fcm_token"}},
        {QStringLiteral("/logout"), "POST", {}},
        {QStringLiteral("/app-updates"), "GET", {"type", "version"}},
        {QStringLiteral("/change-password"), "POST", {"current_password", "password", "password_confirmation"}},
        {QStringLiteral("/notifications"), "GET", {}},
        {QStringLiteral("/mark-notification-as-read"), "POST", {"notification_id"}},
        {QStringLiteral("/refresh-status"), "POST", {}},
        {QStringLiteral("/terminate-exact-session"), "POST", {"session_id"}},
        {QStringLiteral("/terminate-other-session"), "POST", {}},
        {QStringLiteral("/update-traffic-usage"), "POST", {"used_uplink_traffic_amount", "used_downlink_traffic_amount"}},
    };
    return routes;
}

bool serveLikeTheService(AccountServiceStandin &service, const QString &fixtures, const QByteArray &key,
                         const QByteArray &iv, const QByteArray &origin)
{
    service.loadFixtures(fixtures);
    if (!service.loadPayloadFixtures(fixtures, key, iv, origin))
        return false;
    service.answerLike(QStringLiteral("login"), QStringLiteral("dashboard")); // signing in answers the dashboard
    // For example "/login" becomes "/v2.0/client/login", answered only for POST carrying all four
    // keys, else 405 or 422.
    for (const ServiceRoute &route : serviceRoutes())
        service.setRoute(QLatin1String(kServiceApiBase) + route.path, route.method, route.keys);
    return true;
}

} // namespace velmorant::tools
