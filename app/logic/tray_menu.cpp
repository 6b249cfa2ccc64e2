#include "logic/tray_menu.h"

#include "core/localization/localization.h"
#include "core/plugin_port/platform.h"
#include "core/utils/asset_bundle.h"
#include "data/datastores/local/singletons.h"

namespace velmorant {

namespace {

std::shared_ptr<embedder::WindowControlService> windowService()
{
    return Platform::isAttached() ? Platform::messenger()->service<embedder::WindowControlService>() : nullptr;
}

void onMenuItem(const QString &key)
{
    const auto window = windowService();
    if (!window)
        return;
    if (key == QLatin1String("show")) {
        window->show();
        window->focus();
    } else if (key == QLatin1String("hide")) {
        window->hide();
    }
}

} // namespace

QList<embedder::TrayMenuItem> trayMenuItems()
{
    QList<embedder::TrayMenuItem> items;
    for (const char *key : {"clearCache", "show", "hide", "exit"}) {
        if (!items.isEmpty())
            items << embedder::TrayMenuItem{QString(), QString(), true};
        const QString name = QString::fromLatin1(key);
        items << embedder::TrayMenuItem{name, Localization::tr(name), false};
    }
    return items;
}

void initSystemTray(bool recreate)
{
    const auto tray = Platform::isAttached() ? Platform::messenger()->service<embedder::TrayService>() : nullptr;
    if (!tray)
        return;
    if (recreate)
        tray->destroy();
    tray->setToolTip(appName());
    tray->setIcon(AssetBundle::path(QStringLiteral("assets/images/app_icon.ico")));
    tray->setContextMenu(trayMenuItems(), onMenuItem);
    if (!recreate)
        return;
    if (const auto window = windowService()) {
        window->show();
        window->focus();
    }
}

} // namespace velmorant
