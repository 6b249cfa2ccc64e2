// The lower layers reach the controllers and the UI kit only through the
// signals they emit, the one provider of each question they ask, and hooks.
// They are wired here, when the library is loaded, so that every way a
// controller gets registered (the binding's, a test's own) is served alike.

#include "core/config/http_config.h"
#include "core/dependency_container.h"
#include "core/localization/localization.h"
#include "core/plugin_port/v2ray/v2_config_injector.h"
#include "core/theme/app_fonts.h"
#include "core/utils/desktop_utils.h"
#include "core/utils/detached_task.h"
#include "core/utils/user_notices.h"
#include "core/widgets/cached_network_svg_image.h"
#include "data/datastores/app_service.h"
#include "data/datastores/local/shared_store.h"
#include "logic/log_controller.h"
#include "logic/main_controller.h"
#include "ui/widgets/app_bottom_sheets.h"
#include "ui/widgets/app_dialogs.h"
#include "ui/widgets/app_snack_bar.h"
#include "ui/widgets/toast_layer.h"

#include <utility>

namespace velmorant {

namespace {

// Links store and account-service events to MainController and LogController. Most handlers check
// the registration or catch the look-up's exception, because these events can come before the
// binding registers the controllers or after they are gone.
void wireStoreAndAccountCalls()
{
    QObject::connect(sharedStoreNotifier(), &SharedStoreNotifier::cacheCleared, [] {
        // Often started without anyone waiting: a missing controller must not escape.
        try {
            // The look-up throws when no MainController is registered, so the catch is what keeps
            // a missing controller out of the emitter.
            DependencyContainer::find<MainController>().cleanControllerVars();
        } catch (const std::exception &error) {
            appPrint(logSettings(), QStringLiteral("clearCache: ") + QString::fromUtf8(error.what()));
        }
    });
    // Queued: the notice of the start is told before the root view, and its
    // toasts, are up.
    QObject::connect(
        sharedStoreNotifier(), &SharedStoreNotifier::settingsUnread, sharedStoreNotifier(),
        [](bool partly) {
            UserNotices::showError(
                Localization::tr(partly ? QStringLiteral("settingsDamaged") : QStringLiteral("settingsUnreadable")));
        },
        Qt::QueuedConnection);
    QObject::connect(
        sharedStoreNotifier(), &SharedStoreNotifier::settingsNotSaved, sharedStoreNotifier(),
        [] { UserNotices::showError(Localization::tr(QStringLiteral("settingsNotSaved"))); }, Qt::QueuedConnection);
    // Returns false while no MainController is registered, and true once the rejected token is
    // handed to it.
    setRejectedTokenHandler([] {
        if (!DependencyContainer::isRegistered<MainController>())
            return false;
        DependencyContainer::find<MainController>().handleRejectedToken();
        return true;
    });
    // The write to the log file runs detached. A failure line that comes with no LogController
    // registered is dropped.
    QObject::connect(appServiceNotifier(), &AppServiceNotifier::failureLine, [](const QString &text) {
        if (DependencyContainer::isRegistered<LogController>())
            startDetached(logUi(), DependencyContainer::find<LogController>().writeToLogFile(text),
                          QStringLiteral("log file"));
    });
    // No registration check here: the look-up and the handler run inside the try, and any
    // `std::exception` from either is logged as the same fixed line.
    QObject::connect(appServiceNotifier(), &AppServiceNotifier::deviceLimit, [](const OverflowDevices &overflow) {
        try {
            DependencyContainer::find<MainController>().goForceToRestrictDevice(overflow);
        } catch (const std::exception &) {
            appPrint(logAccount(), QStringLiteral("device limit: the reply could not be read"));
        }
    });
}

// The readers look up the current dashboard at each call, not when they are installed, so they
// always see the dashboard current at that moment. With no dashboard, each gives `std::nullopt`.
void wireDashboardReaders()
{
    DashboardGlobalsProvider globals;
    globals.v2ray = [] {
        const Data *data = currentDashboard();
        return data ? data->globalV2rayServiceConfig : std::nullopt;
    };
    globals.singBox = [] {
        const Data *data = currentDashboard();
        return data ? data->globalSingboxServiceConfig : std::nullopt;
    };
    setDashboardGlobalsProvider(std::move(globals));
    setRenewLinkProvider(dashboardRenewLink);
    // Each emission starts its own detached pre-caching task, so a path that is read twice is
    // fetched twice.
    QObject::connect(serverListNotifier(), &ServerListNotifier::iconPathRead, [](const QString &iconPath) {
        startDetached(logUi(), CachedNetworkSVGImage::preCache(iconPath), QStringLiteral("server icon"));
    });
}

// The lower layers show notices only through UserNotices. These hooks are where those calls become
// snack bars, toasts, dialogs and bottom sheets.
void wireUserNotices()
{
    userNoticeHooks().showError = [](const std::optional<QString> &message, const QString &topic) {
        AppSnackBar::showError(message, topic);
    };
    userNoticeHooks().withdraw = [](const QString &topic) { ToastLayer::withdraw(topic); };
    userNoticeHooks().showSuccess = [](const QString &message) { AppSnackBar::showSuccess(message); };
    userNoticeHooks().showLoading = [] { AppSnackBar::showLoading(); };
    userNoticeHooks().dismissLoading = [] { AppSnackBar::dismissLoading(); };
    // The confirmation dialog always uses the `s15` font.
    userNoticeHooks().confirm = [](const QString &message, const QString &confirmText, std::function<void()> onConfirm) {
        AppDialogs::showConfirmationDialog(message, confirmText, std::move(onConfirm), AppFonts::s15());
    };
    userNoticeHooks().closeQuestion = [] { AppDialogs::closeDialog(); };
    userNoticeHooks().offerRetry = [](std::function<void()> retry) {
        AppBottomSheets::showRetryBottomSheet(std::move(retry));
    };
}

// This initializer runs once at namespace scope when the library is loaded, before either exported
// entry is called. The flag exists only to force that call.
[[maybe_unused]] const bool wired = [] {
    wireStoreAndAccountCalls();
    wireDashboardReaders();
    wireUserNotices();
    return true;
}();

} // namespace

} // namespace velmorant
