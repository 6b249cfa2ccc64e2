// For app tests that need the root view: the settings store, the translation
// tables and the shell built into a shown view, as the start-up leaves them.
// Over another store fixture (the engine stand-ins) as well.
#pragma once

#include "composition/app.h"
#include "core/localization/localization.h"
#include "core/navigation/navigator.h"
#include "logic/main_controller.h"
#include "logic/notification_controller.h"
#include "logic/tray_menu.h"
#include "ui/screens/splash/splash_screen.h"

#include "support/presented.h"
#include "support/settings_store_fixture.h"
#include "support/spin.h"
#include "support/virtual_clock.h"

#include <QWidget>

#include <memory>

namespace velmorant::testing {

template <class Base>
class RootViewOver : public Base {
protected:
    void SetUp() override
    {
        Base::SetUp();
        // Nothing listens there: the root view's remote host fetch fails at once.
        qputenv("VELMORANT_REMOTE_HOST_URL", "https://127.0.0.1:9/api-host.txt");
        if (!LocalStorageProvider::prefs)
            this->open();
        runTask(Localization::ensureInitialized());
        // The screens find their controllers as after start-up; a test may
        // register its own before the first look-up.
        if (!DependencyContainer::isRegistered<MainController>())
            DependencyContainer::lazyPut<MainController>([this] {
                return presented<MainController>(AppRepository(std::make_shared<AppService>(), this->session),
                                                 this->records);
            });
        if (!DependencyContainer::isRegistered<NotificationController>())
            // On a clock of its own that no test moves: a poll on the real clock
            // fires in a test slowed past its period and leaves a channel call
            // waiting when the program ends.
            DependencyContainer::lazyPut<NotificationController>([this] {
                return presented<NotificationController>(
                    NotificationRepository(std::make_shared<AppService>()),
                    NotificationTimings{std::chrono::seconds(5), std::chrono::seconds(5), &notesClock});
            });
        Navigator::instance().reset();
        // The start screen enters only when a test moves this clock.
        SplashScreen::setClock(&splashClock);
        view = std::make_unique<QWidget>();
        view->resize(400, 760);
        view->show();
        Platform::attach(&this->messenger, view.get());
        runRootView(view.get(), this->session, this->records.notifier);
    }
    void TearDown() override
    {
        view.reset();
        Navigator::instance().reset();
        SplashScreen::disarmWatchdog();
        SplashScreen::setClock(nullptr);
        passwordStepFinished() = false;
        qunsetenv("VELMORANT_REMOTE_HOST_URL");
        Base::TearDown();
    }

    VirtualClock splashClock;
    VirtualClock notesClock; // outlives the controllers: the container is reset in TearDown
    std::unique_ptr<QWidget> view;
};

// The same, once the root view is on screen (a hidden layer takes no clicks)
// and the start's remote host fetch has settled.
template <class Base>
class ShownRootViewOver : public RootViewOver<Base> {
protected:
    void SetUp() override
    {
        RootViewOver<Base>::SetUp();
        ASSERT_TRUE(spinUntil([] { return AppState::globalContext()->isVisible(); }));
        // The remote host fetch runs after the first frame and stores its (empty)
        // answer: settled here, it cannot show up in a test's store comparisons.
        ASSERT_TRUE(spinUntil([this] { return this->prefs->getString(QStringLiteral("remoteBaseUrl")).has_value(); }));
    }
};

class RootViewTest : public RootViewOver<SettingsStoreTest> {};
class ShownRootViewTest : public ShownRootViewOver<SettingsStoreTest> {};

} // namespace velmorant::testing
