// The account operations of the main controller against the HTTPS stand-in
// of the account service; sign-out also with the engine stand-ins running.
#include "logic/main_controller.h"

#include "core/navigation/navigator.h"
#include "logic/notification_controller.h"
#include "ui/widgets/app_buttons.h"

#include "support/controller_state.h"
#include "support/account_controller_fixture.h"
#include "support/presented.h"

#include <QSignalSpy>
#include <QTest>

using namespace velmorant;
using velmorant::testing::dashboardWith;
using velmorant::testing::presented;
using velmorant::testing::runTask;
using velmorant::testing::singBoxServerJson;
using velmorant::testing::spinUntil;
using velmorant::testing::statusBecomes;

namespace {

class AccountOperations : public velmorant::testing::AccountControllerTest {
protected:
    // Each test starts from the shared controller fixture with a device published to the messenger
    // under the name MacBook Air.
    void SetUp() override
    {
        AccountControllerTest::SetUp();
        messenger.publishService(device);
        device->name = QStringLiteral("MacBook Air");
    }
    // Builds a device list from id and active-flag pairs; a nullopt flag leaves isActive unset, so
    // tests can mix active, inactive and unknown devices.
    static OverflowDevices devicesOf(std::initializer_list<std::pair<const char *, std::optional<bool>>> devices)
    {
        OverflowDevices overflow;
        for (const auto &[id, active] : devices) {
            Devices device;
            device.id = id;
            device.isActive = active;
            overflow.devices.push_back(device);
        }
        return overflow;
    }
    // Lists the ids in order, writing ? for a device without one, so a list compares as a plain
    // QStringList.
    static QStringList idsOf(const OverflowDevices &overflow)
    {
        QStringList ids;
        for (const Devices &device : overflow.devices)
            ids << QString::fromStdString(device.id.value_or("?"));
        return ids;
    }
    std::shared_ptr<velmorant::testing::FakeDeviceInfo> device = std::make_shared<velmorant::testing::FakeDeviceInfo>();
};

} // namespace

TEST_F(AccountOperations, SignInChecksItsInputsThenAnswersEachRefusalInItsOwnWay)
{
    // Inputs missing locally stop the sign-in before any request: both empty gives no toast, one
    // missing names it, and the status stays INITIAL.
    const struct {
        const char *name;
        QString username;
        QString password;
        QStringList toasts;
    } local[] = {
        {"both empty", {}, {}, {}},
        {"no user name", {}, QStringLiteral("pw"), {QStringLiteral("Enter your user name")}},
        {"no password", QStringLiteral("ada"), {}, {QStringLiteral("Enter your password")}},
    };
    for (const auto &c : local) {
        controller->enterUsername(c.username);
        controller->enterPassword(c.password);
        runTask(controller->login());
        EXPECT_EQ(toastTexts(), c.toasts) << c.name;
        EXPECT_EQ(controller->loginStatus(), ReqStatus::INITIAL) << c.name;
        // The toast clock moves 10 s per case, so each case's toasts are read without those of the
        // case before.
        toastClock.advance(10000);
    }
    EXPECT_EQ(requestsTo(QStringLiteral("/login")), 0);

    const struct {
        const char *name;
        int status; // 0: nothing answers
        QStringList toasts;
        QStringList sheets;
    } refusals[] = {
        {"422", 422, {QStringLiteral("The email or password is incorrect.")}, {}},
        {"500", 500, {}, {QStringLiteral("RetrySheet")}},
        {"401", 401, {}, {}},
        {"403", 403, {}, {}},
        {"no answer", 0, {QStringLiteral("Network error")}, {}}, // last: the client goes elsewhere
    };
    // Each refusal ends FAILED but answers in its own way: 422 toasts a fixed
    // incorrect-credentials text, 500 opens the retry sheet, 401 and 403 show neither, and no
    // answer toasts a network error.
    for (const auto &c : refusals) {
        if (c.status == 0) {
            // The HTTP client is rebuilt from the session so that the changed remote base is the
            // one requests go to.
            session.setRemoteBase(QStringLiteral("127.0.0.1:9")); // nothing listens there
            AppService::httpClient = runTask(buildHttp(&session));
        } else {
            replyAt(QStringLiteral("/login"), c.status, R"({"message": "refused", "devices": []})");
        }
        controller->enterUsername(QStringLiteral("ada"));
        controller->enterPassword(QStringLiteral("secret-pw"));
        runTask(controller->login());
        EXPECT_EQ(controller->loginStatus(), ReqStatus::FAILED) << c.name;
        EXPECT_EQ(toastTexts(), c.toasts) << c.name;
        EXPECT_EQ(sheetNames(), c.sheets) << c.name;
        // The sign-in sends no token: even its 401 leaves the inputs as typed.
        EXPECT_EQ(controller->username(), QStringLiteral("ada")) << c.name;
        toastClock.advance(10000);
        if (c.status == 500) {
            // The retry sheet signs in again with the inputs as they stand.
            const int before = requestsTo(QStringLiteral("/login"));
            controller->enterPassword(QStringLiteral("other-pw"));
            // Return on the retry button fires it; the wait then needs exactly one more /login
            // request and a second FAILED, since the 500 reply still stands.
            auto *retry = sheets->findChild<AppButton *>(QStringLiteral("retryButton"));
            ASSERT_TRUE(retry);
            QTest::keyClick(retry, Qt::Key_Return);
            ASSERT_TRUE(spinUntil([&] { return requestsTo(QStringLiteral("/login")) == before + 1; }));
            EXPECT_EQ(velmorant::json::Json::parse(service.requests().back().body.toStdString())["password"],
                      "other-pw");
            ASSERT_TRUE(spinUntil([&] { return controller->loginStatus() == ReqStatus::FAILED; }));
            sheets->closeAll();
        }
    }
    EXPECT_EQ(Navigator::instance().stack(), (QStringList{"/RESTRICT_DEVICES_SCREEN"}))
        << "a 401 to the sign-in refuses the credentials, not a token; the 403 opens the device limit";
}

TEST_F(AccountOperations, ASuccessfulSignInEmptiesTheInputsAppliesTheDashboardAndAsksForTheNotices)
{
    // The notification controller is registered lazily with the test clock, so it is built only
    // when something first asks for it.
    DependencyContainer::lazyPut<NotificationController>([this] {
        NotificationTimings timings;
        timings.clock = &clock;
        return presented<NotificationController>(NotificationRepository(std::make_shared<AppService>()), timings);
    });
    // The sign-in reply carries a whole dashboard plus a token; success shows as cleared inputs,
    // the home route, server s1 selected and that token in the session.
    json::Json signedIn = dashboardWith({singBoxServerJson("s1", "uuid-a")});
    signedIn["token"] = "tok-signed-in";
    payloadAt(QStringLiteral("/login"), signedIn);
    dashboardAt(dashboardWith({singBoxServerJson("s1", "uuid-a")}));
    replyAt(QStringLiteral("/notifications"), 200, R"({"notifications": []})");
    controller->enterUsername(QStringLiteral("ada"));
    controller->enterPassword(QStringLiteral("secret-pw"));
    runTask(controller->login());

    EXPECT_TRUE(controller->username().isEmpty());
    EXPECT_TRUE(controller->password().isEmpty());
    ASSERT_TRUE(spinUntil([&] { return controller->loginStatus() == ReqStatus::SUCCESS; }));
    EXPECT_EQ(Navigator::instance().stack(), QStringList{"/HOME_ROUTE"});
    EXPECT_EQ(controller->selectedVpnService()->id, "s1");
    EXPECT_TRUE(spinUntil([&] { return requestsTo(QStringLiteral("/notifications")) >= 1; }));
    EXPECT_EQ(requestsTo(QStringLiteral("/dashboard")), 1);
    EXPECT_EQ(session.token(), QStringLiteral("tok-signed-in"));
}

TEST_F(AccountOperations, SignOutStopsAConnectionOnOrConnectingBeforeTheCacheGoesAndEndsEverythingOfTheAccount)
{
    secrets = {QStringLiteral("uuid-a")};
    // The fixture starts signed in, so this first sign-out reaches /logout once.
    runTask(controller->logout());
    EXPECT_EQ(requestsTo(QStringLiteral("/logout")), 1) << "signed in: the fixture stored a token";

    const struct {
        const char *name;
        bool connecting;
    } cases[] = {{"connected", false}, {"connecting", true}};
    for (const auto &c : cases) {
        // Each case signs in again by hand: a new token in the session and the encrypted store,
        // the home route, and a forced dashboard fetch.
        session.setToken(QStringLiteral("tok-%1").arg(c.name));
        SharedStore::setEncryptedToken(session.token());
        Navigator::instance().pushNamedAndRemoveAll(QStringLiteral("/HOME_ROUTE"));
        dashboardAt(dashboardWith({singBoxServerJson("s1", "uuid-a")}));
        FetchDataOptions startUp;
        startUp.forceFetch = true;
        runTask(controller->fetchData(startUp));
        // The scripted sing-box only prints a line and never reports a start, so the connection
        // waits in LOADING; without the script it reaches SUCCESS.
        if (c.connecting)
            tools.scriptEngine(QStringLiteral("sing-box"), {QStringLiteral("out warming up")}); // never starts
        runTask(controller->toggleVpn());
        ASSERT_TRUE(statusBecomes(*controller, c.connecting ? ReqStatus::LOADING : ReqStatus::SUCCESS)) << c.name;
        // A running engine shows as records.singPID leaving -1; the sign-out must bring it back to
        // -1.
        ASSERT_TRUE(spinUntil([this] { return records.singPID != -1; }, kWait)) << c.name;

        // A background refresh failed: its retry waits.
        replyAt(QStringLiteral("/dashboard"), 500, "{}");
        // Setting navigate to false makes this a background refresh; its 500 leaves a retry
        // pending that the sign-out has to cancel.
        FetchDataOptions background;
        background.navigate = false;
        runTask(controller->fetchData(background));
        ASSERT_TRUE(controller->isRetryPending()) << c.name;

        // On the first event 41 the listener notes whether tokenKey is still in the preferences,
        // which shows the engines stop while the cache still holds the token.
        std::optional<bool> tokenStoredAtStop;
        const int stopListener = connectionEventStreamV2Ray().listen([&](int code) {
            if (code == 41 && !tokenStoredAtStop)
                tokenStoredAtStop = prefs->values.count(QStringLiteral("tokenKey")) == 1;
        });
        replyAt(QStringLiteral("/logout"), 200, R"({"message": "bye"})");
        runTask(controller->logout());
        // The listener is removed right away, so later events on the stream cannot reach the
        // locals it captured by reference.
        connectionEventStreamV2Ray().cancel(stopListener);

        EXPECT_EQ(controller->logoutStatus(), ReqStatus::SUCCESS) << c.name;
        EXPECT_EQ(tokenStoredAtStop, std::optional<bool>(true)) << c.name << ": the engines end first";
        EXPECT_EQ(records.singPID, -1) << c.name;
        EXPECT_EQ(controller->vpnStatus(), ReqStatus::INITIAL) << c.name;
        EXPECT_EQ(Navigator::instance().stack(), QStringList{"/SIGN_IN_ROUTE"}) << c.name;
        EXPECT_TRUE(SharedStore::getEncryptedToken().isEmpty()) << c.name;
        EXPECT_TRUE(session.token().isEmpty()) << c.name;
        EXPECT_FALSE(SharedStore::getDashboard()) << c.name;
        EXPECT_FALSE(controller->isRetryPending()) << c.name;
        // After the sign-out the stored colours still hold an exit button colour, 0xF4 0x43 0x36.
        ASSERT_TRUE(SharedStore::getAppColors() && SharedStore::getAppColors()->exitButton) << c.name;
        EXPECT_EQ(*SharedStore::getAppColors()->exitButton, QColor(0xF4, 0x43, 0x36)) << c.name;
        // Moving the clock 10 s past the failed refresh brings no new /dashboard request, so the
        // pending retry ended with the sign-out.
        const int requests = requestsTo(QStringLiteral("/dashboard"));
        clock.advance(10000);
        QCoreApplication::processEvents();
        EXPECT_EQ(requestsTo(QStringLiteral("/dashboard")), requests) << c.name;
        // Restores a sing-box that starts, so the case after a connecting one begins from a
        // working engine.
        tools.scriptEngine(QStringLiteral("sing-box"), {QStringLiteral("start")});
    }

    // Signed out: nothing to send.
    const int logouts = requestsTo(QStringLiteral("/logout"));
    runTask(controller->logout());
    EXPECT_EQ(requestsTo(QStringLiteral("/logout")), logouts);
}

TEST_F(AccountOperations, ASignOutAnnouncesTheSignInScreenAndOpensNothingByItself)
{
    // A controller nobody presents: the navigator stays as it is.
    MainController alone(AppRepository(std::make_shared<AppService>(), session), records);
    // Built outside the container and never presented, this controller can only announce, so its
    // signals are watched instead of the navigator.
    QSignalSpy routes(&alone, &Announcer::open);
    QSignalSpy overlay(&alone, &Announcer::loading);
    Navigator::instance().pushNamedAndRemoveAll(QStringLiteral("/HOME_ROUTE"));
    replyAt(QStringLiteral("/logout"), 200, R"({"message": "bye"})");
    runTask(alone.logout());
    ASSERT_EQ(routes.size(), 1);
    EXPECT_EQ(routes[0][0].toString(), QStringLiteral("/SIGN_IN_ROUTE"));
    EXPECT_EQ(routes[0][1].value<Opening>(), Opening::popThenReplaceAll) << "the top sheet or page goes first";
    // The overlay is raised and then lowered around the request: exactly two loading signals, true
    // then false.
    ASSERT_EQ(overlay.size(), 2);
    EXPECT_TRUE(overlay[0][0].toBool());
    EXPECT_FALSE(overlay[1][0].toBool());
    EXPECT_EQ(Navigator::instance().stack(), QStringList{"/HOME_ROUTE"});
}

TEST_F(AccountOperations, PasswordChangeIsCheckedLocallyThenSentAndClearedOnSuccess)
{
    // The first call lacks a current password and the second a confirmation matching in letter
    // case; neither sends a request, and only the mismatch shows a toast.
    controller->enterNewPassword(QStringLiteral("NewPass1"));
    controller->enterConfirmNewPassword(QStringLiteral("NewPass1"));
    runTask(controller->changePassword()); // no current password
    controller->enterCurrentPassword(QStringLiteral("old"));
    controller->enterConfirmNewPassword(QStringLiteral("newpass1")); // only the letter case differs
    runTask(controller->changePassword());
    EXPECT_EQ(toastTexts(), QStringList{"The new passwords do not match"});
    EXPECT_EQ(requestsTo(QStringLiteral("/change-password")), 0);
    EXPECT_EQ(controller->changePasswordStatus(), ReqStatus::INITIAL);

    // A 422 fails with the server's message as the last toast and keeps the typed inputs for
    // another try.
    replyAt(QStringLiteral("/change-password"), 422, R"({"message": "Current password is wrong"})");
    controller->enterConfirmNewPassword(QStringLiteral("NewPass1"));
    runTask(controller->changePassword());
    EXPECT_EQ(controller->changePasswordStatus(), ReqStatus::FAILED);
    EXPECT_EQ(toastTexts().last(), QStringLiteral("Current password is wrong"));
    EXPECT_EQ(controller->currentPassword(), QStringLiteral("old"));

    // On success the three inputs empty, the home route opens, and the body carries
    // current_password, password and password_confirmation as typed.
    replyAt(QStringLiteral("/change-password"), 200, R"({"message": "Password changed"})");
    runTask(controller->changePassword());
    EXPECT_EQ(controller->changePasswordStatus(), ReqStatus::SUCCESS);
    EXPECT_EQ(Navigator::instance().stack(), QStringList{"/HOME_ROUTE"});
    for (const auto &input : {controller->currentPassword(), controller->newPassword(), controller->confirmNewPassword()})
        EXPECT_EQ(input, QString());
    const auto body = velmorant::json::Json::parse(service.requests().back().body.toStdString());
    EXPECT_EQ(body["current_password"], "old");
    EXPECT_EQ(body["password"], "NewPass1");
    EXPECT_EQ(body["password_confirmation"], "NewPass1");
}

TEST_F(AccountOperations, EndingSessionsNarrowsTheDeviceList)
{
    replyAt(QStringLiteral("/terminate-other-session"), 200, R"({"message": "done"})");
    replyAt(QStringLiteral("/terminate-exact-session"), 200, R"({"message": "done"})");
    // Each case starts from d1 active, d2 unknown, d3 active and d4 inactive; ending the others
    // keeps d3, the last active one, ending d2 removes just it, and an unknown d9 changes nothing.
    const struct {
        const char *name;
        std::optional<QString> id; // none: the other sessions
        QStringList after;
    } cases[] = {
        {"others: the last active stays", std::nullopt, {"d3"}},
        {"one session", QStringLiteral("d2"), {"d1", "d3", "d4"}},
        {"an unknown session", QStringLiteral("d9"), {"d1", "d2", "d3", "d4"}},
    };
    for (const auto &c : cases) {
        controller->openAccountDevices(devicesOf({{"d1", true}, {"d2", std::nullopt}, {"d3", true}, {"d4", false}}));
        if (c.id)
            runTask(controller->terminateExactSession(*c.id));
        else
            runTask(controller->terminateOtherSessions());
        EXPECT_EQ(idsOf(*controller->overflowDevices()), c.after) << c.name;
    }
    // The d9 request was still sent, as the last body names it, and the case that ended the other
    // sessions left SUCCESS.
    EXPECT_EQ(controller->terminateOthersStatus(), ReqStatus::SUCCESS);
    EXPECT_EQ(velmorant::json::Json::parse(service.requests().back().body.toStdString())["session_id"], "d9");

    // With no active device there is none to keep, so ending the others empties the list.
    controller->openAccountDevices(devicesOf({{"d5", false}}));
    runTask(controller->terminateOtherSessions());
    EXPECT_EQ(idsOf(*controller->overflowDevices()), QStringList{}) << "no active device: the list empties";

    // A failed ending leaves the list as it was, d2 included.
    replyAt(QStringLiteral("/terminate-exact-session"), 500, "{}");
    controller->openAccountDevices(devicesOf({{"d1", true}, {"d2", false}}));
    runTask(controller->terminateExactSession(QStringLiteral("d2")));
    EXPECT_EQ(controller->terminateSessionStatus(), ReqStatus::FAILED);
    EXPECT_EQ(idsOf(*controller->overflowDevices()), (QStringList{"d1", "d2"}));
}

// Parts compare as numbers, not as text, and both versions need the same count of plain decimal
// parts: 2.10.0 beats 2.9.9, and 02.4.1 beats 2.4.0 as 2,4,1 against 2,4,0. 2.4 against 2.4.0, an
// empty version, 2.x, a -1 or a space inside a part are never newer.
TEST(VersionCompare, PartsAreDecimalNumbersOfTheSameCount)
{
    const struct {
        const char *offered;
        const char *current;
        bool newer;
    } cases[] = {
        {"2.10.0", "2.9.9", true}, {"2.4", "2.4.0", false},   {"2.4.0", "2.4.0", false},  {"2.x", "2.4", false},
        {"2.4.1", "2.4.0", true},  {"2.3.9", "2.4.0", false}, {"3.0.0", "2.99.99", true}, {"2.5.0", "2.x.0", false},
        {"02.4.1", "2.4.0", true}, {"2.4.0", "", false},      {"2.-1.0", "2.0.0", false}, {"2. 5.0", "2.4.0", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(MainController::isNewerVersion(QString::fromLatin1(c.offered), QString::fromLatin1(c.current)), c.newer)
            << c.offered << " against " << c.current;
}

TEST_F(AccountOperations, TheUpdateCheckAnswersInEveryOutcomeOncePerRun)
{
    // The running version is set to 2.9.9 for the query and the comparison, and cleared at the end
    // so later tests see it empty.
    appVersion() = QStringLiteral("2.9.9");
    const struct {
        const char *name;
        int status;
        QByteArray body;
        bool offered;
    } cases[] = {
        {"newer", 200, R"({"data": {"id": "u1", "version": "2.10.0", "type": "MACOS"}})", true},
        {"equal", 200, R"({"data": {"id": "u1", "version": "2.9.9"}})", false},
        {"not numbers", 200, R"({"data": {"id": "u1", "version": "2.x.0"}})", false},
        {"no version", 200, R"({"data": {"id": "u1"}})", false},
        {"failed", 500, "{}", false},
    };
    for (const auto &c : cases) {
        // updateChecked and the stored offer are reset so each case runs as a fresh start; the
        // callback must fire once in every case, with true and an offer only for 2.10.0, which
        // also opens the update route.
        updateChecked() = false;
        velmorant::testing::ControllerState::setUpdateOffer(*controller, std::nullopt);
        Navigator::instance().pushNamedAndRemoveAll(QStringLiteral("/HOME_ROUTE"));
        replyAt(QStringLiteral("/app-updates"), c.status, c.body);
        std::vector<std::pair<bool, std::optional<AppUpdateRp>>> answers;
        runTask(controller->checkAppUpdate([&answers](bool newUpdate, std::optional<AppUpdateRp> update) {
            answers.emplace_back(newUpdate, std::move(update));
        }));
        ASSERT_EQ(answers.size(), 1u) << c.name;
        EXPECT_EQ(answers[0].first, c.offered) << c.name;
        EXPECT_EQ(answers[0].second.has_value(), c.offered) << c.name;
        EXPECT_EQ(controller->appUpdate().has_value(), c.offered) << c.name;
        EXPECT_EQ(Navigator::instance().stack(),
                  QStringList{c.offered ? QStringLiteral("/UPDATE_ROUTE") : QStringLiteral("/HOME_ROUTE")})
            << c.name;
    }
    const auto &asked = service.requests().back();
    // The last request shows that the query carries the platform type MACOS and the running
    // version.
    EXPECT_TRUE(asked.query.contains(QStringLiteral("type=MACOS"))) << asked.query.toStdString();
    EXPECT_TRUE(asked.query.contains(QStringLiteral("version=2.9.9"))) << asked.query.toStdString();

    // Without a reset of updateChecked, a second check in the same run sends nothing and never
    // calls back.
    const int requests = requestsTo(QStringLiteral("/app-updates"));
    bool called = false;
    runTask(controller->checkAppUpdate([&called](bool, std::optional<AppUpdateRp>) { called = true; }));
    EXPECT_FALSE(called);
    EXPECT_EQ(requestsTo(QStringLiteral("/app-updates")), requests);
    appVersion() = QString();
}

TEST_F(AccountOperations, InAppNoticesWaitForADashboardAndShowEachIdOnce)
{
    json::Json dashboard = dashboardWith({singBoxServerJson("s1", "uuid-a")});
    dashboard["notifications"] = json::Json::array({{{"id", "n0"}, {"title", "Old"}, {"body", "seen"}},
                                                    {{"id", "n1"}, {"title", "Maintenance"}, {"body", "Sunday"}},
                                                    {{"id", "n2"}, {"title", "New servers"}, {"body", "Tokyo"}}});
    // n0 is stored as already received, so of the dashboard's three notices only n1 and n2 are
    // shown.
    runTask(SharedStore::set(QStringLiteral("receivedNotificationKey"), QStringLiteral("n0")));

    // Without a dashboard nothing is handled, and 3 s on the clock still brings no sheet.
    EXPECT_FALSE(controller->handleInAppNotification()) << "no dashboard yet";
    clock.advance(3000);
    EXPECT_TRUE(sheetNames().isEmpty());
    // Applying the dashboard and moving 1 s on shows two notice sheets, and the received list
    // grows to all three ids.
    controller->handleDashboardStates(replyOf(dashboard));
    clock.advance(1000);
    EXPECT_EQ(sheetNames(), (QStringList{"NoticeSheet", "NoticeSheet"}));
    EXPECT_EQ(SharedStore::get(QStringLiteral("receivedNotificationKey")), QStringLiteral("n0,n1,n2"));

    // Called again, it returns an empty list rather than nothing: a dashboard exists, yet every id
    // is known.
    const auto again = controller->handleInAppNotification();
    ASSERT_TRUE(again);
    EXPECT_TRUE(again->empty());

    // The next run, with the cached dashboard (written a moment after it was applied).
    ASSERT_TRUE(spinUntil([] { return SharedStore::getDashboard().has_value(); }));
    sheets->closeAll();
    // The container reset drops the first controller, so the one found next is built anew as in a
    // fresh run.
    DependencyContainer::reset();
    DependencyContainer::lazyPut<MainController>(
        [this] { return presented<MainController>(AppRepository(std::make_shared<AppService>(), session), records); });
    MainController &next = DependencyContainer::find<MainController>();
    // After onInit, handleInAppNotification returns a list, so a dashboard is at hand, and the
    // list is empty because every id was stored.
    runTask(next.onInit());
    const auto shown = next.handleInAppNotification();
    ASSERT_TRUE(shown);
    EXPECT_TRUE(shown->empty());
    EXPECT_TRUE(sheetNames().isEmpty());
}
