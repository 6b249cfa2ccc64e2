// The start-up sequence and the root view, run against in-memory platform
// services, a throw-away home folder and the stand-in tools.
#include "composition/app.h"

#include "core/dependency_container.h"
#include "core/localization/localization.h"
#include "core/navigation/navigator.h"
#include "core/theme/app_colorss.h"
#include "core/theme/app_fonts.h"
#include "core/theme/dark_theme.h"
#include "core/theme/screen_util.h"
#include "core/utils/asset_bundle.h"
#include "core/utils/common_util.h"
#include "core/utils/desktop_utils.h"
#include "core/utils/file_stamp.h"
#include "data/datastores/app_service.h"
#include "data/datastores/local/shared_store.h"
#include "data/datastores/local/singletons.h"
#include "logic/log_controller.h"
#include "logic/main_controller.h"
#include "logic/notification_controller.h"
#include "logic/settings_controller.h"
#include "logic/traffic_sender.h"
#include "ui/screens/app_screen.h"
#include "ui/screens/devices/devices_screen.h"
#include "ui/screens/home/home_screen.h"
#include "ui/screens/log/log_page.h"
#include "ui/screens/placeholder_screens.h"
#include "ui/screens/settings/settings_screen.h"
#include "ui/screens/splash/splash_screen.h"
#include "ui/widgets/overlay_support.h"
#include "ui/widgets/toast_layer.h"

#include "support/child_processes.h"
#include "support/presented.h"
#include "support/root_view_fixture.h"
#include "support/settings_store_fixture.h"
#include "support/settle.h"
#include "support/spin.h"
#include "support/standin_tools.h"
#include "support/virtual_clock.h"

#include <QDir>
#include <QFontInfo>
#include <QImage>
#include <QLabel>

using namespace velmorant;
using velmorant::testing::nothingHappens;
using velmorant::testing::presented;
using velmorant::testing::runTask;
using velmorant::testing::settleUntil;
using velmorant::testing::spinUntil;

namespace {

// The expected route names, in the order getAppRoutes lists them; tests below index the table by
// position, so index 1 is "/LOG".
const QStringList kRouteNames = {
    "/",
    "/LOG",
    "/SIGN_IN_ROUTE",
    "/SIGN_IN_ROUTE_QR",
    "/SCANNER_SCREEN_ROUTE",
    "/CHANGE_PASSWORD_ROUTE",
    "/HOME_ROUTE",
    "/NODE_SELECTION_ROUTE",
    "/PLAN_ROUTE",
    "/PROTOCOL_ROUTE",
    "/SETTINGS_ROUTE",
    "/UPDATE_ROUTE",
    "/RESTRICT_DEVICES_SCREEN",
    "/DEVICES_SCREEN",
    "/DNS_SCREEN_ROUTE",
    "/KILL_SWITCH_ROUTE",
    "/NOTIFICATIONS_ROUTE",
    "/MESSAGES_DETAIL_ROUTE",
    "/FAST_CONNECT_ROUTE",
    "/FAST_CONNECT2_ROUTE",
    "/ABOUT_ROUTE",
    "/PER_APP_RPOXY_ROUTE",
    "/DOMAIN_RULE_SET_ROUTE",
};

} // namespace

// Checks both the order of the table and that lookups match exactly: a lowercase name, a trailing
// slash, a missing leading slash, the empty name and a name spelled differently from the table's
// per-app entry all find nothing.
TEST(RouteTable, HoldsTheTwentyThreeNamesInOrderAndResolvesEachExactly)
{
    Session session;
    ProcessRecords records;
    const AppRoutes routes = getAppRoutes(session, records.notifier);
    QStringList names;
    for (const AppRoute &route : routes)
        names << route.name;
    EXPECT_EQ(names, kRouteNames);
    for (const QString &name : kRouteNames)
        EXPECT_NE(findRoute(routes, name), nullptr) << name.toStdString();
    // Each of these is close to a real name but must not match it.
    for (const char *near : {"/home_route", "/PER_APP_PROXY_ROUTE", "/LOG/", "HOME_ROUTE", ""})
        EXPECT_EQ(findRoute(routes, QString::fromLatin1(near)), nullptr) << near;
}

using RouteScreens = velmorant::testing::SettingsStoreTest;

// Two tables, and the same table called twice, must each hand out a distinct widget per build
// call, so no screen is shared between openings.
TEST_F(RouteScreens, EveryOpeningBuildsANewScreen)
{
    open(); // screens read the theme, which reads the settings
    // The controllers the screens look up are registered lazily; each factory runs only when a
    // screen first asks for it.
    DependencyContainer::lazyPut<MainController>(
        [this] { return presented<MainController>(AppRepository(std::make_shared<AppService>(), session), records); });
    DependencyContainer::lazyPut<NotificationController>(
        [] { return presented<NotificationController>(NotificationRepository(std::make_shared<AppService>())); });
    DependencyContainer::lazyPut<LogController>([] { return std::make_unique<LogController>(); });
    const AppRoutes first = getAppRoutes(session, records.notifier);
    const AppRoutes second = getAppRoutes(session, records.notifier);
    for (qsizetype i = 0; i < kRouteNames.size(); ++i) {
        const QString &name = kRouteNames.at(i);
        // Each built widget is owned by a unique_ptr, so all three of them are deleted at the end
        // of each loop turn.
        std::unique_ptr<QWidget> a(first.at(i).build());
        std::unique_ptr<QWidget> b(second.at(i).build());
        std::unique_ptr<QWidget> c(first.at(i).build());
        EXPECT_NE(a.get(), b.get()) << name.toStdString();
        EXPECT_NE(a.get(), c.get()) << name.toStdString() << ": the same table builds anew too";
    }
    // Index 1 is "/LOG", which must build a LogPage that already has its scroll controller.
    std::unique_ptr<QWidget> log(first.at(1).build());
    auto *page = qobject_cast<LogPage *>(log.get());
    ASSERT_NE(page, nullptr);
    EXPECT_NE(page->scrollController(), nullptr);
}

// Fixture for a whole start. It publishes fake window, tray, package, device and crash services on
// the messenger. It answers the window channel with screenAnswer, points HOME at a temporary
// folder, points the remote host URL at a port where the fetch fails, and makes a fresh shown view
// before each test.
class StartUpRun : public velmorant::testing::SettingsStoreTest {
protected:
    void SetUp() override
    {
        SettingsStoreTest::SetUp();
        messenger.publishService(window);
        messenger.publishService(tray);
        messenger.publishService(package);
        messenger.publishService(device);
        messenger.publishService(crash);
        // Every call on the channel, whatever its method, gets screenAnswer, so a test picks the
        // screen size by setting that field before start.
        messenger.setMethodCallHandler(
            QStringLiteral("velmorant/channeling"),
            [this](const embedder::MethodCall &, embedder::MethodResult &result) { result.success(screenAnswer); });
        // HOME is saved here and put back in TearDown; while a test runs, the engine installation
        // writes under the temporary home folder.
        m_previousHome = qgetenv("HOME");
        qputenv("HOME", home.path().toLocal8Bit());
        // Nothing listens there: the remote host fetch fails at once.
        qputenv("VELMORANT_REMOTE_HOST_URL", "https://127.0.0.1:9/api-host.txt");
        // Clears any route stack a previous test left behind.
        Navigator::instance().reset();
        // The start screen's entry waits for this clock: these tests stop at the start.
        SplashScreen::setClock(&splashClock);
        newView();
    }
    void TearDown() override
    {
        // The asset copies run on after the start; they end before the state goes.
        EXPECT_TRUE(velmorant::testing::waitForChildProcesses());
        // The view goes before the Navigator is reset; appName and isLandscapeAtStart are globals
        // that some tests change, so they are set back for the next test.
        view.reset();
        Navigator::instance().reset();
        SplashScreen::setClock(nullptr);
        appName() = QStringLiteral("Velmorant");
        isLandscapeAtStart() = false;
        qunsetenv("VELMORANT_REMOTE_HOST_URL");
        qputenv("HOME", m_previousHome);
        SettingsStoreTest::TearDown();
    }

    void newView()
    {
        view = std::make_unique<QWidget>();
        view->resize(400, 760);
        view->show();
        // Each new view has to be attached to the messenger, which is why restart goes through
        // newView as well.
        Platform::attach(&messenger, view.get());
    }

    // One start: the sequence, then the asset installation that follows its first paint.
    void start()
    {
        // The count taken before the run lets the wait below look for one more ended installation,
        // not for any installation at all.
        const int installations = endedAssetInstallations();
        runTask(runBlock(&session, &records));
        // Fails the test if the installation that follows the first paint never ends.
        ASSERT_TRUE(spinUntil([&] { return endedAssetInstallations() > installations; }));
    }

    // Another start of the program, over the same settings.
    void restart()
    {
        // Drops the view, the route stack and every registered controller, so the next run builds
        // them all again; appName goes back to the built-in name so that the run reads any stored
        // name afresh.
        view.reset();
        Navigator::instance().reset();
        DependencyContainer::reset();
        appName() = QStringLiteral("Velmorant");
        newView();
        start();
    }

    // Null until a start has put the shell inside the view.
    App *app() const { return view->findChild<App *>(); }

    // The default answer, a 900-high screen, leaves the window at the view's own 400x760.
    QString screenAnswer = QStringLiteral("1440.0,900.0");
    std::shared_ptr<velmorant::testing::FakeWindowControl> window =
        std::make_shared<velmorant::testing::FakeWindowControl>();
    std::shared_ptr<velmorant::testing::FakeTray> tray = std::make_shared<velmorant::testing::FakeTray>();
    std::shared_ptr<velmorant::testing::FakePackageInfo> package =
        std::make_shared<velmorant::testing::FakePackageInfo>();
    std::shared_ptr<velmorant::testing::FakeDeviceInfo> device = std::make_shared<velmorant::testing::FakeDeviceInfo>();
    std::shared_ptr<velmorant::testing::FakeCrashReporting> crash =
        std::make_shared<velmorant::testing::FakeCrashReporting>();
    QTemporaryDir home;
    velmorant::testing::StandinTools tools;
    velmorant::testing::VirtualClock splashClock;
    std::unique_ptr<QWidget> view;

private:
    QByteArray m_previousHome;
};

// Checks a full start: the flavor and version globals, the window setup calls, crash reporting,
// controller registration, the engine folder setting and the root widget nest with the splash
// screen on top.
TEST_F(StartUpRun, RunsEveryStepAndShowsTheStartRouteWithTheTheme)
{
    package->versionText = QStringLiteral("9.8.7");
    // The flavor is set to another value first, so the check below shows that start sets
    // API_KESTRAN itself.
    currentAppFlavor() = Flavor::API_DEV;
    ::testing::internal::CaptureStdout();
    start();
    const std::string printed = ::testing::internal::GetCapturedStdout();

    EXPECT_EQ(currentAppFlavor(), Flavor::API_KESTRAN);
    EXPECT_EQ(appVersion(), QStringLiteral("9.8.7"));
    // The version read from the package info is printed on stdout with the "MYAPP:" prefix.
    EXPECT_NE(printed.find("MYAPP:9.8.7\n"), std::string::npos) << printed;
    EXPECT_FALSE(isWindowsOlderThan10());
    // The window is set to a fixed 400x760 that can be minimized but not maximized, centred, kept
    // on the taskbar, then shown and focused, in exactly this order.
    EXPECT_EQ(window->calls, QStringList({"ensureInitialized", "setMaximizable 0", "setMinimizable 1",
                                          "setSize 400x760", "setMinimumSize 400x760", "setMaximumSize 400x760",
                                          "center", "setSkipTaskbar 0", "show", "focus"}));
    EXPECT_FALSE(isLandscapeAtStart());

    EXPECT_TRUE(crash->started);
    // Crash reporting gets a sample rate of 0.1 and the address from AppEnvironments.
    EXPECT_EQ(crash->sampleRate, 0.1);
    EXPECT_EQ(crash->address, AppEnvironments::crashReportAddress());

    EXPECT_TRUE(DependencyContainer::isRegistered<TrafficSender>());
    EXPECT_TRUE(DependencyContainer::isRegistered<MainController>());
    EXPECT_TRUE(DependencyContainer::isRegistered<NotificationController>());
    EXPECT_TRUE(DependencyContainer::isRegistered<LogController>());
    EXPECT_TRUE(DependencyContainer::isRegistered<SettingsController>());
    // One AppService behind every repository.
    EXPECT_EQ(DependencyContainer::find<MainController>().repository().service(),
              DependencyContainer::find<TrafficSender>().repository().service());
    EXPECT_EQ(DependencyContainer::find<MainController>().repository().service(),
              DependencyContainer::find<NotificationController>().repository().service());
    // find returns the same object on each call, so the container holds one MainController.
    EXPECT_EQ(&DependencyContainer::find<MainController>(), &DependencyContainer::find<MainController>());
    EXPECT_NE(AppService::httpClient, nullptr);

    EXPECT_EQ(stored(QStringLiteral("integrationPathKey")), AssetBundle::path(QStringLiteral("assets/macos")))
        << "the program's own engine folder, not the copy under the home folder";
    // The folder under the temporary home exists once the installation has run.
    EXPECT_TRUE(QFileInfo(home.filePath(QStringLiteral("Applications/velmorant"))).isDir());

    ASSERT_NE(app(), nullptr);
    EXPECT_EQ(app()->shownRoute(), QStringLiteral("/"));
    EXPECT_NE(qobject_cast<SplashScreen *>(app()->shownScreen()), nullptr);
    // The design size is 360x690 when the start is not in landscape.
    EXPECT_EQ(app()->designSize(), QSizeF(360, 690));
    EXPECT_EQ(app()->palette().color(QPalette::Highlight).rgba(), 0xFF530D95u);
    EXPECT_EQ(app()->layoutDirection(), Qt::LeftToRight);
    EXPECT_EQ(AppState::globalContext(), app());

    // The root nest, outermost first: toasts, overlays, the app.
    auto *toasts = view->findChild<ToastLayer *>(QString(), Qt::FindDirectChildrenOnly);
    ASSERT_NE(toasts, nullptr);
    EXPECT_EQ(ToastLayer::global(), toasts);
    auto *overlays = qobject_cast<OverlaySupport *>(toasts->child());
    ASSERT_NE(overlays, nullptr);
    EXPECT_EQ(OverlaySupport::global(), overlays);
    EXPECT_EQ(overlays->child(), app());
}

// The first run installs the engines only after the view is painted; a second start over the same
// home folder calls no tools and leaves the xray file untouched.
TEST_F(StartUpRun, InstallsTheEnginesAfterTheFirstPaintAndASecondStartLeavesThemAlone)
{
    const QString xray = home.filePath(QStringLiteral("Applications/velmorant/xray"));
    const int installations = endedAssetInstallations();
    // runBlock returns before any paint, so at this point no child process runs and the home
    // folder has no Applications folder.
    runTask(runBlock(&session, &records));
    // The view is not painted yet: nothing of the installation has begun.
    EXPECT_FALSE(velmorant::testing::hasChildProcesses());
    EXPECT_FALSE(QFileInfo::exists(home.filePath(QStringLiteral("Applications"))));
    ASSERT_TRUE(spinUntil([&] { return endedAssetInstallations() > installations; }));
    EXPECT_TRUE(QFileInfo(xray).isExecutable());
    // The sudo step is recorded once; waitForChildProcesses then lets the copies finish before the
    // tool calls are counted.
    ASSERT_TRUE(spinUntil([&] { return tools.callsOf(QStringLiteral("sudo")).size() == 1; }));
    ASSERT_TRUE(velmorant::testing::waitForChildProcesses());
    const auto calls = tools.calls().size();
    const auto stamp = fileStampOf(xray);

    // The same settings and home folder, so the engines are already in place.
    restart();
    EXPECT_FALSE(velmorant::testing::hasChildProcesses());
    // fileStampOf compares the xray file before and after, showing that it was neither rewritten
    // nor touched.
    EXPECT_EQ(tools.calls().size(), calls) << "no mkdir, chmod or sudo";
    EXPECT_EQ(fileStampOf(xray), stamp);
}

// A 784-high screen makes the start set the window to 400x724 instead of the 400x760 a 900-high
// screen gives.
TEST_F(StartUpRun, AScreenHeightBelowTheLimitShortensTheWindow)
{
    screenAnswer = QStringLiteral("1280.0,784.0");
    start();
    EXPECT_TRUE(window->calls.contains(QStringLiteral("setSize 400x724")));
}

// An empty stored name leaves "Velmorant"; a non-empty one becomes appName and also shows as the
// title of the start screen.
TEST_F(StartUpRun, AStoredAppNameReplacesTheBuiltInOneAnEmptyOneDoesNot)
{
    start();
    EXPECT_EQ(appName(), QStringLiteral("Velmorant"));
    // The empty value is stored explicitly, so the key is present but holds nothing.
    runTask(SharedStore::set(QStringLiteral("appNameKey"), QString()));
    restart();
    EXPECT_EQ(appName(), QStringLiteral("Velmorant"));
    runTask(SharedStore::set(QStringLiteral("appNameKey"), QStringLiteral("Shield Net")));
    restart();
    EXPECT_EQ(appName(), QStringLiteral("Shield Net"));
    EXPECT_EQ(app()->shownScreen()->findChild<QLabel *>(QStringLiteral("screenTitle"))->text(),
              QStringLiteral("Shield Net"));
}

// The engines' output reaches the log page through the command layer of the
// run's own records, each run's (a test is one run).
TEST_F(StartUpRun, TheLogFollowsTheEnginesOfTheRunsRecords)
{
    start();
    // Registers a LogController made with a predicate that returns true, so the engine line
    // emitted next should appear among its log lines.
    DependencyContainer::lazyPut<LogController>([] { return std::make_unique<LogController>([] { return true; }); });
    Q_EMIT records.notifier.engineOutput(QStringLiteral("sing-box started"));
    EXPECT_EQ(DependencyContainer::find<LogController>().logLines(), QStringList{QStringLiteral("sing-box started")});
}

// A protocol group saved before start becomes the MainController's selection once the container
// makes the controller.
TEST_F(StartUpRun, TheMainControllerTakesTheStoredGroupWhenTheContainerMakesIt)
{
    Protocols group;
    group.id = "g-7";
    group.name = "Sing-box";
    open();
    runTask(SharedStore::set(QStringLiteral("cacheVersionKey"), QStringLiteral("2.4.0"))); // the selection is kept
    SharedStore::setSelectedProtocol(group);
    start();
    MainController &controller = DependencyContainer::find<MainController>();
    EXPECT_TRUE(spinUntil([&] { return controller.selectedProtocol() && controller.selectedProtocol()->id == "g-7"; }))
        << "the container runs the controller's start once it is made";
    EXPECT_EQ(controller.vpnStatus(), ReqStatus::INITIAL) << "the failing \"vpnConnected\" call ends the start quietly";
}

// Only the exact text "2.4.0" keeps the cached dashboard and selected country; an older version,
// an empty text, "2.4.0" with a trailing space and no stored version at all each clear them. The
// encrypted token survives in all five cases.
TEST_F(StartUpRun, OnlyCacheVersionTwoFourZeroKeepsTheCachedDashboardTheSignInSurvivesEither)
{
    const struct {
        const char *version; // null: never stored (a fresh installation)
        bool cleared;
    } cases[] = {{"2.4.0", false}, {"2.3.9", true}, {"", true}, {"2.4.0 ", true}, {nullptr, true}};
    open();
    bool first = true;
    for (const auto &c : cases) {
        if (c.version)
            runTask(SharedStore::set(QStringLiteral("cacheVersionKey"), QString::fromLatin1(c.version)));
        else
            runTask(SharedStore::remove(QStringLiteral("cacheVersionKey")));
        runTask(SharedStore::set(QStringLiteral("loginRpKey"), QStringLiteral("cached-dashboard")));
        runTask(SharedStore::set(QStringLiteral("selectedCountry"), QStringLiteral("DE")));
        SharedStore::setEncryptedToken(QStringLiteral("bearer-1"));
        if (first)
            start();
        else
            restart();
        first = false;
        const QString name = QString::fromLatin1(c.version ? c.version : "<none>");
        if (c.cleared) {
            // The clearing may finish after start returns, so the first key is polled; once it is
            // gone, the country is checked just once.
            EXPECT_TRUE(spinUntil([&] { return !prefs->getString(QStringLiteral("loginRpKey")); })) << name.toStdString();
            EXPECT_FALSE(prefs->getString(QStringLiteral("selectedCountry"))) << name.toStdString();
        } else {
            // For the kept case the test waits a while and requires that the stored dashboard
            // never changes, because a late clearing would otherwise go unseen.
            EXPECT_TRUE(nothingHappens([&] {
                return stored(QStringLiteral("loginRpKey")) != QStringLiteral("cached-dashboard");
            })) << name.toStdString();
        }
        EXPECT_EQ(SharedStore::getEncryptedToken(), QStringLiteral("bearer-1")) << name.toStdString();
    }
}

// For each language: the locale, the layout direction, the title's font family and a translated
// word are checked, the view is saved as start_<language>.png under the build folder's renders
// directory, and its top-left colour is checked.
TEST_F(StartUpRun, RendersTheFirstViewInEachLanguageRightToLeftForPersianAndArabic)
{
    const QDir renders(QStringLiteral(VELMORANT_BUILD_DIR "/renders"));
    ASSERT_TRUE(QDir().mkpath(renders.path()));
    const struct {
        const char *language;
        bool rightToLeft;
        const char *family;
    } cases[] = {{"fa", true, "Vazirmatn"}, {"en", false, "Nunito"}, {"tr", false, "Nunito"},
                 {"ar", true, "Vazirmatn"}, {"zh", false, "Nunito"}, {"es", false, "Nunito"}};
    open();
    bool first = true;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.language);
        runTask(SharedStore::set(QStringLiteral("currentLanguage"), QString::fromLatin1(c.language)));
        if (first)
            start();
        else
            restart();
        first = false;

        EXPECT_EQ(Localization::currentLocale().languageCode, QString::fromLatin1(c.language));
        EXPECT_EQ(app()->layoutDirection(), c.rightToLeft ? Qt::RightToLeft : Qt::LeftToRight);
        auto *title = app()->shownScreen()->findChild<QLabel *>(QStringLiteral("screenTitle"));
        ASSERT_NE(title, nullptr);
        EXPECT_EQ(QFontInfo(title->font()).family(), QString::fromLatin1(c.family));
        EXPECT_EQ(Localization::tr(QStringLiteral("cancel")),
                  Localization::table(QString::fromLatin1(c.language)).value(QStringLiteral("cancel")));

        // The view is shown again after a restart so that grab draws the new view at its 400x760
        // size.
        view->show();
        const QImage image = view->grab().toImage();
        const QString file = renders.filePath(QStringLiteral("start_%1.png").arg(QString::fromLatin1(c.language)));
        ASSERT_TRUE(image.save(file));
        EXPECT_EQ(image.size(), QSize(400, 760));
        // The background gradient starts at the top left with its first colour.
        const QColor corner = image.pixelColor(1, 1);
        EXPECT_NEAR(corner.red(), 0x23, 6);
        EXPECT_NEAR(corner.blue(), 0x5E, 6);
    }
}

// A stored "locale" of "ar" beats a stored "currentLanguage" of "en". After start both settings
// agree, and a later switch of locale rewrites both and updates the open screen without replacing
// it.
TEST_F(StartUpRun, TheRecordedLocaleWinsOverTheStoredLanguageAndTheTwoStayOne)
{
    open();
    runTask(SharedStore::set(QStringLiteral("currentLanguage"), QStringLiteral("en")));
    // Written straight to the preferences, outside SharedStore, to set up a mismatch between the
    // two settings.
    prefs->setString(QStringLiteral("locale"), QStringLiteral("ar"));
    start();
    EXPECT_EQ(Localization::currentLocale().languageCode, QStringLiteral("ar"));
    EXPECT_EQ(app()->layoutDirection(), Qt::RightToLeft);
    // Fonts, digits and the account calls read the settings' language: it follows.
    EXPECT_EQ(SharedStore::getLanguage(), QStringLiteral("ar"));
    EXPECT_TRUE(isLanguageRTL());

    AppState::navigatorKey().pushNamed(QStringLiteral("/SETTINGS_ROUTE"));
    QWidget *settings = app()->shownScreen();
    auto *title = settings->findChild<QLabel *>(QStringLiteral("screenTitle"));
    EXPECT_EQ(title->text(), Localization::table(QStringLiteral("ar")).value(QStringLiteral("settingsTitle")));

    // Switching to Spanish has to store "es" under both keys and turn the shell back to left to
    // right.
    Localization::setLocale(languageEs);
    EXPECT_EQ(stored(QStringLiteral("locale")), QStringLiteral("es"));
    EXPECT_EQ(stored(QStringLiteral("currentLanguage")), QStringLiteral("es"));
    EXPECT_EQ(app()->layoutDirection(), Qt::LeftToRight) << "the shell follows the switch";
    const QString spanish = Localization::table(QStringLiteral("es")).value(QStringLiteral("settingsTitle"));
    EXPECT_TRUE(spinUntil([&] { return title->text() == spanish; })) << "the open screen follows in place";
    EXPECT_EQ(app()->shownScreen(), settings);
}

// Covers navigation (each opening builds a new screen and a closed one is deleted), lazy creation
// of the MainController, a single rebuild when focus returns after a theme change, and the static
// loading-overlay switch.
TEST_F(StartUpRun, TheShellNavigatesRebuildsOnFocusAndShowsTheLoadingOverlay)
{
    start();
    App *shell = app();
    QPointer<QWidget> splash = shell->shownScreen();
    const int builds = shell->buildCount();

    AppState::navigatorKey().pushNamed(QStringLiteral("/HOME_ROUTE"));
    EXPECT_EQ(shell->shownRoute(), QStringLiteral("/HOME_ROUTE"));
    EXPECT_NE(qobject_cast<HomeScreen *>(shell->shownScreen()), nullptr);
    AppState::navigatorKey().pop();
    EXPECT_EQ(shell->shownScreen(), splash) << "the page below keeps its screen";

    // A route opened again gets a screen of its own; what the last one held is gone with it.
    AppState::navigatorKey().pushNamed(QStringLiteral("/SETTINGS_ROUTE"));
    QPointer<QWidget> settings = shell->shownScreen();
    // A value set on this screen marks it; the next opening of the same route must not carry the
    // mark.
    settings->setProperty("typedPassword", QStringLiteral("secret"));
    AppState::navigatorKey().pop();
    // Polls until the QPointer goes null, because a popped page may be deleted only later, when
    // pending events are handled.
    const auto deleted = [](const QPointer<QWidget> &page) { return settleUntil([&] { return page.isNull(); }); };
    EXPECT_TRUE(deleted(settings)) << "a closed page is deleted";
    AppState::navigatorKey().pushNamed(QStringLiteral("/SETTINGS_ROUTE"));
    EXPECT_NE(qobject_cast<SettingsScreen *>(shell->shownScreen()), nullptr);
    EXPECT_FALSE(shell->shownScreen()->property("typedPassword").isValid());
    // Replacing the stack by the route already shown opens it anew as well.
    QPointer<QWidget> before = shell->shownScreen();
    AppState::navigatorKey().pushNamedAndRemoveAll(QStringLiteral("/SETTINGS_ROUTE"));
    EXPECT_NE(shell->shownScreen(), before.data());
    EXPECT_TRUE(deleted(before));
    // pushNamedAndRemoveAll also drops the splash screen below, so it is deleted too.
    EXPECT_TRUE(deleted(splash));

    // The main controller is made when the device-limit screen opens.
    DependencyContainer::reset();
    int made = 0;
    DependencyContainer::lazyPut<MainController>([this, &made] {
        ++made;
        return presented<MainController>(AppRepository(std::make_shared<AppService>(), session), records);
    });
    AppState::navigatorKey().pushNamed(QStringLiteral("/RESTRICT_DEVICES_SCREEN"));
    EXPECT_EQ(made, 1);
    EXPECT_NE(qobject_cast<RestrictActiveDevicesScreen *>(shell->shownScreen()), nullptr);

    runTask(SharedStore::set(QStringLiteral("appTheme"), QStringLiteral("dark")));
    // Losing focus after the theme change does not rebuild; regaining it rebuilds once and updates
    // the shown screen once, in place.
    window->tellFocus(false);
    EXPECT_EQ(shell->buildCount(), builds);
    auto *shown = qobject_cast<AppScreen *>(shell->shownScreen());
    ASSERT_NE(shown, nullptr);
    const int updates = shown->updateCount();
    window->tellFocus(true);
    EXPECT_TRUE(spinUntil([&] { return shown->updateCount() == updates + 1; }))
        << "the shown screen follows the new theme";
    EXPECT_EQ(shell->shownScreen(), shown) << "in place";
    EXPECT_EQ(shell->buildCount(), builds + 1);
    EXPECT_EQ(AppColorss::mainAppColor.rgba(), 0xFFFFFFFFu) << "the palette is recomputed";
    EXPECT_EQ(shell->shownRoute(), QStringLiteral("/RESTRICT_DEVICES_SCREEN")) << "the route stays";
    // Puts the stored theme back to light and calls toggleColors again.
    runTask(SharedStore::set(QStringLiteral("appTheme"), QStringLiteral("light")));
    AppColorss::toggleColors();

    // The loading overlay is a static switch on App, off at start and following each set call.
    EXPECT_FALSE(App::isLoadingOverlayVisible());
    App::setLoadingOverlayVisible(true);
    EXPECT_TRUE(App::isLoadingOverlayVisible());
    App::setLoadingOverlayVisible(false);
    EXPECT_FALSE(App::isLoadingOverlayVisible());
}

// On start the state listens to the window, then the tray. Only a left click on the icon brings
// the window up. Disposing the root view removes the two listeners, window first and tray second,
// using the ids they were added with.
TEST_F(StartUpRun, TheStateListensToTheWindowThenTheTrayAClickOnTheIconShowsTheWindowUnregistersInThatOrder)
{
    QStringList journal;
    window->listenerJournal = &journal;
    tray->listenerJournal = &journal;
    start();
    // The journal records each listener added or removed by the fakes, one entry per event.
    ASSERT_EQ(journal.size(), 2) << journal.join(QLatin1Char(',')).toStdString();
    EXPECT_TRUE(journal[0].startsWith(QStringLiteral("window add ")));
    EXPECT_TRUE(journal[1].startsWith(QStringLiteral("tray add ")));

    App *shell = app();
    const int builds = shell->buildCount();
    const QStringList windowCalls = window->calls;
    // The menu opens by itself and its entries run their own actions: the
    // listener only brings the window up on a click on the icon.
    tray->tell(embedder::TrayEvent::RightMouseDown);
    tray->tell(embedder::TrayEvent::MenuItemClick, QStringLiteral("exit"));
    EXPECT_EQ(window->calls, windowCalls);
    tray->tell(embedder::TrayEvent::LeftMouseDown);
    EXPECT_EQ(window->calls, windowCalls + QStringList({QStringLiteral("show"), QStringLiteral("focus")}));
    EXPECT_EQ(shell->buildCount(), builds);
    EXPECT_EQ(shell->shownRoute(), QStringLiteral("/"));

    view.reset(); // disposes the root view
    // Entries have the form "window add <id>", so the third space-separated word is the listener
    // id that the remove entries must repeat.
    const QString windowId = journal[0].section(QLatin1Char(' '), 2);
    const QString trayId = journal[1].section(QLatin1Char(' '), 2);
    EXPECT_EQ(journal.mid(2),
              QStringList({QStringLiteral("window remove ") + windowId, QStringLiteral("tray remove ") + trayId}));
    EXPECT_TRUE(window->listeners.empty());
    EXPECT_TRUE(tray->listeners.empty());
    window->listenerJournal = nullptr;
    tray->listenerJournal = nullptr;
}

// Font sizes scale with the view height over the design height: 14 × 760 / 690 ≈ 15.42 in
// portrait; in landscape the design becomes 420x720, so 14 × 760 / 720 ≈ 14.78.
TEST_F(StartUpRun, TextIsScaledByTheViewHeightOverTheDesignHeight)
{
    start();
    EXPECT_EQ(ScreenUtil::designSize(), QSizeF(360, 690));
    EXPECT_EQ(ScreenUtil::viewSize(), QSizeF(400, 760));
    EXPECT_NEAR(AppFonts::s14(), 15.42, 0.01);

    // The landscape flag is read when the shell builds, so build is called again after setting it.
    isLandscapeAtStart() = true;
    app()->build();
    EXPECT_EQ(app()->designSize(), QSizeF(420, 720));
    EXPECT_NEAR(AppFonts::s14(), 14.0 * 760 / 720, 1e-9);
}

using RootViewStart = velmorant::testing::RootViewTest;

TEST_F(RootViewStart, TheRootViewIsOnScreenWithoutWaitingForTheLoop)
{
    // No turn of the loop since the root view was run: the view's first frame draws it.
    EXPECT_TRUE(AppState::globalContext()->isVisible());
    // A root view run into a widget that is not shown yet must become visible together with that
    // widget when it is shown.
    QWidget hidden;
    runRootView(&hidden, session, records.notifier);
    hidden.show();
    ASSERT_NE(hidden.findChild<App *>(), nullptr);
    EXPECT_TRUE(hidden.findChild<App *>()->isVisible()) << "run before its view is shown, it shows with it";
}

// With no shell built, asking for the global context throws std::logic_error rather than returning
// null.
TEST(AppStateBeforeTheShell, GlobalContextIsAProgrammingError)
{
    EXPECT_THROW(AppState::globalContext(), std::logic_error);
}
