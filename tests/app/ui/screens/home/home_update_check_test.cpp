// The home screen's step after each build against the account stand-in: the
// update check once per run, the in-app notices after the update page.
#include "composition/app.h"
#include "data/datastores/local/singletons.h"
#include "logic/main_controller.h"
#include "ui/screens/home/home_screen.h"
#include "ui/screens/home/navigation_drawer.h"
#include "ui/widgets/app_scaffold.h"
#include "ui/widgets/dialog_host.h"

#include "support/controller_state.h"
#include "support/account_service_fixture.h"
#include "support/app_shell.h"
#include "support/root_view_fixture.h"
#include "support/settle.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>

using namespace velmorant;
using json::Json;
using velmorant::testing::settleUntil;
using velmorant::testing::shell;
using velmorant::testing::spinUntil;

namespace {

// Fixture that shows the root view over the account service fixture and seeds the controller so
// the home screen has one notice ready to show.
class HomeAfterBuild : public velmorant::testing::ShownRootViewOver<velmorant::testing::AccountServiceTest> {
protected:
    void SetUp() override
    {
        ShownRootViewOver::SetUp();
        // These flags outlive a single test, so each one is cleared before home opens and the test
        // begins as a fresh run.
        homeFirstFrameDone() = false;
        updateChecked() = false;
        updateScreenClosed() = false;
        inAppNotificationsShown() = false;
        // The offered version is 2.5.0 in the first test, which opens the update page, and 2.4.0
        // in the second, which does not.
        appVersion() = QStringLiteral("2.4.0");
        // The dashboard reply carries one notice titled "Maintenance"; notices() counts labels
        // with that exact text.
        LoginRp reply;
        reply.data = Data::fromJson(
            Json::parse(R"({"notifications": [{"id": "n-1", "title": "Maintenance", "body": "Tonight"}]})"));
        velmorant::testing::ControllerState::setDashboard(main(), reply);
        // Marking the dashboard loaded lets home use the seeded reply as it stands.
        velmorant::testing::ControllerState::setDashboardLoaded(main(), true);
    }
    void TearDown() override
    {
        // Later tests in this program start as a fresh run would.
        homeFirstFrameDone() = false;
        updateChecked() = false;
        updateScreenClosed() = false;
        inAppNotificationsShown() = false;
        ShownRootViewOver::TearDown();
    }
    static MainController &main() { return DependencyContainer::find<MainController>(); }
    // Counts "Maintenance" labels across every dialog layer, so a result of 1 means the notice is
    // on screen exactly once and not stacked.
    static int notices()
    {
        int count = 0;
        for (Layer *layer : shell()->dialogHost()->layers())
            for (QLabel *label : layer->findChildren<QLabel *>())
                count += label->text() == QLatin1String("Maintenance") ? 1 : 0;
        return count;
    }
    static HomeScreen *openHome()
    {
        // The stack is cleared and home pushed; the cast yields null if the shown screen is not a
        // HomeScreen.
        AppState::navigatorKey().pushNamedAndRemoveAll(QStringLiteral("/HOME_ROUTE"));
        return qobject_cast<HomeScreen *>(shell()->shownScreen());
    }
    // The controller announces a change and the screen is built again.
    static void rebuild(HomeScreen *home)
    {
        // The count is taken before the signal so the wait below only passes on a build caused by
        // this emit.
        const int before = home->updateCount();
        Q_EMIT main().changed();
        ASSERT_TRUE(spinUntil([&] { return home->updateCount() > before; }));
        // Lets work posted during that build run before the test checks notices or requests.
        QCoreApplication::processEvents();
    }
};

} // namespace

TEST_F(HomeAfterBuild, AnOfferedUpdateOpensItsPageAndTheNoticesFollowOnceAfterIt)
{
    // is_optional 1 marks this offer as one the user may skip.
    replyAt(QStringLiteral("/app-updates"), 200, R"({"data": {"version": "2.5.0", "is_optional": 1}})");
    HomeScreen *home = openHome();
    ASSERT_TRUE(spinUntil([] { return AppState::navigatorKey().currentRoute() == QLatin1String("/UPDATE_ROUTE"); }));
    EXPECT_TRUE(main().appUpdate().has_value());
    // Notices are held back while the update page is current.
    EXPECT_EQ(notices(), 0) << "not over the update page";

    // The user skips the update; home is built three times.
    updateScreenClosed() = true;
    // With updateScreenClosed set, this build releases the held notices.
    home = openHome();
    ASSERT_TRUE(spinUntil([] { return notices() == 1; }));
    rebuild(home);
    rebuild(home);
    // Three builds of home still make only one update request.
    EXPECT_EQ(requestsTo(QStringLiteral("/app-updates")), 1) << "once per run";
    EXPECT_EQ(notices(), 1) << "shown once";

    // The drawer offers the update; its band replaces the stack.
    shell()->dialogHost()->closeAll();
    home->scaffold()->openDrawer();
    QWidget *band = home->drawer()->findChild<QWidget *>(QStringLiteral("updateBand"));
    ASSERT_NE(band, nullptr);
    QTest::mouseClick(band, Qt::LeftButton, {}, band->rect().center());
    // The band clears the stack, so the update page is its only entry.
    EXPECT_EQ(AppState::navigatorKey().stack(), QStringList{QStringLiteral("/UPDATE_ROUTE")});
}

TEST_F(HomeAfterBuild, WithoutAnOfferTheNoticesComeRightAfterTheCheck)
{
    // Same version as appVersion, so no update is offered.
    replyAt(QStringLiteral("/app-updates"), 200, R"({"data": {"version": "2.4.0"}})");
    HomeScreen *home = openHome();
    ASSERT_TRUE(spinUntil([] { return notices() == 1; }));
    EXPECT_FALSE(main().appUpdate().has_value());
    // Home stays current and the notices appear without an update page.
    EXPECT_EQ(AppState::navigatorKey().currentRoute(), QStringLiteral("/HOME_ROUTE"));
    rebuild(home);
    rebuild(home);
    EXPECT_EQ(requestsTo(QStringLiteral("/app-updates")), 1);
    EXPECT_EQ(notices(), 1);

    // No update band; sign-out asks first and then calls the service.
    shell()->dialogHost()->closeAll();
    home->scaffold()->openDrawer();
    // With no offer, the drawer has no update band.
    EXPECT_EQ(home->drawer()->findChild<QWidget *>(QStringLiteral("updateBand")), nullptr);
    QWidget *logout = home->drawer()->findChild<QWidget *>(QStringLiteral("logoutEntry"));
    ASSERT_NE(logout, nullptr);
    QTest::mouseClick(logout, Qt::LeftButton, {}, logout->rect().center());
    // A QPointer becomes null once the dialog is deleted, which is what the cancel check waits
    // for.
    QPointer<Layer> dialog = shell()->dialogHost()->topLayer();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->findChild<QLabel *>(QStringLiteral("message"))->text(),
              Localization::tr(QStringLiteral("logoutMessage")));
    QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("cancelButton")), Qt::LeftButton);
    EXPECT_TRUE(settleUntil([&] { return dialog.isNull(); }));
    // Logout status stays INITIAL because cancel only closes the dialog.
    EXPECT_EQ(main().logoutStatus(), ReqStatus::INITIAL) << "cancel only closes";

    QTest::mouseClick(logout, Qt::LeftButton, {}, logout->rect().center());
    dialog = shell()->dialogHost()->topLayer();
    ASSERT_NE(dialog, nullptr);
    QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("confirmButton")), Qt::LeftButton);
    // Confirming sends exactly one request to the logout endpoint.
    EXPECT_TRUE(spinUntil([&] { return requestsTo(QStringLiteral("/logout")) == 1; })) << "signed out on the service";
}
