/*
 * Keeps a single table that pairs each platform service's registration key with its registerWith
 * function, and both public functions walk it front to back. platformPluginKeys copies the keys
 * out, while registerPlatformPlugins asks the registry for one registrar per key and hands it to
 * that service's function. Because both read the same table, the returned keys always follow the
 * registration order.
 */
#include "register_platform_plugins.h"

#include "services/alert_dialog_plugin.h"
#include "services/animation_runtime_plugin.h"
#include "services/connectivity_plugin.h"
#include "services/crash_reporting_plugin.h"
#include "services/database_plugin.h"
#include "services/device_info_plugin.h"
#include "services/directories_plugin.h"
#include "services/local_notifications_plugin.h"
#include "services/package_info_plugin.h"
#include "services/preferences_plugin.h"
#include "services/screen_info_plugin.h"
#include "services/tray_plugin.h"
#include "services/url_launcher_plugin.h"
#include "services/window_control_plugin.h"

#include <array>

namespace velmorant::host {

namespace {

using RegisterFunction = void (*)(const std::shared_ptr<embedder::PluginRegistrar> &);

// One row of the table: the key given to the registry and the function that publishes the service
// through the registrar for that key.
struct PluginEntry {
    const char *key;
    RegisterFunction registerWith;
};

// A function-local static, so the table is built once, on the first call, and the same array comes
// back on every later call.
const std::array<PluginEntry, 14> &pluginTable()
{
    static const std::array<PluginEntry, 14> table{{
        {"ConnectivityPlugin", &ConnectivityPlugin::registerWith},
        {"DeviceInfoPlugin", &DeviceInfoPlugin::registerWith},
        {"LocalNotificationsPlugin", &LocalNotificationsPlugin::registerWith},
        {"AlertDialogPlugin", &AlertDialogPlugin::registerWith},
        {"PackageInfoPlugin", &PackageInfoPlugin::registerWith},
        {"DirectoriesPlugin", &DirectoriesPlugin::registerWith},
        {"AnimationRuntimePlugin", &AnimationRuntimePlugin::registerWith},
        {"ScreenInfoPlugin", &ScreenInfoPlugin::registerWith},
        {"CrashReportingPlugin", &CrashReportingPlugin::registerWith},
        {"PreferencesPlugin", &PreferencesPlugin::registerWith},
        {"DatabasePlugin", &DatabasePlugin::registerWith},
        {"TrayPlugin", &TrayPlugin::registerWith},
        {"UrlLauncherPlugin", &UrlLauncherPlugin::registerWith},
        {"WindowControlPlugin", &WindowControlPlugin::registerWith},
    }};
    return table;
}

} // namespace

QStringList platformPluginKeys()
{
    QStringList keys;
    for (const auto &entry : pluginTable())
        keys << QString::fromLatin1(entry.key);
    return keys;
}

void registerPlatformPlugins(embedder::PluginRegistry *registry)
{
    for (const auto &entry : pluginTable()) {
        // The registrar is dropped as soon as the service has taken what it needs.
        auto registrar = registry->registrarForPlugin(QString::fromLatin1(entry.key));
        // Each service's function decides what to publish; one of them publishes nothing and only
        // keeps its place in the order.
        entry.registerWith(registrar);
    }
}

} // namespace velmorant::host
