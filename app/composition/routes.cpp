/*
 * Builds the app's table of named routes and looks a route up by name. Each route pairs an exact
 * path with a factory lambda that allocates a new screen widget every time it is called. The
 * factories get controllers from DependencyContainer: most use `find`, so that controller must be
 * registered before the route opens, while `registered()` gives null when the controller is
 * absent. The start screen "/" holds pointers to the session and notifier, so both must outlive
 * every call to that factory. `findRoute` returns a pointer into the vector, which stays valid
 * only while that table lives unchanged.
 */
#include "composition/routes.h"

#include "core/dependency_container.h"
#include "data/datastores/local/session.h"
#include "logic/log_controller.h"
#include "logic/main_controller.h"
#include "logic/notification_controller.h"
#include "logic/settings_controller.h"
#include "ui/screens/about/about_screen.h"
#include "ui/screens/account/change_password_screen.h"
#include "ui/screens/devices/devices_screen.h"
#include "ui/screens/fast_connect/fast_connect_screen.h"
#include "ui/screens/home/home_screen.h"
#include "ui/screens/log/log_page.h"
#include "ui/screens/notification/notification_screen.h"
#include "ui/screens/placeholder_screens.h"
#include "ui/screens/plan/plan_screen.h"
#include "ui/screens/protocol/protocol_screen.h"
#include "ui/screens/servers/server_screen.h"
#include "ui/screens/settings/dns_screen.h"
#include "ui/screens/settings/domain_rule_set_screen.h"
#include "ui/screens/settings/kill_switch_screen.h"
#include "ui/screens/settings/settings_screen.h"
#include "ui/screens/sign_in/qrcode_screen.h"
#include "ui/screens/sign_in/scanner_screen.h"
#include "ui/screens/sign_in/sign_in_screen.h"
#include "ui/screens/splash/splash_screen.h"
#include "ui/screens/update/update_screen.h"

namespace velmorant {

namespace {

// A screen's controller, when one is registered (screens are built in tests without them).
template <class Controller>
Controller *registered()
{
    // Checking `isRegistered` first means `find` is never called for an absent controller. Screens
    // given this pointer must therefore cope with null.
    return DependencyContainer::isRegistered<Controller>() ? &DependencyContainer::find<Controller>() : nullptr;
}

} // namespace

AppRoutes getAppRoutes(Session &session, const CommandNotifier &notifier)
{
    return {
        {QStringLiteral("/"),
         [password = &session, engines = &notifier] {
             // The lambda holds the addresses of `session` and `notifier`, not copies of them.
             // Each build dereferences them at call time, so either object dying before the route
             // opens leaves dangling pointers.
             return static_cast<QWidget *>(new SplashScreen(*password, *engines));
         }},
        {QStringLiteral("/LOG"),
         [] { return static_cast<QWidget *>(new LogPage(DependencyContainer::find<LogController>())); }},
        {QStringLiteral("/SIGN_IN_ROUTE"), [] { return static_cast<QWidget *>(new SignInScreen()); }},
        {QStringLiteral("/SIGN_IN_ROUTE_QR"), [] { return static_cast<QWidget *>(new QrcodeScreen()); }},
        {QStringLiteral("/SCANNER_SCREEN_ROUTE"), [] { return static_cast<QWidget *>(new ScannerScreen()); }},
        {QStringLiteral("/CHANGE_PASSWORD_ROUTE"),
         [] { return static_cast<QWidget *>(new ChangePasswordScreen(DependencyContainer::find<MainController>())); }},
        {QStringLiteral("/HOME_ROUTE"), [] { return static_cast<QWidget *>(new HomeScreen()); }},
        {QStringLiteral("/NODE_SELECTION_ROUTE"), [] { return static_cast<QWidget *>(new ServerScreen()); }},
        {QStringLiteral("/PLAN_ROUTE"),
         [] { return static_cast<QWidget *>(new PlanScreen(DependencyContainer::find<MainController>())); }},
        {QStringLiteral("/PROTOCOL_ROUTE"), [] { return static_cast<QWidget *>(new ProtocolScreen()); }},
        {QStringLiteral("/SETTINGS_ROUTE"),
         [] {
             // Both controllers come through `registered()`, so this screen can be built with
             // either one, or both, missing.
             return static_cast<QWidget *>(
                 new SettingsScreen(registered<MainController>(), registered<SettingsController>()));
         }},
        {QStringLiteral("/UPDATE_ROUTE"),
         [] { return static_cast<QWidget *>(new UpdateScreen(DependencyContainer::find<MainController>())); }},
        {QStringLiteral("/RESTRICT_DEVICES_SCREEN"),
         [] {
             // Like most factories here, this uses `find` directly, so opening the route needs
             // MainController to be registered.
             return static_cast<QWidget *>(new RestrictActiveDevicesScreen(DependencyContainer::find<MainController>()));
         }},
        {QStringLiteral("/DEVICES_SCREEN"),
         [] { return static_cast<QWidget *>(new DevicesScreen(DependencyContainer::find<MainController>())); }},
        {QStringLiteral("/DNS_SCREEN_ROUTE"),
         [] {
             // Takes the same pair of possibly-null controllers as the settings screen.
             return static_cast<QWidget *>(new DnsScreen(registered<MainController>(), registered<SettingsController>()));
         }},
        {QStringLiteral("/KILL_SWITCH_ROUTE"), [] { return static_cast<QWidget *>(new KillSwitchAndroidScreen()); }},
        {QStringLiteral("/NOTIFICATIONS_ROUTE"),
         [] {
             return static_cast<QWidget *>(new NotificationScreen(DependencyContainer::find<NotificationController>()));
         }},
        {QStringLiteral("/MESSAGES_DETAIL_ROUTE"),
         [] {
             return static_cast<QWidget *>(new MessageDetailScreen(DependencyContainer::find<NotificationController>()));
         }},
        {QStringLiteral("/FAST_CONNECT_ROUTE"), [] { return static_cast<QWidget *>(new FastConnectScreen()); }},
        {QStringLiteral("/FAST_CONNECT2_ROUTE"), [] { return static_cast<QWidget *>(new FastConnectScreen2()); }},
        {QStringLiteral("/ABOUT_ROUTE"), [] { return static_cast<QWidget *>(new AboutScreen()); }},
        {QStringLiteral("/PER_APP_RPOXY_ROUTE"),
         [] { return static_cast<QWidget *>(new PerAppProxyScreen(registered<SettingsController>())); }},
        {QStringLiteral("/DOMAIN_RULE_SET_ROUTE"),
         [] {
             // Every build allocates its own QScrollArea and passes it in with the controller, so
             // two openings never share one.
             return static_cast<QWidget *>(new DomainRuleSetScreen(registered<SettingsController>(), new QScrollArea()));
         }},
    };
}

// A linear scan in table order that compares names exactly. With duplicate names the first entry
// wins, and no match gives null.
const AppRoute *findRoute(const AppRoutes &routes, const QString &name)
{
    for (const AppRoute &route : routes)
        if (route.name == name)
            return &route;
    // The returned pointer points into `routes`. The caller must not keep it past that vector's
    // lifetime or past a change to it.
    return nullptr;
}

} // namespace velmorant
