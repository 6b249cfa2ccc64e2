/*
 * Builds the tray icon's menu and carries out its entries by key. initSystemTray gets the tray
 * service through the attached platform and sets the tool-tip, the icon and the menu from
 * trayMenuItems. It stores that list in the static trayMenu and passes runTrayAction as the
 * callback. The clear-cache entry goes through askThenClear, which waits for the
 * passwordStepFinished flag and a confirmation question before clearEverything ends the session.
 * The show and hide entries use the window control service, and exit goes to ProgramExit.
 */
#include "logic/tray_menu.h"

#include "core/dependency_container.h"
#include "core/localization/localization.h"
#include "core/plugin_port/platform.h"
#include "core/utils/asset_bundle.h"
#include "core/utils/detached_task.h"
#include "data/datastores/app_service.h"
#include "data/datastores/local/shared_store.h"
#include "data/datastores/local/singletons.h"
#include "logic/main_controller.h"
#include "logic/notification_controller.h"
#include "logic/settings_controller.h"
#include "logic/program_exit.h"

namespace velmorant {

namespace {

template <class Service>
std::shared_ptr<Service> platformService()
{
    // Null when no platform is attached, so every caller checks the pointer; the tray setup and
    // the window actions then do nothing.
    return Platform::isAttached() ? Platform::messenger()->service<Service>() : nullptr;
}

// The tray speaks through the main controller, whose account the clearing ends.
Announcer *announcer()
{
    // Null when no main controller is registered; askThenClear then asks nothing, and
    // clearEverything opens no route.
    return DependencyContainer::isRegistered<MainController>() ? &DependencyContainer::find<MainController>() : nullptr;
}

void clearEverything()
{
    // Pending account calls are cancelled before the stop and the cache clear are started.
    AppService::cancelRunningCalls();
    if (DependencyContainer::isRegistered<MainController>()) {
        MainController &controller = DependencyContainer::find<MainController>();
        // Only a loading or successful connection is stopped; any other status leaves the
        // connection as it is.
        if (controller.vpnStatus() == ReqStatus::LOADING || controller.vpnStatus() == ReqStatus::SUCCESS) {
            // Forced: a connection still starting is stopped too, and nothing starts.
            ToggleVpnOptions stop;
            stop.forceStop = true;
            startDetached(logUi(), controller.toggleVpn(stop), QStringLiteral("stop before clearing"));
        }
    }
    // Like the stop, the cache clear runs detached, so clearEverything returns before either
    // finishes, and nothing here orders their completion.
    startDetached(logUi(), SharedStore::clearCache(false), QStringLiteral("clear cache"));
    if (DependencyContainer::isRegistered<NotificationController>())
        DependencyContainer::find<NotificationController>().clear();
    SettingsController::changeAppTheme(AppColors::defaults());
    // Replacing the stack closes the top dialog or sheet as well.
    if (Announcer *speaker = announcer())
        Q_EMIT speaker->open(QStringLiteral("/SIGN_IN_ROUTE"), Opening::replaceAll);
}

void askThenClear()
{
    // Before the password step has finished, the entry does nothing and shows nothing.
    if (!passwordStepFinished())
        return;
    Announcer *speaker = announcer();
    if (!speaker)
        return;
    // The submit action is clearEverything itself, so nothing is cleared unless the user submits.
    const Question question{Question::Form::systemAlert, Localization::tr(QStringLiteral("clearCacheDes")),
                            Localization::tr(QStringLiteral("submit")), clearEverything};
    Q_EMIT speaker->ask(question);
}

} // namespace

bool &passwordStepFinished()
{
    // A function-local static, returned by reference so that callers can set the flag for the rest
    // of the run.
    static bool finished = false;
    return finished;
}

void runTrayAction(const QString &key)
{
    // The keys are those of trayMenuItems; an unknown key reaches the window branch, matches
    // neither "show" nor "hide" and does nothing.
    if (key == QLatin1String("clearCache")) {
        askThenClear();
    } else if (key == QLatin1String("exit")) {
        ProgramExit::end(0); // never throws; not one of the running tasks it waits for
    } else if (const auto window = platformService<embedder::WindowControlService>()) {
        if (key == QLatin1String("show")) {
            window->show();
            window->focus();
        } else if (key == QLatin1String("hide")) {
            window->hide();
        }
    }
}

QList<embedder::TrayMenuItem> &trayMenu()
{
    static QList<embedder::TrayMenuItem> installed;
    return installed;
}

QList<embedder::TrayMenuItem> trayMenuItems()
{
    QList<embedder::TrayMenuItem> items;
    // A separator goes only between entries, so four keys give seven items: key, separator, key,
    // separator, key, separator, key.
    for (const char *key : {"clearCache", "show", "hide", "exit"}) {
        if (!items.isEmpty())
            items << embedder::TrayMenuItem{QString(), QString(), true};
        const QString name = QString::fromLatin1(key);
        // The key also serves as the translation key of its label.
        items << embedder::TrayMenuItem{name, Localization::tr(name), false};
    }
    return items;
}

void initSystemTray(bool recreate)
{
    const auto tray = platformService<embedder::TrayService>();
    if (!tray)
        return;
    if (recreate)
        tray->destroy();
    tray->setToolTip(appName());
    tray->setIcon(AssetBundle::path(QStringLiteral("assets/images/app_icon.ico")));
    // The list is stored before it is handed to the tray, so the installed menu stays reachable
    // through trayMenu.
    trayMenu() = trayMenuItems();
    tray->setContextMenu(trayMenu(), runTrayAction);
    // Only a recreation brings the window forward; the first install leaves it as it is.
    if (!recreate)
        return;
    if (const auto window = platformService<embedder::WindowControlService>()) {
        window->show();
        window->focus();
    }
}

} // namespace velmorant
