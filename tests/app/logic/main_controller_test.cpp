/*
 * Checks two parts of MainController: the reset of per-session state and the guard at the start of
 * fetchData. The first test sets each field through public entry points or ControllerState
 * helpers, calls cleanControllerVars, and expects every string empty, every flag false and every
 * counter zero. The second test uses the settings-store fixture's session and records. It marks
 * the dashboard fetch as running, so an unforced fetch changes nothing and a forced one runs to
 * failure.
 */
#include "logic/main_controller.h"

#include "support/controller_state.h"
#include "support/settings_store_fixture.h"
#include "support/task_runner.h"

#include <gtest/gtest.h>

using velmorant::MainController;
using velmorant::testing::ControllerState;

TEST(MainController, CleanControllerVarsResetsOneSignInAndEveryTypedPassword)
{
    velmorant::Session session;
    velmorant::ProcessRecords records;
    // Built outside any fixture: the repository gets a fresh AppService and this test's own
    // session.
    MainController controller(velmorant::AppRepository(std::make_shared<velmorant::AppService>(), session), records);
    controller.enterUsername(QStringLiteral("u"));
    controller.enterPassword(QStringLiteral("p"));
    controller.enterCurrentPassword(QStringLiteral("c"));
    controller.enterConfirmNewPassword(QStringLiteral("n"));
    controller.enterNewPassword(QStringLiteral("n"));
    // ControllerState sets fields that have no public setter, so the reset is checked on every one
    // of them.
    ControllerState::setToggleFlags(controller, true, true);
    ControllerState::setPlanExpired(controller, true);
    ControllerState::setDashboardLoaded(controller, true);
    ControllerState::setPendingReconnect(controller, true);
    controller.leaveSearch();
    controller.countServerListOpened();
    // Progress 0.75 with 6 servers pinged, both of which must read 0 after the reset.
    ControllerState::setSearchProgress(controller, 0.75, 6);
    ControllerState::setServerDelay(controller, 120);

    controller.cleanControllerVars();

    EXPECT_EQ(controller.username(), QString());
    EXPECT_EQ(controller.password(), QString());
    EXPECT_EQ(controller.currentPassword(), QString());
    EXPECT_EQ(controller.confirmNewPassword(), QString());
    EXPECT_EQ(controller.newPassword(), QString());
    // All six flags must read false, including the two that setToggleFlags raised.
    for (bool flag : {controller.forceStop(), controller.isPlanExpired(), controller.reconnect(),
                      controller.isDashboardLoaded(), controller.pendingReconnect(), controller.cancelPinging()})
        EXPECT_FALSE(flag);
    EXPECT_EQ(controller.serverListOpenCount(), 0);
    EXPECT_EQ(controller.pingProgress(), 0);
    EXPECT_EQ(controller.pingedCount(), 0);
    EXPECT_EQ(controller.selectedServerPing(), 0);
}

class MainControllerStore : public velmorant::testing::SettingsStoreTest {};

TEST_F(MainControllerStore, FetchDataWaitsForARunningFetchUnlessForced)
{
    open();
    MainController controller(velmorant::AppRepository(std::make_shared<velmorant::AppService>(), session), records);
    // Marks a dashboard fetch as already running, which is the case fetchData has to guard.
    ControllerState::setDashboardStatus(controller, velmorant::ReqStatus::LOADING);
    velmorant::FetchDataOptions userRefresh;
    userRefresh.showToast = true;
    velmorant::testing::runTask(controller.fetchData(userRefresh));
    EXPECT_EQ(controller.dashboardStatus(), velmorant::ReqStatus::LOADING);
    // Asking for a toast without forceFetch still starts nothing, so the manual-refresh status
    // keeps its initial value.
    EXPECT_EQ(controller.manualRefreshStatus(), velmorant::ReqStatus::INITIAL) << "nothing started";

    // No account client here, so the forced fetch ends in its failure.
    userRefresh.forceFetch = true;
    velmorant::testing::runTask(controller.fetchData(userRefresh));
    // The forced fetch ignores the LOADING guard and sets both statuses to FAILED.
    EXPECT_EQ(controller.dashboardStatus(), velmorant::ReqStatus::FAILED);
    EXPECT_EQ(controller.manualRefreshStatus(), velmorant::ReqStatus::FAILED);
}
