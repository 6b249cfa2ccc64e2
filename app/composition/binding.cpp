/*
 * Registers five controllers in the dependency container, each built by its factory at first
 * look-up. All of them share one AppService, whose static HTTP client is replaced once `buildHttp`
 * finishes. Controllers that announce things are handed to `present` as they are built. The
 * command notifier's signals are then connected to the controllers, and a dynamic property on the
 * notifier keeps a repeated call from connecting them twice.
 */
#include "composition/binding.h"

#include "composition/present.h"
#include "core/config/http_config.h"
#include "core/dependency_container.h"
#include "core/utils/cmd/process_records.h"
#include "core/utils/user_notices.h"
#include "core/utils/detached_task.h"
#include "data/datastores/app_service.h"
#include "data/repository/app_respository.h"
#include "data/repository/notification_repository.h"
#include "logic/log_controller.h"
#include "logic/main_controller.h"
#include "logic/notification_controller.h"
#include "logic/settings_controller.h"
#include "logic/traffic_sender.h"

namespace velmorant {

QCoro::Task<void> AppBinding::initControllers(Session *session, ProcessRecords *records)
{
    auto service = std::make_shared<AppService>();
    // The coroutine waits here, so no factory is registered until the new client is in place.
    AppService::httpClient = co_await buildHttp(session);

    // The factories keep the shared service and the raw session and records pointers, so those
    // objects must outlive every controller made from them.
    DependencyContainer::lazyPut<TrafficSender>([service, session, records] {
        return std::make_unique<TrafficSender>(AppRepository(service, *session), *records);
    });
    DependencyContainer::lazyPut<MainController>([service, session, records] {
        auto controller = std::make_unique<MainController>(AppRepository(service, *session), *records);
        present(*controller);
        // `onInit` runs detached, so the first look-up returns before it finishes, and its
        // failures are only logged.
        startDetached(logStartup(), controller->onInit(), QStringLiteral("main controller start"));
        return controller;
    });
    DependencyContainer::lazyPut<NotificationController>([service] {
        auto controller = std::make_unique<NotificationController>(NotificationRepository(service));
        present(*controller);
        return controller;
    });
    DependencyContainer::lazyPut<LogController>([] {
        auto controller = std::make_unique<LogController>();
        controller->onInit();
        return controller;
    });
    DependencyContainer::lazyPut<SettingsController>([] {
        auto controller = std::make_unique<SettingsController>();
        present(*controller);
        return controller;
    });

    // The command layer below reaches these controllers only through its
    // signals, followed once however often the controllers are bound.
    CommandNotifier *notifier = &records->notifier;
    // A second call still registers the factories again, but returns here before connecting, so
    // each emission reaches the controllers once.
    static const char *const followed = "velmorantFollowedByControllers";
    if (notifier->property(followed).toBool())
        co_return;
    notifier->setProperty(followed, true);
    // The look-up happens at each emission. A line that comes while no LogController is registered
    // is dropped, and `find` builds the controller if it has not been built yet.
    QObject::connect(notifier, &CommandNotifier::engineOutput, [](const QString &line) {
        if (DependencyContainer::isRegistered<LogController>())
            DependencyContainer::find<LogController>().emitVal(line);
    });
    QObject::connect(notifier, &CommandNotifier::trafficStart, [] {
        if (DependencyContainer::isRegistered<TrafficSender>())
            DependencyContainer::find<TrafficSender>().start();
    });
    // A start refused before anything ran says why (an engine that failed its
    // check, an account sudo does not serve).
    QObject::connect(notifier, &CommandNotifier::startRefused,
                     [](const QString &message) { UserNotices::showError(message); });
    // This mirrors the start: with no TrafficSender registered, the stop is ignored.
    QObject::connect(notifier, &CommandNotifier::trafficStop, [] {
        if (DependencyContainer::isRegistered<TrafficSender>())
            DependencyContainer::find<TrafficSender>().stop();
    });
}

} // namespace velmorant
