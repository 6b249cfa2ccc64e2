// The start screen, its entry flow and the tray menu, over the engine and
// tool stand-ins, the local account service and a virtual clock.
#include "ui/screens/splash/splash_screen.h"
#include "ui/screens/sign_in/sign_in_screen.h"

#include "account_service/account_service_standin.h"
#include "composition/app.h"
#include "core/config/http_config.h"
#include "core/dependency_container.h"
#include "core/localization/localization.h"
#include "core/navigation/navigator.h"
#include "core/utils/asset_bundle.h"
#include "core/utils/common_util.h"
#include "core/plugin_port/dns_presets.h"
#include "core/utils/cmd/cmd_decision.h"
#include "core/utils/cmd/commands_unix.h"
#include "data/datastores/app_service.h"
#include "data/datastores/local/shared_store.h"
#include "data/datastores/local/singletons.h"
#include "data/repository/notification_repository.h"
#include "logic/log_controller.h"
#include "logic/main_controller.h"
#include "logic/notification_controller.h"
#include "logic/process_checker.h"
#include "logic/settings_controller.h"
#include "logic/tray_menu.h"
#include "ui/screens/screen_support.h"
#include "ui/widgets/app_buttons.h"
#include "ui/widgets/app_snack_bar.h"
#include "ui/widgets/app_text_field.h"
#include "ui/widgets/dialog_host.h"
#include "ui/widgets/overlay_support.h"
#include "logic/program_exit.h"

#include "support/controller_state.h"
#include "support/app_shell.h"
#include "support/engine_standin_fixture.h"
#include "support/presented.h"
#include "support/root_view_fixture.h"
#include "support/settle.h"
#include "support/status_waits.h"
#include "support/stdout_capture.h"
#include "support/test_certificates.h"

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

using namespace velmorant;
using velmorant::testing::nothingHappens;
using velmorant::testing::presented;
using velmorant::testing::runTask;
using velmorant::testing::settleUntil;
using velmorant::testing::shell;
using velmorant::testing::spinUntil;

namespace {

// Prefix of every account-service path the flow calls. requestsTo compares each recorded request
// path with kApi plus its suffix for exact equality, so a path with a query string or another
// prefix is not counted.
const QString kApi = QStringLiteral("/v2.0/client");

// One reply body serves both /dashboard and /login. It holds a fresh token, one service group with
// one country and one server, and a user whose username "ali" the first-start test checks. The
// route test also parses it straight into a LoginRp to seed the cached dashboard.
const QByteArray kStartDashboard = R"json({
  "token": "tok-fresh",
  "Services": [{"id": "g1", "name": "Xray", "index": 0, "countries": [
    {"id": "c1", "code": "DEU", "name": "Germany", "servers": [
      {"id": "s1", "name": "Frankfurt", "protocol_type": "v2ray_protocol",
       "authorization_string": "trojan://pw@192.0.2.1:443?security=tls&sni=a.test"}]}]}],
  "User": {"id": "u1", "name": "Ali", "username": "ali"}
})json";

} // namespace

// Fixture for every start-flow test. It shows the root view over the engine fixture, registers the
// controllers for lazy creation, and starts a TLS account service that the session and the shared
// HTTP client point at. Program ends are caught in `ended` rather than leaving the process.
// Clock-driven waits use splashClock, so the tests step through timers by advancing it.
class StartFlow : public velmorant::testing::ShownRootViewOver<velmorant::testing::EngineStandinTest> {
protected:
    using Base = velmorant::testing::ShownRootViewOver<velmorant::testing::EngineStandinTest>;

    // The window, tray and alert services are published and the controller factories are
    // registered before Base::SetUp, so both are in place when it builds the view. lazyPut builds
    // a controller only when it is first found, with the session and records captured here.
    void SetUp() override
    {
        messenger.publishService(window);
        messenger.publishService(tray);
        messenger.publishService(alert);
        // A single AppService is captured by both factories, so the main and notification
        // repositories share it.
        auto service = std::make_shared<AppService>();
        DependencyContainer::lazyPut<MainController>(
            [this, service] { return presented<MainController>(AppRepository(service, session), records); });
        DependencyContainer::lazyPut<NotificationController>(
            [service] { return presented<NotificationController>(NotificationRepository(service)); });
        DependencyContainer::lazyPut<SettingsController>([] { return presented<SettingsController>(); });
        DependencyContainer::lazyPut<LogController>([] { return std::make_unique<LogController>(); });
        Base::SetUp();
        // A fatal assertion in SetUp skips the test body, but gtest still runs TearDown, so
        // TearDown must cope with a half-made setup.
        ASSERT_TRUE(authority.isValid()) << authority.error().toStdString();
        // A zero result from startTls counts as failure to listen; accounts.port() is read on the
        // next lines only after this check.
        ASSERT_NE(accounts.startTls(authority.serverCertificateFile(), authority.serverKeyFile()), 0);
        // Set before the HTTP client is built two lines down and removed in TearDown, so the
        // client can pick up the test authority's CA file.
        qputenv("VELMORANT_API_CA_FILE", authority.caCertificateFile().toLocal8Bit());
        session.setRemoteBase(QStringLiteral("localhost:%1").arg(accounts.port()));
        // runTask drives the coroutine to its end. httpClient is static and shared by every
        // AppService, so it is reset at the end of TearDown.
        AppService::httpClient = runTask(buildHttp(&session));
        // Each program end records its exit code in `ended` rather than ending the test process.
        // Tests read the codes, e.g. {0} after an exit from the menu and {1} after a cancelled
        // password prompt.
        ProgramExit::setEnder([this](int code) { ended.push_back(code); });
    }
    void TearDown() override
    {
        // On a failed test, every recorded tool call is printed to stderr, one per line, to show
        // what the flow ran.
        if (HasFailure())
            for (const QStringList &call : tools.calls())
                std::cerr << "CALL " << call.join(QLatin1Char(' ')).toStdString() << "\n";
        // Cleared first, because the lambda captures this, and the fixture is about to go.
        ProgramExit::setEnder({});
        // Work still under way (a fetch, a clean-up) ends before the store goes.
        spinUntil([] { return !App::isLoadingOverlayVisible(); });
        // A clean-up started by the test runs to its end here, not inside the
        // next test. Its OpenConnect part restores the DNS once its client is
        // ended; the DNS changes then go one after another.
        const std::vector<QStringList> calls = tools.calls();
        // Searches from the newest call back for the last OpenConnect termination, since only a
        // clean-up still under way needs the wait below.
        const auto ocKill = std::find(calls.rbegin(), calls.rend(), QStringList{"killall", "-TERM", "openconnect"});
        if (ocKill != calls.rend()) {
            // Turns the reverse iterator into the index just past the kill. With ten calls and the
            // kill at index 6, ocKill is rbegin() + 3 and rend() is rbegin() + 10, so after = 10 -
            // 3 = 7.
            const std::size_t after = static_cast<std::size_t>(calls.rend() - ocKill);
            // Waits, bounded by kWait, for a -listallnetworkservices call made after the kill,
            // which marks the start of the DNS restore.
            spinUntil(
                [&] {
                    const std::vector<QStringList> now = tools.calls();
                    // Only calls from `after` on are searched, so a listing made before the kill
                    // does not end the wait early.
                    return std::find(now.begin() + static_cast<std::ptrdiff_t>(after), now.end(),
                                     QStringList{"networksetup", "-listallnetworkservices"})
                           != now.end();
                },
                kWait);
        }
        // Child processes are waited out, then the DNS is switched back, then waited out again, so
        // no tool outlives this test or changes the network under the next one.
        spinUntil([] { return !velmorant::testing::hasChildProcesses(); }, kWait);
        runTask(CommandsUnix::switchDns(false));
        spinUntil([] { return !velmorant::testing::hasChildProcesses(); }, kWait);
        // The base tears down the view first; only then is the CA variable unset and the shared
        // client dropped, so nothing left in the view can use a client that is gone.
        Base::TearDown();
        qunsetenv("VELMORANT_API_CA_FILE");
        AppService::httpClient.reset();
    }

    // qobject_cast yields null whenever the shown screen is not a SplashScreen, e.g. after
    // navigation to sign-in, which is why callers check splash() before using it.
    SplashScreen *splash() const { return qobject_cast<SplashScreen *>(shell()->shownScreen()); }
    MainController &main() const { return DependencyContainer::find<MainController>(); }
    QString route() const { return shell()->shownRoute(); }
    Layer *topLayer() const { return shell()->dialogHost()->topLayer(); }

    // Each entry installs the tray menu once, so the count of setContextMenu calls marks how many
    // entries ran. The tests compare it with the count taken just before.
    int menusInstalled() const { return static_cast<int>(tray->calls.count(QStringLiteral("setContextMenu"))); }
    // Counts the requests the account service received whose path equals kApi plus the given
    // suffix; clearRequests in a test resets what it sees.
    int requestsTo(const QString &path) const
    {
        int count = 0;
        for (const auto &request : accounts.requests())
            count += request.path == kApi + path ? 1 : 0;
        return count;
    }
    // Sets the dashboard reply to kStartDashboard, sent through setPayloadReply with the test
    // settings key and IV.
    void dashboardReply()
    {
        accounts.setPayloadReply(kApi + QStringLiteral("/dashboard"), kStartDashboard, key(), iv());
    }
    // key() and iv() pass the TestKeys settings strings on as UTF-8 bytes, the form
    // setPayloadReply takes.
    static QByteArray key() { return velmorant::testing::TestKeys::settingsKey().toUtf8(); }
    static QByteArray iv() { return velmorant::testing::TestKeys::settingsIv().toUtf8(); }

    // Puts the bearer both in the session and in the store's encrypted-token slot, so an entry
    // reading either one finds a signed-in user.
    void signedIn(const QString &bearer = QStringLiteral("tok-stored"))
    {
        session.setToken(bearer);
        SharedStore::setEncryptedToken(bearer);
    }
    // Stores the sudo password before the entry, so the entry finds a stored password.
    void passwordKnown() { runTask(SharedStore::setSudoPass(QStringLiteral("adm1n"))); }
    // A new start screen on a fresh stack, as at a start of the program.
    SplashScreen *freshStart()
    {
        // Clears the stack so "/" is its only route, which builds a new SplashScreen rather than
        // reusing one.
        AppState::navigatorKey().pushNamedAndRemoveAll(QStringLiteral("/"));
        // Its first build schedules the entry.
        settleUntil([&] { return splash() && splash()->autoEnterScheduled(); });
        // Null only if the settle wait timed out before a splash was shown.
        return splash();
    }
    // Index of the first recorded call of the tool whose arguments contain `word`, else -1.
    int firstCall(const QString &tool, const QString &word) const
    {
        // A snapshot, so calls recorded while it scans do not shift the indexes.
        const std::vector<QStringList> calls = tools.calls();
        for (std::size_t i = 0; i < calls.size(); ++i)
            if (calls[i].value(0) == tool && calls[i].contains(word))
                return static_cast<int>(i);
        return -1;
    }

    // The window, tray and alert objects record their calls. SetUp publishes them, and the tests
    // read `calls`, `menu` and `shown` from them directly.
    std::shared_ptr<velmorant::testing::FakeWindowControl> window =
        std::make_shared<velmorant::testing::FakeWindowControl>();
    std::shared_ptr<velmorant::testing::FakeTray> tray = std::make_shared<velmorant::testing::FakeTray>();
    std::shared_ptr<velmorant::testing::FakeAlertDialog> alert = std::make_shared<velmorant::testing::FakeAlertDialog>();
    // Test certificate authority whose server certificate and key the account service's TLS uses
    // and whose CA file the client is pointed at.
    velmorant::testing::TestCertificateAuthority authority;
    velmorant::tools::AccountServiceStandin accounts;
    // Exit codes passed to ProgramExit, in order; empty means the program has not ended.
    std::vector<int> ended;
};

TEST_F(StartFlow, EntersAfterHalfASecondOrThreeWithADescriptionAndOnlyOnceWhateverComesFirst)
{
    // One row per entry mode: an empty description uses kEnterDelayMs, a non-empty one
    // kEnterWithDescriptionDelayMs, and tapFirst taps the enter card before the timer fires.
    const struct {
        const char *description;
        int delay;
        bool tapFirst;
    } cases[] = {{"", SplashScreen::kEnterDelayMs, false},
                 {"Fast and private", SplashScreen::kEnterWithDescriptionDelayMs, false},
                 {"Fast and private", SplashScreen::kEnterWithDescriptionDelayMs, true}};
    // Each row starts a fresh stack, and the description is stored before freshStart, so the
    // screen's first build already sees it.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.description);
        SharedStore::setAppDescription(QString::fromUtf8(c.description));
        SplashScreen *screen = freshStart();
        ASSERT_NE(screen, nullptr);
        const int before = menusInstalled();
        QWidget *card = screen->findChild<QWidget *>(QStringLiteral("enterCard"));
        ASSERT_TRUE(spinUntil([&] { return screen->autoEnterScheduled(); }));
        // `*c.description != 0` is true for a non-empty description, the only case in which the
        // card is expected to show.
        EXPECT_EQ(card->isVisible(), *c.description != 0) << "the enter card only with a description";

        // Two quick taps and then the full delay must still add exactly one menu, so a second tap
        // and the pending timer both find the entry already started.
        if (c.tapFirst) {
            QTest::mouseClick(card, Qt::LeftButton);
            QTest::mouseClick(card, Qt::LeftButton);
            EXPECT_TRUE(spinUntil([&] { return menusInstalled() == before + 1; }));
            splashClock.advance(c.delay);
            QCoreApplication::processEvents();
            EXPECT_EQ(menusInstalled(), before + 1) << "the timer after a tap starts nothing";
            continue;
        }
        // One millisecond short of the delay: nothing may start. The single millisecond added next
        // must start the entry at once, before any event processing, so the timer fires inside
        // advance.
        splashClock.advance(c.delay - 1);
        QCoreApplication::processEvents();
        EXPECT_EQ(menusInstalled(), before) << "not before its time";
        EXPECT_FALSE(screen->entryStarted());
        splashClock.advance(1);
        EXPECT_TRUE(screen->entryStarted());
        // The flow runs after the frame: the tray, then the password prompt.
        EXPECT_TRUE(spinUntil([&] { return menusInstalled() == before + 1; }));
        ASSERT_NE(topLayer(), nullptr);
        EXPECT_EQ(topLayer()->objectName(), QStringLiteral("PasswordDialog"));
        // Only the described rows show the card; tapping it after the automatic entry must add no
        // second menu.
        if (card->isVisible()) {
            QTest::mouseClick(card, Qt::LeftButton);
            QCoreApplication::processEvents();
            EXPECT_EQ(menusInstalled(), before + 1) << "a tap after the automatic entry starts nothing";
        }
    }
    // The watchdog is static on SplashScreen, so it outlives each screen; after the rows it must
    // be set.
    ProcessChecker *watchdog = SplashScreen::watchdog();
    EXPECT_NE(watchdog, nullptr) << "the first entry armed the watchdog";
}

// A hidden card still follows language changes, and when it shows later its width is fixed to its
// word, not to the least width it was built with.
TEST_F(StartFlow, TheEnterCardShownLaterTakesTheWidthOfItsWord)
{
    SharedStore::setAppDescription(QString());
    SplashScreen *screen = freshStart();
    QWidget *card = screen->findChild<QWidget *>(QStringLiteral("enterCard"));
    auto *enter = screen->findChild<QLabel *>(QStringLiteral("enterText"));
    ASSERT_TRUE(card && enter);
    EXPECT_FALSE(card->isVisible());

    // The language changes while the card is hidden; the description comes after.
    Localization::setLocale(languageTu);
    // Waits until the hidden label holds the Turkish text, so the width below is measured from the
    // new word.
    ASSERT_TRUE(spinUntil([&] { return enter->text() == Localization::tr(QStringLiteral("enterToApp")); }));
    SharedStore::setAppDescription(QStringLiteral("Fast and private"));
    // The description is read again only on this request; without it the card would stay hidden.
    screen->requestUpdate();
    ASSERT_TRUE(spinUntil([&] { return card->isVisible(); }));
    // The expected width is the label text's advance in its font plus 24. The assertion below
    // makes sure the word is wider than 120, so the check cannot pass just at the least width.
    const int wordWidth = enter->fontMetrics().horizontalAdvance(enter->text()) + 24;
    ASSERT_GT(wordWidth, 120) << "a word wider than the card's least width";
    EXPECT_EQ(card->width(), wordWidth);
    // Equal least and greatest widths mean the width is fixed, not merely large enough at this
    // moment.
    EXPECT_EQ(card->minimumWidth(), card->maximumWidth());
    Localization::setLocale(languageEn);
}

TEST_F(StartFlow, TheBusyIndicatorTurnsOnlyWhileTheUserCanSeeIt)
{
    // With no admin password the entry stops at the password dialog, which the second half of this
    // test needs.
    session.setAdminPassword(QString());
    SplashScreen *screen = freshStart();
    ASSERT_NE(screen, nullptr);
    auto *spinner = screen->findChild<BusySpinner *>();
    ASSERT_NE(spinner, nullptr);
    // The spinner's first QTimer child is taken as its turning timer; its active state is the
    // thing measured.
    auto *turn = spinner->findChild<QTimer *>();
    ASSERT_NE(turn, nullptr);
    EXPECT_TRUE(turn->isActive());
    // A window closed to the tray wakes the program for nobody.
    screen->window()->hide();
    EXPECT_FALSE(turn->isActive());
    screen->window()->show();
    EXPECT_TRUE(turn->isActive());

    // Nor does it turn behind the password dialog, which waits for the user.
    splashClock.advance(SplashScreen::kEnterDelayMs);
    // Waits until the password dialog is the top layer; the spinner must already be stopped under
    // it.
    ASSERT_TRUE(spinUntil([&] { return topLayer() && topLayer()->objectName() == QLatin1String("PasswordDialog"); }));
    EXPECT_FALSE(turn->isActive());
    // Another entry over it and gone again: still covered.
    Layer *notice = shell()->dialogHost()->open(std::make_unique<Layer>());
    notice->done(1);
    EXPECT_FALSE(turn->isActive());
    EXPECT_EQ(topLayer()->objectName(), QLatin1String("PasswordDialog"));
    // Uncovered, it turns again.
    shell()->dialogHost()->closeAll();
    EXPECT_TRUE(turn->isActive());
}

TEST_F(StartFlow, TheClearCacheButtonComesAfterThirteenSecondsAndFetchesAfresh)
{
    // The stored version 2.3.0 and a hanging dashboard keep the screen on "/" long enough for the
    // clear-cache timer to fire.
    passwordKnown();
    signedIn();
    runTask(SharedStore::set(QStringLiteral("cacheVersionKey"), QStringLiteral("2.3.0")));
    SharedStore::setAppDescription(QStringLiteral("Fast and private"));
    accounts.setHang(kApi + QStringLiteral("/dashboard"));
    SplashScreen *screen = freshStart();
    QWidget *button = screen->findChild<QWidget *>(QStringLiteral("clearCacheButton"));
    ASSERT_NE(button, nullptr);

    // The first advance reaches the described entry delay; the second brings the total to
    // kClearCacheDelayMs - 1 from the screen's first build, so the button's timer runs from the
    // build, not from the entry.
    splashClock.advance(SplashScreen::kEnterWithDescriptionDelayMs);
    ASSERT_TRUE(spinUntil([&] { return requestsTo(QStringLiteral("/dashboard")) == 1; }));
    EXPECT_EQ(route(), QStringLiteral("/")) << "another cache version waits for the dashboard";
    splashClock.advance(SplashScreen::kClearCacheDelayMs - SplashScreen::kEnterWithDescriptionDelayMs - 1);
    QCoreApplication::processEvents();
    EXPECT_FALSE(screen->showClearCache());
    EXPECT_FALSE(button->isVisible());
    splashClock.advance(1);
    ASSERT_TRUE(spinUntil([&] { return button->isVisible(); }));
    // With the stored name, in both directions.
    SharedStore::setAppName(QStringLiteral("Velmorant"));
    // Screenshots go to the build directory's renders folder, one per language code. A failed
    // mkpath or save fails the test.
    ASSERT_TRUE(QDir().mkpath(QStringLiteral(VELMORANT_BUILD_DIR "/renders")));
    for (const LanguageLocale &locale : {languageEn, languageFa}) {
        Localization::setLocale(locale);
        auto *name = screen->findChild<QLabel *>(QStringLiteral("screenTitle"));
        auto *enter = screen->findChild<QLabel *>(QStringLiteral("enterText"));
        ASSERT_TRUE(spinUntil(
            [&] { return name->isVisible() && enter->text() == Localization::tr(QStringLiteral("enterToApp")); }));
        // Farsi must lay the screen out right to left and English left to right.
        EXPECT_EQ(screen->layoutDirection(), locale == languageFa ? Qt::RightToLeft : Qt::LeftToRight);
        const QImage shot = view->grab().toImage();
        ASSERT_TRUE(
            shot.save(QStringLiteral(VELMORANT_BUILD_DIR "/renders/start_screen_%1.png").arg(locale.languageCode)));
    }
    Localization::setLocale(languageEn);

    // The click fetches the dashboard a second time and clears the stored description, while
    // isUserLogin must stay true.
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_TRUE(spinUntil([&] { return requestsTo(QStringLiteral("/dashboard")) == 2; }));
    EXPECT_TRUE(spinUntil([] { return SharedStore::getAppDescription().isEmpty(); })) << "the cached state went";
    EXPECT_TRUE(isUserLogin()) << "the sign-in stays";
    // The second fetch still hangs; cancelling it ends it here rather than during TearDown.
    AppService::cancelRunningCalls();
}

TEST_F(StartFlow, AScreenGoneBeforeItsTimersFireNeitherEntersNorCrashes)
{
    // QPointer becomes null when the screen is destroyed, which the settle wait below relies on.
    QPointer<SplashScreen> screen = freshStart();
    ASSERT_TRUE(spinUntil([&] { return screen->autoEnterScheduled(); }));
    AppState::navigatorKey().pushNamedAndRemoveAll(QStringLiteral("/SIGN_IN_ROUTE"));
    ASSERT_TRUE(settleUntil([&] { return screen.isNull(); }));
    const int before = menusInstalled();
    // The advance passes every screen delay, the clear-cache one included, by 1000 ms. Nothing may
    // run: no menu, no layer, and no timer left on splashClock, so the screen's timers went with
    // it.
    splashClock.advance(SplashScreen::kClearCacheDelayMs + 1000);
    QCoreApplication::processEvents();
    EXPECT_EQ(menusInstalled(), before);
    EXPECT_EQ(topLayer(), nullptr) << "no password prompt";
    EXPECT_EQ(splashClock.activeTimers(), 0);
}

namespace {

// Counts how often a widget was shown.
class ShowCounter : public QObject {
public:
    // Number of Show events the filtered object received since the last reset.
    int shows = 0;

protected:
    // Counts only Show events and returns false, so every event still reaches the overlay.
    bool eventFilter(QObject *, QEvent *event) override
    {
        shows += event->type() == QEvent::Show ? 1 : 0;
        return false;
    }
};

} // namespace

TEST_F(StartFlow, TheRouteFollowsTheTokenTheCacheVersionAndTheCachedDashboard)
{
    passwordKnown();
    // Retries run on splashClock, so advance(1000) below stands for the one-second retry wait.
    main().setSeams({.retryClock = &splashClock});
    ShowCounter overlay;
    // Counts how often the loading overlay is shown, i.e. how often a fetch blocked the window.
    shell()->findChild<LoadingOverlay *>()->installEventFilter(&overlay);
    // Rows: without a token the entry opens sign-in and fetches nothing. At version 2.4.0 it opens
    // home at once, with the overlay shown once only when no dashboard is cached. At another
    // version it stays on "/" until a fetch succeeds.
    const struct {
        const char *name;
        bool token;
        const char *version;
        bool cached;
        const char *atOnce; // the route the entry opens at once
        int overlayShows;   // the first fetch blocks the window
    } cases[] = {
        {"no token", false, "2.4.0", true, "/SIGN_IN_ROUTE", 0},
        {"2.4.0 with cache", true, "2.4.0", true, "/HOME_ROUTE", 0},
        {"2.4.0 without cache", true, "2.4.0", false, "/HOME_ROUTE", 1},
        {"another version", true, "2.3.0", false, "/", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.token)
            signedIn();
        else
            SharedStore::setEncryptedToken(QString());
        runTask(SharedStore::set(QStringLiteral("cacheVersionKey"), QString::fromLatin1(c.version)));
        if (c.cached)
            SharedStore::setDashboard(LoginRp::fromJson(json::Json::parse(kStartDashboard.toStdString())));
        else
            runTask(SharedStore::remove(QStringLiteral("loginRpKey")));
        // Only the row that stays on "/" makes the dashboard hang, so its first fetch can be
        // failed on purpose.
        const bool waits = QLatin1String(c.atOnce) == QLatin1String("/");
        accounts.clearRequests();
        // The second argument turns the hang on or off for this row, so a hang from an earlier row
        // does not carry over.
        accounts.setHang(kApi + QStringLiteral("/dashboard"), waits);
        dashboardReply();
        // Clears the controller's loaded dashboard, so a row cannot reach home on what the
        // previous row fetched.
        velmorant::testing::ControllerState::setDashboard(main(), std::nullopt);
        overlay.shows = 0;
        // passwordStepFinished() returns a reference, reset here so the wait below sees this row's
        // step and not the last one.
        passwordStepFinished() = false;

        freshStart();
        splashClock.advance(SplashScreen::kEnterDelayMs);
        // The route is decided in the same turn as the password step ends.
        ASSERT_TRUE(spinUntil([] { return passwordStepFinished(); }));
        EXPECT_EQ(route(), QLatin1String(c.atOnce));
        if (!c.token) {
            // nothingHappens checks that no dashboard request appears while it waits.
            EXPECT_TRUE(nothingHappens([&] { return requestsTo(QStringLiteral("/dashboard")) > 0; }));
            continue;
        }
        if (waits) {
            // The start screen stays until a dashboard comes; a failed fetch is tried again each second.
            ASSERT_TRUE(spinUntil([&] { return requestsTo(QStringLiteral("/dashboard")) == 1; }));
            // Stops the hang and cancels the call in flight so it fails; the controller then
            // schedules a retry and the route stays "/". The one-second advance runs the retry,
            // which gets the reply, making two requests in all.
            accounts.setHang(kApi + QStringLiteral("/dashboard"), false);
            AppService::cancelRunningCalls();
            ASSERT_TRUE(spinUntil([&] { return main().isRetryPending(); }));
            EXPECT_EQ(route(), QStringLiteral("/"));
            splashClock.advance(1000);
        }
        // Home alone is not enough; the controller must also hold the dashboard.
        EXPECT_TRUE(spinUntil([&] { return route() == QStringLiteral("/HOME_ROUTE") && main().loginRp().has_value(); }));
        EXPECT_TRUE(spinUntil([] { return !App::isLoadingOverlayVisible(); }));
        EXPECT_EQ(overlay.shows, c.overlayShows);
        EXPECT_EQ(requestsTo(QStringLiteral("/dashboard")), waits ? 2 : 1);
    }
    // Each entry cleaned up: the saved DNS back first, then the engines by name.
    ASSERT_TRUE(spinUntil([&] { return firstCall(QStringLiteral("killall"), QStringLiteral("xray")) != -1; }));
    EXPECT_LT(firstCall(QStringLiteral("networksetup"), QStringLiteral("-setdnsservers")),
              firstCall(QStringLiteral("killall"), QStringLiteral("xray")));
}

TEST_F(StartFlow, TheTrayMenuInEachLanguageAndAfterALanguageSwitch)
{
    // The expected menu keys in order; an empty string marks a separator, which has no key and no
    // label.
    const QStringList entries{"clearCache", "", "show", "", "hide", "", "exit"};
    for (const char *code : {"fa", "en", "tr", "ar", "zh", "es"}) {
        SCOPED_TRACE(code);
        tray->calls.clear();
        window->calls.clear();
        // Switching the language rebuilds the tray: destroy, tooltip, icon, then the menu, and it
        // brings the window to the front.
        runTask(DependencyContainer::find<SettingsController>().updateLanguage(QString::fromLatin1(code)));
        const QMap<QString, QString> table = Localization::table(QString::fromLatin1(code));
        EXPECT_EQ(tray->calls, QStringList({"destroy", "setToolTip " + appName(),
                                            "setIcon " + AssetBundle::path(QStringLiteral("assets/images/app_icon.ico")),
                                            "setContextMenu"}));
        ASSERT_EQ(tray->menu.size(), entries.size());
        // trayMenu() must keep the same number of entries as the menu just installed.
        EXPECT_EQ(trayMenu().size(), entries.size()) << "the installed menu is kept";
        for (qsizetype i = 0; i < entries.size(); ++i) {
            const embedder::TrayMenuItem &item = tray->menu.at(i);
            EXPECT_EQ(item.separator, entries.at(i).isEmpty()) << i;
            EXPECT_EQ(item.key, entries.at(i));
            // Each label is the entry's text from the language's own table, so a missing
            // translation shows as an empty label and fails the next check.
            EXPECT_EQ(item.label, entries.at(i).isEmpty() ? QString() : table.value(entries.at(i)));
            EXPECT_EQ(item.label.isEmpty(), item.separator) << "every entry has its text";
        }
        EXPECT_EQ(window->calls, QStringList({"show", "focus"})) << "the window comes to the front";
    }
    // The entries act: show and hide the window.
    window->calls.clear();
    // The menu entries reach the window: hide, then show followed by focus.
    tray->onMenuItem(QStringLiteral("hide"));
    tray->onMenuItem(QStringLiteral("show"));
    EXPECT_EQ(window->calls, QStringList({"hide", "show", "focus"}));
}

TEST_F(StartFlow, ClearingTheCacheWaitsForThePasswordAsksFirstAndStopsEvenAStartingConnection)
{
    signedIn();
    runTask(SharedStore::set(QStringLiteral("cacheVersionKey"), QStringLiteral("2.4.0")));
    SharedStore::setAppColors(AppColors{QList<QColor>{Qt::red}, Qt::blue, std::nullopt, std::nullopt, std::nullopt});
    // The tray is installed before the entry, so a clear-cache click can arrive before the
    // password step.
    initSystemTray(false);
    tray->onMenuItem(QStringLiteral("clearCache"));
    // Before the password step, a clear-cache click must not even ask.
    EXPECT_TRUE(alert->shown.isEmpty()) << "nothing before the password step";

    passwordKnown();
    freshStart();
    splashClock.advance(SplashScreen::kEnterDelayMs);
    ASSERT_TRUE(spinUntil([] { return passwordStepFinished(); }));
    ASSERT_TRUE(spinUntil([&] { return route() == QStringLiteral("/HOME_ROUTE"); }));

    tray->onMenuItem(QStringLiteral("clearCache"));
    // Exactly one alert with no title, the clearCacheDes text, and submit then cancel. answer
    // takes an index into those buttons, so 1 is cancel and 0 is submit.
    ASSERT_EQ(alert->shown.size(), 1);
    EXPECT_EQ(alert->shown[0].title, QString());
    EXPECT_EQ(alert->shown[0].message, Localization::tr(QStringLiteral("clearCacheDes")));
    EXPECT_EQ(alert->shown[0].buttons,
              QStringList({Localization::tr(QStringLiteral("submit")), Localization::tr(QStringLiteral("cancel"))}));
    alert->answer(1);
    QCoreApplication::processEvents();
    EXPECT_TRUE(isUserLogin()) << "cancel changes nothing";
    EXPECT_EQ(route(), QStringLiteral("/HOME_ROUTE"));

    // A request in flight, a connection starting: both end.
    accounts.setHang(kApi + QStringLiteral("/dashboard"));
    // Shared with the task: it may outlive this test if the call never ends.
    const auto fetchEnded = std::make_shared<bool>(false);
    // Arguments of a lambda without captures go into the coroutine frame, so the frame owns a copy
    // of `done` and the flag lives as long as the task. The task starts when called; its result is
    // dropped.
    [](MainController *controller, std::shared_ptr<bool> done) -> QCoro::Task<void> {
        FetchDataOptions quiet;
        quiet.forceFetch = true;
        quiet.navigate = false;
        co_await controller->fetchData(quiet);
        *done = true;
    }(&main(), fetchEnded);
    ASSERT_TRUE(spinUntil([&] { return requestsTo(QStringLiteral("/dashboard")) >= 1; }));
    // A connection made to look as if it were starting, with its timer running, so the clear-cache
    // confirmation must end both.
    velmorant::testing::ControllerState::setVpnStatus(main(), ReqStatus::LOADING);
    velmorant::testing::ControllerState::setTimerRunning(main(), true);
    // Kills counted before confirming, so the wait below needs a new killall.
    const std::size_t killsBefore = tools.callsOf(QStringLiteral("killall")).size();
    tray->onMenuItem(QStringLiteral("clearCache"));
    alert->answer(0);
    // The hung fetch must end, which only a cancel can bring about here.
    EXPECT_TRUE(spinUntil([&] { return *fetchEnded; })) << "the call in flight was cancelled";
    EXPECT_FALSE(main().isTimerRunning());
    EXPECT_EQ(main().vpnStatus(), ReqStatus::INITIAL);
    EXPECT_TRUE(spinUntil([&] { return tools.callsOf(QStringLiteral("killall")).size() > killsBefore; }));
    EXPECT_TRUE(spinUntil([] { return !isUserLogin(); })) << "the sign-in went too";
    EXPECT_EQ(route(), QStringLiteral("/SIGN_IN_ROUTE"));
    // After the cache is cleared the stack holds sign-in alone, with no route left to go back to.
    EXPECT_EQ(AppState::navigatorKey().stack(), QStringList({"/SIGN_IN_ROUTE"}));
    const std::optional<AppColors> colors = SharedStore::getAppColors();
    ASSERT_TRUE(colors.has_value());
    // Stored colors are replaced by the defaults, not removed. The two checks below pin the
    // gradient's first color and the exit button color.
    EXPECT_EQ(colors->toJson(), AppColors::defaults().toJson());
    EXPECT_EQ(colors->backgroundGradient->value(0), QColor(0x23, 0x22, 0x5E));
    EXPECT_EQ(colors->exitButton, QColor(0xF4, 0x43, 0x36));
}

TEST_F(StartFlow, ExitWaitsForTheOrderlyStopOnlyWhileAConnectionIsUp)
{
    initSystemTray(false);
    // Disconnected: the program ends without touching the engines.
    tray->onMenuItem(QStringLiteral("exit"));
    ASSERT_TRUE(spinUntil([&] { return !ended.empty(); }));
    EXPECT_EQ(ended, std::vector<int>{0});
    EXPECT_TRUE(tools.callsOf(QStringLiteral("killall")).empty());

    // Connected, with the DNS switched by the connection.
    runTask(CommandsUnix::switchDns(true));
    ASSERT_NE(tools.dnsServers(QStringLiteral("Wi-Fi")), QStringList{QStringLiteral("1.1.1.1")});
    velmorant::testing::ControllerState::setVpnStatus(main(), ReqStatus::SUCCESS);
    ended.clear();
    std::vector<QStringList> callsAtEnd;
    // Takes a snapshot of the calls as the program ends, so only what ran before the end is
    // checked.
    ProgramExit::setEnder([&](int code) {
        ended.push_back(code);
        callsAtEnd = tools.calls();
    });
    tray->onMenuItem(QStringLiteral("exit"));
    ASSERT_TRUE(spinUntil([&] { return !ended.empty(); }));
    EXPECT_EQ(ended, std::vector<int>{0});
    // Before the program ended: every engine ended by name, then the saved DNS put back.
    const auto at = [&](const QStringList &call) {
        // Index of the first matching call, or callsAtEnd.size() if it is absent, so a check below
        // `end` means the call was made.
        return static_cast<int>(std::find(callsAtEnd.begin(), callsAtEnd.end(), call) - callsAtEnd.begin());
    };
    const int end = static_cast<int>(callsAtEnd.size());
    for (const char *engine : {"xray", "mieru", "naive", "sing-box"})
        EXPECT_LT(at({"killall", "-9", QString::fromLatin1(engine)}), end) << engine;
    // Index of the last DNS restore. base() of the found reverse iterator points just past it, so
    // a restore at index 5 gives 6 - 0 - 1 = 5; with no restore, base() is begin() and the result
    // is -1.
    const int lastRestore = static_cast<int>(std::find(callsAtEnd.rbegin(), callsAtEnd.rend(),
                                                       QStringList{"networksetup", "-setdnsservers", "Wi-Fi", "1.1.1.1"})
                                                 .base()
                                             - callsAtEnd.begin())
                            - 1;
    // The DNS restore must follow the kill of sing-box, the last engine in the list above.
    EXPECT_GT(lastRestore, at({"killall", "-9", "sing-box"})) << "the DNS restore comes last";
}

TEST_F(StartFlow, FirstStartAsksThePasswordCleansUpSignsInAndOpensHome)
{
    // An earlier run left its DNS changed and no password is stored yet.
    runTask(CommandsUnix::switchDns(true));
    ASSERT_NE(tools.dnsServers(QStringLiteral("Wi-Fi")), QStringList{QStringLiteral("1.1.1.1")});
    // No admin password and no token, so the entry asks for the password and then leads to
    // sign-in.
    session.setAdminPassword(QString());
    SharedStore::setEncryptedToken(QString());
    accounts.setPayloadReply(kApi + QStringLiteral("/login"), kStartDashboard, key(), iv());
    dashboardReply();
    // Calls from the setup are counted so they are left out below.
    const std::size_t callsBefore = tools.calls().size();

    freshStart();
    splashClock.advance(SplashScreen::kEnterDelayMs);
    ASSERT_TRUE(spinUntil([&] { return topLayer() && topLayer()->objectName() == QLatin1String("PasswordDialog"); }));
    // Before the password is given, no tool may run.
    EXPECT_EQ(tools.calls().size(), callsBefore) << "nothing is cleaned up before the password";
    auto *field = topLayer()->findChild<AppTextField *>(QStringLiteral("passwordField"));
    QTest::keyClicks(field->editor(), QStringLiteral("adm1n"));
    QTest::mouseClick(topLayer()->findChild<QPushButton *>(QStringLiteral("confirmButton")), Qt::LeftButton);

    ASSERT_TRUE(spinUntil([&] { return route() == QStringLiteral("/SIGN_IN_ROUTE"); }, kWait));
    EXPECT_EQ(SharedStore::getSudoPass(), QStringLiteral("adm1n"));
    // The saved DNS came back first, then the engines were ended by name.
    const auto restoreAt = [&] {
        const std::vector<QStringList> calls = tools.calls();
        for (std::size_t i = callsBefore; i < calls.size(); ++i)
            if (calls[i] == QStringList{"networksetup", "-setdnsservers", "Wi-Fi", "1.1.1.1"})
                return static_cast<int>(i);
        return -1;
    };
    ASSERT_TRUE(spinUntil(
        [&] { return restoreAt() >= 0 && firstCall(QStringLiteral("killall"), QStringLiteral("xray")) >= 0; }, kWait));
    // The restore must come before the first killall of xray, and the Wi-Fi servers must end up as
    // 1.1.1.1.
    EXPECT_LT(restoreAt(), firstCall(QStringLiteral("killall"), QStringLiteral("xray")));
    EXPECT_TRUE(
        spinUntil([&] { return tools.dnsServers(QStringLiteral("Wi-Fi")) == QStringList{QStringLiteral("1.1.1.1")}; }));

    // The prompt went with the navigation; the conversion-library question
    // waits for the first connection.
    ASSERT_TRUE(settleUntil([&] { return topLayer() == nullptr; }));

    auto *screen = qobject_cast<SignInScreen *>(shell()->shownScreen());
    ASSERT_NE(screen, nullptr);
    QTest::keyClicks(screen->userNameField()->editor(), QStringLiteral("ali"));
    QTest::keyClicks(screen->passwordField()->editor(), QStringLiteral("s3cret"));
    QTest::mouseClick(screen->signInButton(), Qt::LeftButton);
    // Signing in with the fields typed goes home with the login reply. Its user must be "ali", the
    // username in kStartDashboard.
    ASSERT_TRUE(spinUntil([&] { return route() == QStringLiteral("/HOME_ROUTE") && main().loginRp().has_value(); }));
    ASSERT_TRUE(main().loginRp()->data && main().loginRp()->data->user);
    EXPECT_EQ(main().loginRp()->data->user->username, std::optional<std::string>("ali"));
    // The entry armed the watchdog even though this start went through the password and sign-in.
    EXPECT_NE(SplashScreen::watchdog(), nullptr);
}

TEST_F(StartFlow, ARefusedTokenLeadsToSignInOnceAndStaysThere)
{
    passwordKnown();
    signedIn();
    // Version 2.3.0 makes the entry wait for the dashboard, which the 401 reply refuses.
    runTask(SharedStore::set(QStringLiteral("cacheVersionKey"), QStringLiteral("2.3.0")));
    accounts.setReply(kApi + QStringLiteral("/dashboard"), {401, R"({"message":"Unauthenticated."})"});
    main().setSeams({.retryClock = &splashClock});

    freshStart();
    splashClock.advance(SplashScreen::kEnterDelayMs);
    // A copy of the watchdog is kept to show at the end that the second entry armed no other.
    ASSERT_TRUE(spinUntil([] { return SplashScreen::watchdog() != nullptr; }));
    ProcessChecker *watchdog = SplashScreen::watchdog();
    // The refusal brings the start screen back; its own entry then finds no token.
    ASSERT_TRUE(spinUntil(
        [&] { return requestsTo(QStringLiteral("/dashboard")) == 1 && splash() && !splash()->entryStarted(); }));
    ASSERT_TRUE(spinUntil([&] { return splash()->autoEnterScheduled(); }));
    splashClock.advance(SplashScreen::kEnterDelayMs);
    ASSERT_TRUE(spinUntil([&] { return route() == QStringLiteral("/SIGN_IN_ROUTE"); }));
    // Fifteen seconds on the retry clock, a second at a time, leave room for any retry to fire if
    // one were scheduled.
    for (int second = 0; second < 15; ++second) {
        splashClock.advance(1000);
        QCoreApplication::processEvents();
    }
    EXPECT_TRUE(nothingHappens(
        [&] { return route() != QStringLiteral("/SIGN_IN_ROUTE") || requestsTo(QStringLiteral("/dashboard")) > 1; }));
    EXPECT_EQ(route(), QStringLiteral("/SIGN_IN_ROUTE"));
    EXPECT_EQ(AppState::navigatorKey().stack(), QStringList({"/SIGN_IN_ROUTE"}));
    // Only the refused request was made; the refusal schedules no retry.
    EXPECT_EQ(requestsTo(QStringLiteral("/dashboard")), 1) << "no retry with a refused token";
    EXPECT_EQ(SplashScreen::watchdog(), watchdog) << "the second entry armed no second watchdog";
}

// ---- The start-up clean-up of what an earlier run left, and what it cannot mend.

namespace {

// An Xray server whose configuration carries its own "proxy" outbound.
VpnService cleanUpXrayServer()
{
    // The authorization_string here is a JSON object with its own "proxy" outbound, not a URL as
    // in kStartDashboard.
    return VpnService::fromJson(json::Json::parse(R"({"id": "x-1", "name": "Map", "protocol_type": "v2ray_protocol",
        "authorization_string": {"outbounds": [{"tag": "proxy", "protocol": "vless", "settings": {"vnext": [
            {"address": "203.0.113.4", "port": 443, "users": [{"id": "uuid-7d1e", "encryption": "none"}]}]}}]}})"));
}

// Counts calls whose arguments all match exactly; a call with an extra argument is not counted.
int countOf(const std::vector<QStringList> &calls, const QStringList &call)
{
    return static_cast<int>(std::count(calls.begin(), calls.end(), call));
}

// A clean-up step to hold: holdCalls gets its tool, a word in its arguments and the number of
// calls. name becomes the test-name suffix.
struct SlowCleanUp {
    const char *name;
    const char *tool; // the clean-up's tool held while connect is tapped
    const char *word;
    int calls;
};

} // namespace

// Runs the clean-up test once for each held step.
class StartFlowCleanUp : public StartFlow, public ::testing::WithParamInterface<SlowCleanUp> {};

// With real sudo a connect tapped as the home screen opens could meet the
// clean-up half way: its DNS restore and its killall by name then undid the
// connection. The connect now waits for the clean-up's end, however slow its
// tools, and comes up whole: DNS and proxy set once, its engine left alone.
TEST_P(StartFlowCleanUp, AConnectTappedWhileItRunsWaitsForItsEndAndComesUpWhole)
{
    // Each row holds one step of the start-up clean-up: its single sudo -v check, or its four
    // killall -9 calls. A connect tapped meanwhile must start nothing until the step is released.
    const SlowCleanUp &row = GetParam();
    passwordKnown();
    signedIn();
    runTask(SharedStore::set(QStringLiteral("cacheVersionKey"), QStringLiteral("2.4.0")));
    dashboardReply();
    SharedStore::setInterfaceAdapter(InterfaceAdapterMode::PROXY);
    records.timings.ocDnsRestoreDelayMs = 0; // the clean-up's late DNS restore within the test
    tools.holdCalls(QString::fromLatin1(row.tool), QString::fromLatin1(row.word), row.calls);
    // Calls from setup are counted; since() returns only the calls made after them.
    const std::size_t before = tools.calls().size();
    const auto since = [&] {
        std::vector<QStringList> calls = tools.calls();
        calls.erase(calls.begin(), calls.begin() + static_cast<std::ptrdiff_t>(before));
        return calls;
    };
    const auto heldCallMade = [&] {
        for (const QStringList &call : since())
            if (call.value(0) == QLatin1String(row.tool) && call.contains(QLatin1String(row.word)))
                return true;
        return false;
    };
    // Xray counts as started when a sudo call containing "run" has "/xray" in its joined
    // arguments.
    const auto xrayStarted = [&] {
        for (const QStringList &call : since())
            if (call.value(0) == QLatin1String("sudo") && call.contains(QStringLiteral("run"))
                && call.join(QLatin1Char(' ')).contains(QStringLiteral("/xray")))
                return true;
        return false;
    };
    const QString resolver = getSelectedDnsAddress();
    // The DNS call the connection is expected to make, with the chosen resolver on Wi-Fi.
    const QStringList dnsSet{"networksetup", "-setdnsservers", "Wi-Fi", resolver};

    freshStart();
    splashClock.advance(SplashScreen::kEnterDelayMs);
    // The home wait follows only once the clean-up has reached the held step, so the connect below
    // is sure to meet it half way.
    ASSERT_TRUE(spinUntil(heldCallMade, kWait)) << "the clean-up never reached its " << row.tool;
    ASSERT_TRUE(spinUntil([&] { return route() == QStringLiteral("/HOME_ROUTE"); }));

    main().setVpnService(cleanUpXrayServer());
    // toggleVpn returns while the connection waits: no xray and no DNS call, with the status held
    // at LOADING.
    runTask(main().toggleVpn());
    EXPECT_TRUE(nothingHappens([&] { return xrayStarted() || countOf(since(), dnsSet) > 0; }))
        << "the connection began while the clean-up ran";
    EXPECT_EQ(main().vpnStatus(), ReqStatus::LOADING);

    tools.releaseCalls();
    // Once the held calls run, the connection must come up.
    ASSERT_TRUE(velmorant::testing::statusBecomes(main(), ReqStatus::SUCCESS));
    // Everything the clean-up and the connection asked for has run.
    ASSERT_TRUE(spinUntil(
        [&] {
            return tools.proxy(QStringLiteral("Wi-Fi"), QStringLiteral("socksfirewall"))
                       == QStringLiteral("on 127.0.0.1 10808")
                   && CommandsUnix::networkSettingsIdle() && !CmdDecision::startupRepairRunning();
        },
        kWait));

    const std::vector<QStringList> calls = since();
    // DNS and proxy each set exactly once: neither was done twice nor undone by the clean-up.
    EXPECT_EQ(countOf(calls, dnsSet), 1) << "the DNS set once";
    EXPECT_EQ(countOf(calls, {"networksetup", "-setsocksfirewallproxy", "Wi-Fi", "127.0.0.1", "10808"}), 1)
        << "the proxy set once";
    EXPECT_EQ(tools.dnsServers(QStringLiteral("Wi-Fi")), QStringList{resolver});
    EXPECT_EQ(main().vpnStatus(), ReqStatus::SUCCESS);
    EXPECT_TRUE(alive(records.xrayPID)) << "the engine of the new connection runs";
    EXPECT_EQ(std::count(codes.begin(), codes.end(), 41) + std::count(codes.begin(), codes.end(), 32), 0)
        << "the connection never ended or failed";
    // From the first sudo call of xray on, no killall may appear, so the clean-up killed nothing
    // of the new connection.
    const auto engineStart = std::find_if(calls.begin(), calls.end(), [](const QStringList &call) {
        return call.value(0) == QLatin1String("sudo") && call.join(QLatin1Char(' ')).contains(QStringLiteral("/xray"));
    });
    for (auto call = engineStart; call != calls.end(); ++call)
        EXPECT_NE(call->value(0), QStringLiteral("killall"))
            << "after the engine started: " << call->join(QLatin1Char(' ')).toStdString();

    // Disconnects so TearDown starts from INITIAL with no engine left running.
    runTask(main().toggleVpn());
    ASSERT_TRUE(velmorant::testing::statusBecomes(main(), ReqStatus::INITIAL));
}

// Row names become the test-name suffixes.
INSTANTIATE_TEST_SUITE_P(StartFlow, StartFlowCleanUp,
                         ::testing::Values(SlowCleanUp{"SudosCheckBeforeIt", "sudo", "-v", 1},
                                           SlowCleanUp{"ItsEndsByName", "killall", "-9", 4}),
                         [](const ::testing::TestParamInfo<SlowCleanUp> &row) { return row.param.name; });

// A quit that comes while the clean-up puts a crashed run's leftovers back
// waits for it, so the program does not go with the proxy still on and the
// clean-up's steps cut off half way; a clean-up that hangs holds the end only
// for the bound of an orderly stop, and the end that cannot wait then puts
// the network back.
class StartFlowQuitDuringCleanUp : public StartFlow, public ::testing::WithParamInterface<bool> {};

TEST_P(StartFlowQuitDuringCleanUp, TheProgramEndsWithTheNetworkPutBack)
{
    // true: the clean-up is released after the quit and must finish before the end. false: it
    // stays held and the end comes anyway.
    const bool cleanUpEnds = GetParam();
    passwordKnown();
    SharedStore::setInterfaceAdapter(InterfaceAdapterMode::PROXY);
    records.timings.ocDnsRestoreDelayMs = 0;
    // DNS and proxy are left on, with the four killall -9 calls held, so the clean-up stalls half
    // way.
    runTask(CommandsUnix::switchDns(true)); // as the crashed run's connection left them
    tools.setProxy(QStringLiteral("Wi-Fi"), QStringLiteral("socksfirewall"), QStringLiteral("on 127.0.0.1 10808"));
    tools.holdCalls(QStringLiteral("killall"), QStringLiteral("-9"), 4);
    const QuitRequests requests(*QCoreApplication::instance());
    freshStart();
    splashClock.advance(SplashScreen::kEnterDelayMs);
    ASSERT_TRUE(spinUntil([&] { return firstCall(QStringLiteral("killall"), QStringLiteral("xray")) >= 0; }, kWait))
        << "the clean-up never reached its ends by name";
    // The clean-up is known to be running before the quit is sent.
    ASSERT_TRUE(CmdDecision::startupRepairRunning());

    QEvent quit(QEvent::Quit);
    // sendEvent delivers the Quit at once, in this same turn.
    QCoreApplication::sendEvent(QCoreApplication::instance(), &quit);
    if (cleanUpEnds) {
        // While the clean-up runs, the quit must not end the program; releasing it lets the
        // clean-up finish and the end follow.
        EXPECT_TRUE(nothingHappens([&] { return !ended.empty(); })) << "the program ended while the clean-up ran";
        tools.releaseCalls();
    }
    ASSERT_TRUE(spinUntil([&] { return !ended.empty(); }, kWait)) << "the quit never ended the program";
    EXPECT_EQ(ended, std::vector<int>{0});
    // In the hung case the end comes while the clean-up still runs, bounded by the wait.
    if (!cleanUpEnds) {
        EXPECT_TRUE(CmdDecision::startupRepairRunning()) << "the end waited for no hung clean-up";
    }
    EXPECT_EQ(tools.proxy(QStringLiteral("Wi-Fi"), QStringLiteral("socksfirewall")),
              QStringLiteral("off 127.0.0.1 10808"));
    EXPECT_EQ(tools.dnsServers(QStringLiteral("Wi-Fi")), QStringList{QStringLiteral("1.1.1.1")});

    // Releases the held calls so the clean-up can end before TearDown.
    tools.releaseCalls();
    EXPECT_TRUE(spinUntil([] { return !CmdDecision::startupRepairRunning(); }, kWait));
}

INSTANTIATE_TEST_SUITE_P(StartFlow, StartFlowQuitDuringCleanUp, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool> &row) {
                             return row.param ? "TheCleanUpEnds" : "TheCleanUpHangs";
                         });

namespace {

struct LeftChanged {
    const char *name;
    bool proxy; // an earlier run's connection left the SOCKS proxy on
    bool dns;   // and its resolver
    // Stores a password that sudo no longer takes, so the prompt shows again after a refusal.
    bool refusedStoredPassword; // the prompt comes back after sudo refused the stored one
};

} // namespace

class StartFlowLeftChanged : public StartFlow, public ::testing::WithParamInterface<LeftChanged> {};

// After a crash the clean-up needs the administrator password; the prompt's
// cancel still ends the program, but first says what stays changed (read from
// the system against what this program set) and that the next start puts it
// back, in the window and the terminal. Nothing is said when nothing is.
TEST_P(StartFlowLeftChanged, CancellingThePromptSaysWhatStaysChangedBeforeTheProgramEnds)
{
    // Rows set the proxy, the DNS, both or neither. Each row reaches the prompt either with no
    // password stored or after sudo refused the stored one.
    const LeftChanged &row = GetParam();
    const QString resolver = getSelectedDnsAddress();
    if (row.dns) {
        runTask(CommandsUnix::switchDns(true)); // as the crashed run's connection set it
        ASSERT_EQ(tools.dnsServers(QStringLiteral("Wi-Fi")), QStringList{resolver});
    }
    if (row.proxy)
        tools.setProxy(QStringLiteral("Wi-Fi"), QStringLiteral("socksfirewall"), QStringLiteral("on 127.0.0.1 10808"));
    if (row.refusedStoredPassword) {
        passwordKnown();
        // The stored "adm1n" no longer matches what sudo takes, so the first clean-up attempt is
        // refused.
        tools.setSudoPassword(QStringLiteral("changed since"));
    } else {
        session.setAdminPassword(QString());
    }
    // Captures standard error until finish(), which returns what was written.
    velmorant::testing::StdoutCapture terminal(STDERR_FILENO);
    freshStart();
    splashClock.advance(SplashScreen::kEnterDelayMs);
    ASSERT_TRUE(spinUntil([&] { return topLayer() && topLayer()->objectName() == QLatin1String("PasswordDialog"); }));
    QTest::mouseClick(topLayer()->findChild<QPushButton *>(QStringLiteral("cancelButton")), Qt::LeftButton);

    // With nothing left changed, cancel ends the program with code 1 at once and writes nothing
    // with the "Velmorant:" prefix.
    if (!row.proxy && !row.dns) {
        ASSERT_TRUE(spinUntil([&] { return !ended.empty(); }));
        EXPECT_EQ(ended, std::vector<int>{1});
        EXPECT_FALSE(terminal.finish().contains("Velmorant:"));
        return;
    }
    // Otherwise a NetworkLeftDialog shows first, and the program waits on it.
    ASSERT_TRUE(spinUntil([&] { return topLayer() && topLayer()->objectName() == QLatin1String("NetworkLeftDialog"); }));
    EXPECT_TRUE(ended.empty()) << "the program waits until the user has read it";
    const QString message = topLayer()->findChild<QLabel *>(QStringLiteral("message"))->text();
    // The message names the proxy address only if the proxy is on, the resolver only if the DNS is
    // changed, and names the next start in both cases.
    EXPECT_EQ(message.contains(QStringLiteral("127.0.0.1:10808")), row.proxy) << message.toStdString();
    EXPECT_EQ(message.contains(resolver), row.dns) << message.toStdString();
    EXPECT_TRUE(message.contains(QStringLiteral("next start"))) << message.toStdString();
    const QByteArray said = terminal.finish();
    EXPECT_EQ(said.contains("127.0.0.1:10808"), row.proxy) << said.toStdString();
    EXPECT_EQ(said.contains(resolver.toUtf8()), row.dns) << said.toStdString();
    EXPECT_TRUE(said.contains("the next start puts")) << said.toStdString();
    // Nothing was put back meanwhile: the program had no password for it.
    EXPECT_EQ(tools.proxy(QStringLiteral("Wi-Fi"), QStringLiteral("socksfirewall")).startsWith(QStringLiteral("on")),
              row.proxy);

    // The dialog's exit button ends the program with code 1, as the cancel would.
    QTest::mouseClick(topLayer()->findChild<QPushButton *>(QStringLiteral("exitButton")), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return !ended.empty(); }));
    EXPECT_EQ(ended, std::vector<int>{1});
}

// Row names become the test-name suffixes.
INSTANTIATE_TEST_SUITE_P(StartFlow, StartFlowLeftChanged,
                         ::testing::Values(LeftChanged{"ProxyAndDnsAtTheFirstPrompt", true, true, false},
                                           LeftChanged{"DnsAfterARefusedStoredPassword", false, true, true},
                                           LeftChanged{"ProxyAfterARefusedStoredPassword", true, false, true},
                                           LeftChanged{"NothingAtTheFirstPrompt", false, false, false},
                                           LeftChanged{"NothingAfterARefusedStoredPassword", false, false, true}),
                         [](const ::testing::TestParamInfo<LeftChanged> &row) { return row.param.name; });

// A quit request while the prompt shows (the host's first signal, the
// session's end) cannot run the clean-up either: the terminal hears what
// stays changed, and the program still ends at once, waiting for no click.
TEST_F(StartFlow, AQuitWhileThePromptShowsTellsTheTerminalWhatStaysChanged)
{
    // DNS and proxy left changed and no password, so the entry stops at the prompt.
    runTask(CommandsUnix::switchDns(true)); // as the crashed run's connection set it
    const QString resolver = getSelectedDnsAddress();
    tools.setProxy(QStringLiteral("Wi-Fi"), QStringLiteral("socksfirewall"), QStringLiteral("on 127.0.0.1 10808"));
    session.setAdminPassword(QString());
    velmorant::testing::StdoutCapture terminal(STDERR_FILENO);
    const QuitRequests requests(*QCoreApplication::instance());
    freshStart();
    splashClock.advance(SplashScreen::kEnterDelayMs);
    ASSERT_TRUE(spinUntil([&] { return topLayer() && topLayer()->objectName() == QLatin1String("PasswordDialog"); }));

    // A Quit while the prompt shows ends the program with code 0 at once, with no
    // NetworkLeftDialog to click through.
    QEvent quit(QEvent::Quit);
    QCoreApplication::sendEvent(QCoreApplication::instance(), &quit);
    ASSERT_TRUE(spinUntil([&] { return !ended.empty(); }));
    EXPECT_EQ(ended, std::vector<int>{0});
    EXPECT_NE(topLayer() ? topLayer()->objectName() : QString(), QLatin1String("NetworkLeftDialog"))
        << "a quit waits for no click";
    // The terminal still hears the proxy, the resolver and the next start.
    const QByteArray said = terminal.finish();
    EXPECT_TRUE(said.contains("127.0.0.1:10808")) << said.toStdString();
    EXPECT_TRUE(said.contains(resolver.toUtf8())) << said.toStdString();
    EXPECT_TRUE(said.contains("the next start puts")) << said.toStdString();
}

// The clean-up that a refused password stopped runs once another is taken,
// and only then may a connection begin.
TEST_F(StartFlow, ACleanUpStoppedByARefusedPasswordRunsOnceAnotherIsTaken)
{
    // The DNS is left on the resolver, and sudo refuses the stored password.
    runTask(CommandsUnix::switchDns(true));
    const QString resolver = getSelectedDnsAddress();
    ASSERT_EQ(tools.dnsServers(QStringLiteral("Wi-Fi")), QStringList{resolver});
    passwordKnown();
    tools.setSudoPassword(QStringLiteral("changed since"));
    freshStart();
    splashClock.advance(SplashScreen::kEnterDelayMs);
    ASSERT_TRUE(spinUntil([&] { return topLayer() && topLayer()->objectName() == QLatin1String("PasswordDialog"); }));
    // Until a password sudo takes is given, nothing is put back.
    EXPECT_EQ(tools.dnsServers(QStringLiteral("Wi-Fi")), QStringList{resolver}) << "nothing ran without the password";

    auto *field = topLayer()->findChild<AppTextField *>(QStringLiteral("passwordField"));
    QTest::keyClicks(field->editor(), QStringLiteral("changed since"));
    QTest::mouseClick(topLayer()->findChild<QPushButton *>(QStringLiteral("confirmButton")), Qt::LeftButton);
    EXPECT_TRUE(spinUntil(
        [&] { return tools.dnsServers(QStringLiteral("Wi-Fi")) == QStringList{QStringLiteral("1.1.1.1")}; }, kWait))
        << "the user's DNS back";
    EXPECT_TRUE(spinUntil([&] { return firstCall(QStringLiteral("killall"), QStringLiteral("xray")) >= 0; }, kWait));
    // The program goes on, not ended.
    EXPECT_TRUE(ended.empty());
}

// Sudo runs nothing for this account at all: the program goes on, and the
// user hears what stays changed (the password is not the trouble, so no
// prompt can mend it).
TEST_F(StartFlow, ACleanUpSudoRunsNothingForSaysWhatStaysChanged)
{
    runTask(CommandsUnix::switchDns(true));
    const QString resolver = getSelectedDnsAddress();
    passwordKnown();
    // Sudo answers that the account may run nothing, so no password could help.
    tools.setSudoAnswer(QStringLiteral("not-in-sudoers"));
    QStringList told;
    // The connection lives with `context` and is removed when `context` is destroyed at the end of
    // the test, so the lambda never outlives `told`.
    QObject context;
    QObject::connect(&records.notifier, &CommandNotifier::startRefused, &context,
                     [&told](const QString &message) { told << message; });
    velmorant::testing::StdoutCapture terminal(STDERR_FILENO);
    freshStart();
    splashClock.advance(SplashScreen::kEnterDelayMs);
    // Exactly two notices: first the translated sudoAccountNotAllowed text, then one naming the
    // resolver that stays.
    ASSERT_TRUE(spinUntil([&] { return told.size() == 2; }, kWait)) << told.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(told.at(0), Localization::tr(QStringLiteral("sudoAccountNotAllowed")));
    EXPECT_TRUE(told.at(1).contains(resolver)) << told.at(1).toStdString();
    // The resolver is named on standard error as well, the DNS stays changed, and the program goes
    // on.
    EXPECT_TRUE(terminal.finish().contains(resolver.toUtf8()));
    EXPECT_EQ(tools.dnsServers(QStringLiteral("Wi-Fi")), QStringList{resolver});
    EXPECT_TRUE(ended.empty());
}
