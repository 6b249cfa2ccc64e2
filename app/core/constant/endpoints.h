/*
 * Each getter joins the current BASE_LINK with a fixed path at call time. Assigning BASE_LINK
 * therefore moves every later call, and with an empty base a getter yields just the path, e.g.
 * "/login".
 */
#pragma once

#include <QString>

namespace velmorant {

// The account API's addresses: the base address in force, followed by each call's path.
class EndPoints {
public:
    static QString BASE_LINK;

    // The "/login" ending is what makes onRequest leave out the token and isSensitiveReply hide
    // the reply.
    static QString LOGIN() { return BASE_LINK + QStringLiteral("/login"); }
    // The "/dashboard" ending makes its reply logged by length only.
    static QString DASHBOARD() { return BASE_LINK + QStringLiteral("/dashboard"); }
    static QString LOGOUT() { return BASE_LINK + QStringLiteral("/logout"); }
    // Its "app-updates" text keeps a 401 on this call from triggering the rejected-token handler.
    static QString APP_UPDATES() { return BASE_LINK + QStringLiteral("/app-updates"); }
    static QString CHANGE_PASSWORD() { return BASE_LINK + QStringLiteral("/change-password"); }
    static QString NOTIFICATIONS() { return BASE_LINK + QStringLiteral("/notifications"); }
    static QString MARK_NOTIFICATION_AS_READ() { return BASE_LINK + QStringLiteral("/mark-notification-as-read"); }
    static QString REFRESH_STATUS() { return BASE_LINK + QStringLiteral("/refresh-status"); }
    static QString TERMINATE_EXACT_SESSION() { return BASE_LINK + QStringLiteral("/terminate-exact-session"); }
    static QString TERMINATE_OTHER_SESSION() { return BASE_LINK + QStringLiteral("/terminate-other-session"); }
    static QString UPDATE_TRAFFIC_USAGE() { return BASE_LINK + QStringLiteral("/update-traffic-usage"); }
};

} // namespace velmorant
