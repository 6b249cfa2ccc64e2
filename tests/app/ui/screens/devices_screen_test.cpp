// The devices screen and the device-limit screen over the account service
// stand-in: rows, confirmations, sign-outs and the continue button.
#include "ui/screens/devices/devices_screen.h"

#include "logic/main_controller.h"
#include "ui/widgets/app_buttons.h"
#include "ui/widgets/app_card.h"

#include "support/controller_state.h"
#include "support/presented.h"
#include "support/screen_test_fixture.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QTest>

using namespace velmorant;
using velmorant::testing::ControllerState;
using velmorant::testing::presented;
using velmorant::testing::settleUntil;
using velmorant::testing::shell;

namespace {

// Paths counted by the device tests: signing out one session, signing out the others, and the
// dashboard refresh.
const QString kExact = QStringLiteral("/terminate-exact-session");
const QString kOthers = QStringLiteral("/terminate-other-session");
const QString kDashboardPath = QStringLiteral("/dashboard");

// signedIn is the sign-in time as text, or nullopt for a device without one; current marks the row
// shown as "This device".
Devices device(const char *id, const char *name, const char *system, std::optional<std::string> signedIn, bool current)
{
    Devices made;
    made.id = id;
    made.deviceName = name;
    made.deviceOs = system;
    made.loggedInAt = std::move(signedIn);
    made.isActive = current;
    return made;
}

// Each test gets a lazily built controller. The service answers both sign-out calls with 200 and
// the dashboard with 500, so a continue tap can be counted whatever the refresh returns.
class DeviceScreens : public velmorant::testing::ScreenTest {
protected:
    void SetUp() override
    {
        ScreenTest::SetUp();
        DependencyContainer::lazyPut<MainController>([this] {
            return presented<MainController>(AppRepository(std::make_shared<AppService>(), session), records);
        });
        replyAt(kExact, 200, R"({"message": "ok"})");
        replyAt(kOthers, 200, R"({"message": "ok"})");
        replyAt(kDashboardPath, 500, R"({"message": "down"})");
    }
    MainController &main() { return DependencyContainer::find<MainController>(); }
    // Wraps the list in an OverflowDevices record and hands it to the controller; allowed stays
    // unset when the plan limit plays no part in the test.
    void devices(std::vector<Devices> list, std::optional<int> allowed = std::nullopt)
    {
        OverflowDevices overflow;
        overflow.devices = std::move(list);
        overflow.allowedDeviceCount = allowed;
        main().openAccountDevices(overflow);
    }
    // d1 is the current device, d2 has a sign-in time and d3 has none, so one list covers every
    // kind of row.
    static std::vector<Devices> three()
    {
        return {device("d1", "MacBook Air", "macOS 14", "2024-01-02T08:00:00", true),
                device("d2", "Pixel 8", "Android 14", "2024-03-05T09:05:00", false),
                device("d3", "Office PC", "Windows 11", std::nullopt, false)};
    }
    // Name and subtitle of each row, and whether it has an exit control.
    static QStringList rows(QWidget *screen)
    {
        QList<DeviceWidget *> found = screen->findChildren<DeviceWidget *>();
        // Sorted by each row's on-screen top edge, so the result reads top to bottom whatever
        // order findChildren returns; a row becomes text such as "Pixel 8|2024/3/5|exit".
        std::sort(found.begin(), found.end(),
                  [](QWidget *a, QWidget *b) { return a->mapToGlobal(QPoint()).y() < b->mapToGlobal(QPoint()).y(); });
        QStringList shown;
        for (DeviceWidget *row : found)
            shown << row->findChild<QLabel *>("name")->text() + "|" + row->findChild<QLabel *>("subtitle")->text()
                         + (row->findChild<QLabel *>("exit") ? "|exit" : "");
        return shown;
    }
    // Returns the top layer only when it is the confirmation dialog; null when nothing is open or
    // another layer is on top.
    static Layer *confirmation()
    {
        Layer *top = host()->topLayer();
        return top && top->objectName() == QLatin1String("ConfirmationDialog") ? top : nullptr;
    }
    // Both helpers assume a dialog is open, because they dereference confirmation() without a
    // check.
    QString message() { return confirmation()->findChild<QLabel *>(QStringLiteral("message"))->text(); }
    void confirm()
    {
        QTest::mouseClick(confirmation()->findChild<QPushButton *>(QStringLiteral("confirmButton")), Qt::LeftButton);
    }
};

} // namespace

TEST_F(DeviceScreens, RowsShowTheCurrentDeviceAndSignInDatesInEachLanguage)
{
    // Only the current device: a single row with no exit control.
    devices({three().front()});
    QWidget *screen = openRoute(QStringLiteral("/DEVICES_SCREEN"));
    EXPECT_EQ(rows(screen), QStringList{"MacBook Air|This device"}) << "the current device has no exit";
    EXPECT_EQ(screen->findChild<AppCard *>(QStringLiteral("logoutToOtherDevices")), nullptr) << "one device: no box";
    inBothLanguages([&] { render(QStringLiteral("devices_one")); });

    devices(three());
    // The screen picks up the new three-device list when the controller's changed signal is
    // emitted.
    Q_EMIT main().changed();
    settle();
    // A sign-in time is shown as year/month/day without leading zeros and without the time, so
    // "2024-03-05T09:05:00" becomes "2024/3/5".
    EXPECT_EQ(rows(screen), (QStringList{"MacBook Air|This device", "Pixel 8|2024/3/5|exit", "Office PC||exit"}))
        << "a device without a sign-in time shows no date";
    EXPECT_NE(screen->findChild<AppCard *>(QStringLiteral("logoutToOtherDevices")), nullptr);
    inBothLanguages([&] { render(QStringLiteral("devices_several")); });
    Localization::setLocale(languageFa);
    settle();
    // In Persian the same sign-in time is written with Persian digits and in the Persian calendar.
    EXPECT_EQ(rows(screen).at(1), QStringLiteral("Pixel 8|۱۴۰۲/۱۲/۱۵|exit"));
    // The locale is set through a static call, so English is put back before the test ends.
    Localization::setLocale(languageEn);
}

TEST_F(DeviceScreens, SignOutsAskFirstReachTheServiceAndTheListFollows)
{
    devices(three());
    QWidget *screen = openRoute(QStringLiteral("/DEVICES_SCREEN"));
    QList<DeviceWidget *> found = screen->findChildren<DeviceWidget *>();
    QLabel *exit = nullptr;
    for (DeviceWidget *row : found)
        if (row->findChild<QLabel *>("name")->text() == QLatin1String("Pixel 8"))
            exit = row->findChild<QLabel *>("exit");
    ASSERT_NE(exit, nullptr);
    QTest::mouseClick(exit, Qt::LeftButton);
    ASSERT_TRUE(settleUntil([&] { return confirmation() != nullptr; }));
    EXPECT_EQ(message(), QStringLiteral("Sign out this device?"));
    // The exit control only opens the dialog; the call waits for the confirmation.
    EXPECT_EQ(requestsTo(kExact), 0) << "nothing before the confirmation";
    confirm();
    // The dialog closes as soon as it is confirmed, before the list has shrunk.
    EXPECT_TRUE(settleUntil([&] { return confirmation() == nullptr; })) << "closed at once";
    ASSERT_TRUE(settleUntil([&] { return rows(screen).size() == 2; }));
    EXPECT_EQ(requestsTo(kExact), 1);
    // The signed-out row's id, d2, is sent as the session id.
    EXPECT_EQ(service.requests().back().body, QByteArray(R"({"session_id":"d2"})"));
    EXPECT_EQ(rows(screen), (QStringList{"MacBook Air|This device", "Office PC||exit"}));

    // The tap goes to the card's ripple child, which takes the clicks for the card.
    QTest::mouseClick(screen->findChild<AppCard *>(QStringLiteral("logoutToOtherDevices"))->findChild<AppCardRipple *>(),
                      Qt::LeftButton);
    ASSERT_TRUE(settleUntil([&] { return confirmation() != nullptr; }));
    EXPECT_EQ(message(), QStringLiteral("Sign out every other device from this account?"));
    confirm();
    ASSERT_TRUE(settleUntil([&] { return rows(screen).size() == 1; }));
    EXPECT_EQ(requestsTo(kOthers), 1);
    // With only the current device left, the box disappears, as it does in the one-device case.
    EXPECT_EQ(screen->findChild<AppCard *>(QStringLiteral("logoutToOtherDevices")), nullptr);
}

TEST_F(DeviceScreens, ContinueWaitsForRoomForThisDevice)
{
    // Three devices against a limit of 3: continue needs fewer than the limit, so it stays off.
    devices(three(), 3);
    auto *screen = qobject_cast<RestrictActiveDevicesScreen *>(openRoute(QStringLiteral("/RESTRICT_DEVICES_SCREEN")));
    ASSERT_NE(screen, nullptr);
    settle();
    EXPECT_EQ(screen->findChild<QLabel *>(QStringLiteral("description"))->text(),
              QStringLiteral("Your plan allows 3 devices. Sign out other devices until fewer than 3 are signed in to "
                             "continue here."));
    EXPECT_FALSE(screen->continueEnabled());
    auto *card = screen->findChild<AppCard *>(QStringLiteral("devicesCard"));
    // The card's height is the screen height minus 400, but never less than 125: a 700-high screen
    // gives 300, while a 450-high screen gives 125.
    EXPECT_EQ(card->height(), std::max(125, screen->height() - 400));
    inBothLanguages([&] { render(QStringLiteral("device_limit_faded")); });
    QTest::mouseClick(screen->findChild<AppButton *>(QStringLiteral("continue")), Qt::LeftButton);
    settle();
    // A tap while continue is off sends no dashboard request.
    EXPECT_EQ(requestsTo(kDashboardPath), 0) << "the limit still holds: ignored";

    // One device signed out: room for this one.
    OverflowDevices fewer = *main().overflowDevices();
    // Dropping one device leaves 2 of an allowed 3, which makes room for this one.
    fewer.devices.pop_back();
    ControllerState::setDevices(main(), fewer);
    Q_EMIT main().changed();
    settle();
    EXPECT_TRUE(screen->continueEnabled());
    inBothLanguages([&] { render(QStringLiteral("device_limit_enabled")); });
    QTest::mouseClick(screen->findChild<AppButton *>(QStringLiteral("continue")), Qt::LeftButton);
    // The dashboard request is counted even though its reply is an error.
    EXPECT_TRUE(settleUntil([&] { return requestsTo(kDashboardPath) == 1; })) << "continue refreshes the dashboard";

    // No record: an empty list in a 125 high card, continue offered, no count shown.
    ControllerState::setDevices(main(), std::nullopt);
    Q_EMIT main().changed();
    settle();
    EXPECT_TRUE(screen->continueEnabled());
    // Without a record there is no limit to state, so the description label is gone and the
    // empty-list label is shown instead.
    EXPECT_EQ(screen->findChild<QLabel *>(QStringLiteral("description")), nullptr);
    EXPECT_NE(screen->findChild<QLabel *>(QStringLiteral("noDeviceIsConnected")), nullptr);
    EXPECT_EQ(screen->findChild<AppCard *>(QStringLiteral("devicesCard"))->height(), 125);
    render(QStringLiteral("device_limit_empty"));
}

TEST_F(DeviceScreens, TheMoreMenuSignsOutOtherDevicesWithoutAsking)
{
    devices(three(), 2);
    QWidget *screen = openRoute(QStringLiteral("/RESTRICT_DEVICES_SCREEN"));
    // Taps "more" and waits for the DeviceMenu layer. The expectation inside only records a
    // failure, so the top layer is returned either way.
    auto openMenu = [&] {
        QTest::mouseClick(screen->findChild<QWidget *>(QStringLiteral("more")), Qt::LeftButton);
        EXPECT_TRUE(settleUntil([&] { return host()->topLayer() && host()->topLayer()->objectName() == "DeviceMenu"; }));
        return host()->topLayer();
    };
    // In each language the menu is opened, its label checked, rendered and closed; the wait for no
    // layers keeps the next pass from finding the old menu.
    inBothLanguages([&] {
        Layer *shown = openMenu();
        EXPECT_EQ(shown->findChild<QPushButton *>(QStringLiteral("logoutCurrentDevice"))->text(),
                  Localization::tr(QStringLiteral("logoutCurrentDevice")));
        render(QStringLiteral("device_limit_menu"));
        host()->closeTop();
        ASSERT_TRUE(settleUntil([&] { return host()->layers().empty(); }));
    });
    settle();
    Layer *menu = nullptr;
    EXPECT_EQ(requestsTo(kOthers), 0) << "closing the menu does nothing";

    menu = openMenu();
    // The menu's sign-out of the other devices sends its call at once, without a confirmation.
    QTest::mouseClick(menu->findChild<QPushButton *>(QStringLiteral("logoutToOtherDevices")), Qt::LeftButton);
    ASSERT_TRUE(settleUntil([&] { return requestsTo(kOthers) == 1; }));
    EXPECT_EQ(confirmation(), nullptr);
    ASSERT_TRUE(settleUntil([&] { return main().overflowDevices()->devices.size() == 1u; }));
    // With a limit of 2 and one device left, continue is enabled.
    EXPECT_TRUE(qobject_cast<RestrictActiveDevicesScreen *>(screen)->continueEnabled());
}

// The settings row lists the account's devices from the dashboard: a device
// signed out there stays gone on the next visit, and so do the others after
// "sign out every other device".
TEST_F(DeviceScreens, ASignedOutDeviceStaysGoneOnTheNextVisitFromTheSettings)
{
    // The settings path reads the devices from the dashboard's user record, not from
    // openAccountDevices.
    LoginRp reply;
    reply.data.emplace();
    reply.data->user.emplace();
    reply.data->user->devices = three();
    ControllerState::setDashboard(main(), reply);
    QWidget *settings = openRoute(QStringLiteral("/SETTINGS_ROUTE"));
    // Taps the settings row, waits for the devices route and returns the newly shown screen.
    const auto visitDevices = [&] {
        QTest::mouseClick(settings->findChild<QWidget *>(QStringLiteral("devicesRow")), Qt::LeftButton);
        EXPECT_TRUE(settleUntil([&] { return shell()->shownRoute() == "/DEVICES_SCREEN"; }));
        settle();
        return shell()->shownScreen();
    };
    const auto back = [&] {
        Navigator::instance().pop();
        EXPECT_TRUE(settleUntil([&] { return shell()->shownRoute() == "/SETTINGS_ROUTE"; }));
    };

    QWidget *screen = visitDevices();
    ASSERT_EQ(rows(screen).size(), 3);
    QLabel *exit = nullptr;
    for (DeviceWidget *row : screen->findChildren<DeviceWidget *>())
        if (row->findChild<QLabel *>("name")->text() == QLatin1String("Pixel 8"))
            exit = row->findChild<QLabel *>("exit");
    ASSERT_NE(exit, nullptr);
    QTest::mouseClick(exit, Qt::LeftButton);
    ASSERT_TRUE(settleUntil([&] { return confirmation() != nullptr; }));
    confirm();
    ASSERT_TRUE(settleUntil([&] { return rows(screen).size() == 2; }));
    back();
    screen = visitDevices();
    // The row stays gone on a new visit, so the sign-out changed the record the settings row
    // reads, not only the screen.
    EXPECT_EQ(rows(screen), (QStringList{"MacBook Air|This device", "Office PC||exit"}));

    QTest::mouseClick(screen->findChild<AppCard *>(QStringLiteral("logoutToOtherDevices"))->findChild<AppCardRipple *>(),
                      Qt::LeftButton);
    ASSERT_TRUE(settleUntil([&] { return confirmation() != nullptr; }));
    confirm();
    ASSERT_TRUE(settleUntil([&] { return rows(screen).size() == 1; }));
    back();
    screen = visitDevices();
    // After signing out every other device, only the current one comes back on the next visit.
    EXPECT_EQ(rows(screen), QStringList{"MacBook Air|This device"});
}
