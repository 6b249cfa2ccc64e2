/*
 * Lists the app's named routes; each pairs a factory for its screen with a flag that is true
 * exactly for the routes whose factory returns the shared instance. findRoute looks a name up by
 * exact, case-sensitive comparison.
 */
#include "core/constant/routes.h"

#include "core/dependency_container.h"
#include "logic/main_controller.h"
#include "ui/screens/placeholder_screens.h"

#include <QPointer>

namespace velmorant {

namespace {

// One instance for the life of the program, remade only if something deleted it.
template <class Screen>
QWidget *sharedScreen()
{
    // QPointer turns null once the widget is deleted, so the next call builds a new one.
    static QPointer<Screen> instance;
    if (!instance)
        instance = new Screen();
    // Callers of a shared route get the same widget each time, not a fresh one.
    return instance;
}

} // namespace

AppRoutes getAppRoutes()
{
    // The flag is true for exactly the seven sharedScreen routes; the rest create a new widget on
    // every call.
    return {
        {QStringLiteral("/"), [] { return sharedScreen<SplashScreen>(); }, true},
        {QStringLiteral("/LOG"), [] { return static_cast<QWidget *>(new LogPage(new QScrollArea())); }, false},
        {QStringLiteral("/SIGN_IN_ROUTE"), [] { return static_cast<QWidget *>(new SignInScreen()); }, false},
        {QStringLiteral("/SIGN_IN_ROUTE_QR"), [] { return static_cast<QWidget *>(new QrcodeScreen()); }, false},
        {QStringLiteral("/SCANNER_SCREEN_ROUTE"), [] { return static_cast<QWidget *>(new ScannerScreen()); }, false},
        {QStringLiteral("/CHANGE_PASSWORD_ROUTE"), [] { return sharedScreen<ChangePasswordScreen>(); }, true},
        {QStringLiteral("/HOME_ROUTE"), [] { return static_cast<QWidget *>(new HomeScreen()); }, false},
        {QStringLiteral("/NODE_SELECTION_ROUTE"), [] { return sharedScreen<ServerScreen>(); }, true},
        {QStringLiteral("/PLAN_ROUTE"), [] { return static_cast<QWidget *>(new PlanScreen()); }, false},
        {QStringLiteral("/PROTOCOL_ROUTE"), [] { return sharedScreen<ProtocolScreen>(); }, true},
        {QStringLiteral("/SETTINGS_ROUTE"), [] { return sharedScreen<SettingsScreen>(); }, true},
        {QStringLiteral("/UPDATE_ROUTE"), [] { return static_cast<QWidget *>(new UpdateScreen()); }, false},
        {QStringLiteral("/RESTRICT_DEVICES_SCREEN"),
         [] {
             // Its screen reads the main controller: make sure it exists first.
             DependencyContainer::find<MainController>();
             // Built anew on each navigation, after the lookup above has run.
             return static_cast<QWidget *>(new RestrictActiveDevicesScreen());
         },
         false},
        {QStringLiteral("/DEVICES_SCREEN"), [] { return static_cast<QWidget *>(new DevicesScreen()); }, false},
        {QStringLiteral("/DNS_SCREEN_ROUTE"), [] { return static_cast<QWidget *>(new DnsScreen()); }, false},
        {QStringLiteral("/KILL_SWITCH_ROUTE"), [] { return sharedScreen<KillSwitchAndroidScreen>(); }, true},
        {QStringLiteral("/NOTIFICATIONS_ROUTE"), [] { return static_cast<QWidget *>(new NotificationScreen()); }, false},
        {QStringLiteral("/MESSAGES_DETAIL_ROUTE"), [] { return static_cast<QWidget *>(new MessageDetailScreen()); }, false},
        {QStringLiteral("/FAST_CONNECT_ROUTE"), [] { return static_cast<QWidget *>(new FastConnectScreen()); }, false},
        {QStringLiteral("/FAST_CONNECT2_ROUTE"), [] { return static_cast<QWidget *>(new FastConnectScreen2()); }, false},
        {QStringLiteral("/ABOUT_ROUTE"), [] { return sharedScreen<AboutScreen>(); }, true},
        {QStringLiteral("/PER_APP_RPOXY_ROUTE"), [] { return static_cast<QWidget *>(new PerAppProxyScreen()); }, false},
        {QStringLiteral("/DOMAIN_RULE_SET_ROUTE"), [] { return static_cast<QWidget *>(new DomainRuleSetScreen(new QScrollArea())); }, false},
    };
}

// Returns the first route whose name matches exactly, spelling included, or nullptr. The pointer
// is valid only while the routes vector is alive and unchanged.
const AppRoute *findRoute(const AppRoutes &routes, const QString &name)
{
    for (const AppRoute &route : routes)
        if (route.name == name)
            return &route;
    return nullptr;
}

} // namespace velmorant
