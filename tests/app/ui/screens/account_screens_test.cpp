// The change-password screen and the update screen over the account service
// stand-in and the main controller.
#include "ui/screens/account/change_password_screen.h"
#include "ui/screens/update/update_screen.h"

#include "logic/main_controller.h"
#include "ui/widgets/app_buttons.h"
#include "ui/widgets/app_text_field.h"
#include "ui/widgets/toast_layer.h"

#include "support/controller_state.h"
#include "support/fake_platform_services.h"
#include "data/datastores/local/singletons.h"
#include "support/presented.h"
#include "support/screen_test_fixture.h"
#include "support/virtual_clock.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

using namespace velmorant;
using velmorant::testing::presented;
using velmorant::testing::shell;
using namespace std::chrono_literals;
using velmorant::testing::settleUntil;

namespace {

// Path of the password-change call; requestsTo(kChange) counts how many requests reached it, which
// is how both password tests tell a locally refused submit from one that left for the service.
const QString kChange = QStringLiteral("/change-password");

// Each test gets a MainController built on first use, with the fixture's virtual clock as its time
// source, so delayed notices only fire on clock.advance; launcher collects every URL the screens
// ask to open.
class AccountScreens : public velmorant::testing::ScreenTest {
protected:
    void SetUp() override
    {
        ScreenTest::SetUp();
        // Published before any screen is opened, so the update screen's link buttons reach this
        // launcher and its opened list can be compared afterwards.
        messenger.publishService(launcher);
        // The factory runs on the first find rather than here, so the controller is made with this
        // test's session and records, and with the clock already set before any screen asks for
        // it.
        DependencyContainer::lazyPut<MainController>([this] {
            auto made = presented<MainController>(AppRepository(std::make_shared<AppService>(), session), records);
            // The one-second delay before the skip notice in the update test is measured on this
            // clock, not on wall time.
            made->setSeams({.clock = &clock});
            return made;
        });
    }
    MainController &main() { return DependencyContainer::find<MainController>(); }
    // Looks the field up by object name; callers dereference the result without checking, so each
    // hint must match a field on the open screen.
    static AppTextField *field(QWidget *screen, const char *hint)
    {
        return screen->findChild<AppTextField *>(QString::fromLatin1(hint));
    }
    // Texts of the toasts on the global layer at the moment of the call; an empty list when none
    // is shown.
    static QStringList toastTexts()
    {
        QStringList texts;
        for (QLabel *toast : ToastLayer::global()->toasts())
            texts << toast->text();
        return texts;
    }
    // Compares the button's fill with the theme's enabled colour, so it checks only the look; a
    // button with the disabled look still takes clicks, and the controller decides what a tap
    // does.
    static bool enabledLook(QWidget *screen)
    {
        return screen->findChild<InverseElevatedButton *>(QStringLiteral("changePassword"))->fillColor()
               == ThemeColors::enabledButton();
    }
    velmorant::testing::VirtualClock clock;
    std::shared_ptr<velmorant::testing::FakeUrlLauncher> launcher =
        std::make_shared<velmorant::testing::FakeUrlLauncher>();
};

} // namespace

// The controller is given "left over" inputs before the screen opens, so the empty checks below
// show that opening the screen clears them rather than showing them again.
TEST_F(AccountScreens, PasswordFieldsStartEmptyMaskTakeLongPasswordsAndRefuseSpacesVisibly)
{
    main().enterCurrentPassword(QStringLiteral("left over"));
    main().enterNewPassword(QStringLiteral("left over"));
    QWidget *screen = openRoute(QStringLiteral("/CHANGE_PASSWORD_ROUTE"));
    // Walks the three getters through member pointers; value_or(QString()) lets an unset value and
    // an empty string both count as empty.
    for (auto input :
         {&MainController::currentPassword, &MainController::newPassword, &MainController::confirmNewPassword})
        EXPECT_EQ((main().*input)().value_or(QString()), QString()) << "no input that no field shows";
    for (const char *hint : {"oldPass", "newPass", "reNewPass"}) {
        EXPECT_EQ(field(screen, hint)->text(), QString()) << hint;
        EXPECT_EQ(field(screen, hint)->editor()->echoMode(), QLineEdit::Password) << hint;
    }
    inBothLanguages([&] { render(QStringLiteral("change_password")); });

    QLineEdit *current = field(screen, "oldPass")->editor();
    current->setFocus();
    // The trailing space is refused, so the stored value is "old", not "old ", and the field shows
    // its note.
    QTest::keyClicks(current, QStringLiteral("old "));
    EXPECT_EQ(main().currentPassword(), QStringLiteral("old"));
    auto *note = field(screen, "oldPass")->findChild<QLabel *>();
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(note->text(), QStringLiteral("Spaces are not allowed")) << "a refused space is told";
    // The next accepted keys extend the value to "oldpass" and clear the note.
    QTest::keyClicks(current, QStringLiteral("pass"));
    EXPECT_EQ(main().currentPassword(), QStringLiteral("oldpass"));
    EXPECT_EQ(note->text(), QString()) << "the note goes with the next accepted key";

    const QString longPassword(60, QLatin1Char('k'));
    QTest::keyClicks(field(screen, "newPass")->editor(), longPassword);
    EXPECT_EQ(main().newPassword(), longPassword) << "long passwords are taken whole";
    // White space other than spaces is trimmed before it is stored.
    field(screen, "reNewPass")->editor()->insert(QStringLiteral("\t") + longPassword.left(59));
    // The leading tab is dropped, so the stored value is the 59 characters alone.
    EXPECT_EQ(main().confirmNewPassword(), longPassword.left(59));
    settle();
    // All three fields filled gives the enabled look even though confirm holds 59 characters and
    // new holds 60; a mismatch is only caught on submit.
    EXPECT_TRUE(enabledLook(screen));

    // Two of three filled: the disabled look, and a tap stops at the controller's own check.
    current->selectAll();
    QTest::keyClick(current, Qt::Key_Backspace);
    EXPECT_EQ(main().currentPassword(), QString());
    settle();
    EXPECT_FALSE(enabledLook(screen));
    // A tap on the greyed button still runs the controller's check, which stops before any request
    // is sent.
    QTest::mouseClick(screen->findChild<InverseElevatedButton *>(QStringLiteral("changePassword")), Qt::LeftButton);
    settle();
    EXPECT_EQ(requestsTo(kChange), 0);
}

TEST_F(AccountScreens, ThePasswordChangeReachesTheServiceRefusalsShowTheirMessageSuccessClearsEverything)
{
    // The 422 reply is queued first, but the first submit never reaches it because the mismatch is
    // caught before sending.
    replyAt(kChange, 422, R"({"message": "The current password is wrong"})");
    QWidget *screen = openRoute(QStringLiteral("/CHANGE_PASSWORD_ROUTE"));
    QTest::keyClicks(field(screen, "oldPass")->editor(), QStringLiteral("old-secret"));
    QTest::keyClicks(field(screen, "newPass")->editor(), QStringLiteral("new-secret"));
    // Differs from the new password only in the case of its last letter, so the match check is
    // case-sensitive.
    QTest::keyClicks(field(screen, "reNewPass")->editor(), QStringLiteral("new-secreT"));
    // Return in the last field submits just as the button does.
    QTest::keyClick(field(screen, "reNewPass")->editor(), Qt::Key_Return);
    ASSERT_TRUE(settleUntil([&] { return toastTexts().contains("The new passwords do not match"); }));
    EXPECT_EQ(requestsTo(kChange), 0);

    QTest::keyClick(field(screen, "reNewPass")->editor(), Qt::Key_Backspace);
    // Backspace drops the "T" and "t" makes the confirmation equal to the new password, so this
    // tap is the first one to reach the service.
    QTest::keyClicks(field(screen, "reNewPass")->editor(), QStringLiteral("t"));
    QTest::mouseClick(screen->findChild<InverseElevatedButton *>(QStringLiteral("changePassword")), Qt::LeftButton);
    ASSERT_TRUE(settleUntil([&] { return toastTexts().contains("The current password is wrong"); }));
    EXPECT_EQ(requestsTo(kChange), 1);
    // The request body carries the current password, the new one and its confirmation, in that key
    // order.
    EXPECT_EQ(
        service.requests().back().body,
        QByteArray(R"({"current_password":"old-secret","password":"new-secret","password_confirmation":"new-secret"})"));
    EXPECT_EQ(shell()->shownRoute(), QStringLiteral("/CHANGE_PASSWORD_ROUTE")) << "refused: the screen stays";

    // After the refusal the fields still hold their text, so Return sends the same three values
    // again, this time to a 200 reply.
    replyAt(kChange, 200, R"({"message": "Password changed"})");
    QTest::keyClick(field(screen, "reNewPass")->editor(), Qt::Key_Return);
    ASSERT_TRUE(settleUntil([&] { return shell()->shownRoute() == "/HOME_ROUTE"; }));
    EXPECT_EQ(requestsTo(kChange), 2);
    // On success every password input in the controller ends up empty or unset.
    for (auto input :
         {&MainController::currentPassword, &MainController::newPassword, &MainController::confirmNewPassword})
        EXPECT_TRUE((main().*input)().value_or(QString()).isEmpty());

    // Typed, left, opened again: empty fields, the grey button, and a tap or
    // the new passwords alone send nothing typed on the earlier visit.
    screen = openRoute(QStringLiteral("/CHANGE_PASSWORD_ROUTE"));
    QTest::keyClicks(field(screen, "oldPass")->editor(), QStringLiteral("earlier-secret"));
    QTest::keyClicks(field(screen, "newPass")->editor(), QStringLiteral("earlier-new"));
    QTest::keyClicks(field(screen, "reNewPass")->editor(), QStringLiteral("earlier-new"));
    // Leaves the screen without submitting what was typed.
    Navigator::instance().pop();
    ASSERT_TRUE(settleUntil([&] { return shell()->shownRoute() == "/HOME_ROUTE"; }));
    screen = openRoute(QStringLiteral("/CHANGE_PASSWORD_ROUTE"));
    settle();
    for (const char *hint : {"oldPass", "newPass", "reNewPass"})
        EXPECT_EQ(field(screen, hint)->text(), QString()) << "a reopened screen starts empty: " << hint;
    EXPECT_FALSE(enabledLook(screen)) << "the button's colour follows the empty fields";
    // A tap on the empty, greyed form sends nothing.
    QTest::mouseClick(screen->findChild<InverseElevatedButton *>(QStringLiteral("changePassword")), Qt::LeftButton);
    QTest::keyClicks(field(screen, "newPass")->editor(), QStringLiteral("other-new"));
    QTest::keyClicks(field(screen, "reNewPass")->editor(), QStringLiteral("other-new"));
    QTest::keyClick(field(screen, "reNewPass")->editor(), Qt::Key_Return);
    settle();
    // The status still reads SUCCESS from the earlier change, so neither the tap nor Return with
    // only the new passwords started another attempt.
    EXPECT_EQ(main().changePasswordStatus(), ReqStatus::SUCCESS) << "no change started after the last one";
    EXPECT_EQ(requestsTo(kChange), 2) << "nothing sent without a current password in its field";
}

// updateItems splits on the two characters "/n", not on a real line break, which stays inside an
// item. An absent description gives one empty item, and a trailing "/n" gives a trailing empty
// item. "/n" alone gives no items, while "a/n/nb" keeps the empty middle item.
TEST_F(AccountScreens, UpdateItemsFromTheDescription)
{
    const struct {
        std::optional<std::string> description;
        QStringList items;
    } cases[] = {
        {std::nullopt, {""}},
        {"One line\nwith a break", {"One line\nwith a break"}},
        {"Faster start/nNew servers/n", {"Faster start", "New servers", ""}},
        {"/n", {}},
        {"a/n/nb", {"a", "", "b"}},
    };
    for (const auto &c : cases) {
        // Labels each failure with its description, or "<absent>" when there is none.
        SCOPED_TRACE(c.description.value_or("<absent>"));
        EXPECT_EQ(updateItems(c.description), c.items);
    }
}

TEST_F(AccountScreens, OptionalAndRequiredUpdateLayoutsLinksAndTheClosedNotice)
{
    // The installed version appears in the description line next to the offered one.
    appVersion() = QStringLiteral("2.4.0");
    AppUpdateRp offer;
    offer.isOptional = true;
    offer.version = "2.5.0";
    offer.description = "Faster start/nNew servers in three countries, and a much longer line that has to wrap over "
                        "more than three lines of the list, so that it is cut with an ellipsis at its end/nFixes";
    offer.directUrl = "https://dl.example/velmorant-2.5.0.dmg";
    offer.storeUrl = "https://apps.example/velmorant";
    velmorant::testing::ControllerState::setUpdateOffer(main(), offer);
    // Makes the update screen the only route, so the skip's move to home shows up as the shown
    // route.
    Navigator::instance().pushNamedAndRemoveAll(QStringLiteral("/UPDATE_ROUTE"));
    ASSERT_TRUE(settleUntil([&] { return shell()->shownRoute() == "/UPDATE_ROUTE"; }));
    QWidget *screen = shell()->shownScreen();
    settle();
    EXPECT_EQ(screen->findChild<QLabel *>(QStringLiteral("title"))->text(), QStringLiteral("NEW VERSION"));
    EXPECT_EQ(screen->findChild<QLabel *>(QStringLiteral("description"))->text(),
              QStringLiteral("You have version 2.4.0. Version 2.5.0 is available."));
    // Two "/n" separators give three items, the long middle one included.
    EXPECT_EQ(screen->findChildren<QWidget *>(QStringLiteral("updateItem")).size(), 3);
    auto *direct = screen->findChild<AppButton *>(QStringLiteral("directDownload"));
    auto *store = screen->findChild<AppButton *>(QStringLiteral("appStore"));
    ASSERT_TRUE(direct && store);
    // The download row splits 3:2 between the direct and store buttons, so the width ratio is 1.5
    // within 0.05.
    EXPECT_NEAR(double(direct->width()) / store->width(), 1.5, 0.05) << "the two buttons share the row 3:2";
    inBothLanguages([&] { render(QStringLiteral("update_optional")); });

    // The screen was built again for each language.
    direct = screen->findChild<AppButton *>(QStringLiteral("directDownload"));
    store = screen->findChild<AppButton *>(QStringLiteral("appStore"));
    QTest::mouseClick(direct, Qt::LeftButton);
    QTest::mouseClick(store, Qt::LeftButton);
    // URLs are recorded in click order: direct first, then store.
    EXPECT_EQ(launcher->opened, (QList<QUrl>{QUrl(QStringLiteral("https://dl.example/velmorant-2.5.0.dmg")),
                                             QUrl(QStringLiteral("https://apps.example/velmorant"))}));

    // Skip: the flag at once, the controller's notice one second later.
    QSignalSpy notices(&main(), &MainController::changed);
    QTest::mouseClick(screen->findChild<QPushButton *>(QStringLiteral("updateSkip")), Qt::LeftButton);
    ASSERT_TRUE(settleUntil([&] { return shell()->shownRoute() == "/HOME_ROUTE"; }));
    EXPECT_TRUE(updateScreenClosed());
    EXPECT_EQ(notices.count(), 0);
    // 999 ms leaves the delay one millisecond short; the next 1 ms reaches exactly one second and
    // the notice fires once.
    clock.advance(999ms);
    EXPECT_EQ(notices.count(), 0);
    clock.advance(1ms);
    EXPECT_EQ(notices.count(), 1);

    // Required, with a store link only, of the store's own scheme.
    offer.isOptional = false;
    offer.directUrl.reset();
    offer.storeUrl = "itms-apps://apps.apple.com/app/velmorant/id1";
    velmorant::testing::ControllerState::setUpdateOffer(main(), offer);
    // updateScreenClosed is shared state that is still true from the skip above, so it is reset
    // before the update screen is shown again.
    updateScreenClosed() = false;
    Navigator::instance().pushNamedAndRemoveAll(QStringLiteral("/UPDATE_ROUTE"));
    ASSERT_TRUE(settleUntil([&] { return shell()->shownRoute() == "/UPDATE_ROUTE"; }));
    screen = shell()->shownScreen();
    settle();
    // A required offer has no skip, and with directUrl reset there is no direct download button
    // either.
    EXPECT_EQ(screen->findChild<QPushButton *>(QStringLiteral("updateSkip")), nullptr);
    EXPECT_EQ(screen->findChild<AppButton *>(QStringLiteral("directDownload")), nullptr);
    EXPECT_EQ(screen->findChild<QLabel *>(QStringLiteral("title"))->text(), QStringLiteral("UPDATE REQUIRED"));
    EXPECT_EQ(screen->findChild<QLabel *>(QStringLiteral("description"))->text(),
              QStringLiteral("Version 2.4.0 can no longer be used. Install version 2.5.0 to continue."));
    inBothLanguages([&] { render(QStringLiteral("update_required")); });
    QTest::mouseClick(screen->findChild<AppButton *>(QStringLiteral("appStore")), Qt::LeftButton);
    settle();
    // Three opens in all: the two from the optional layout and this store link.
    ASSERT_EQ(launcher->opened.size(), 3);
    EXPECT_EQ(launcher->opened.back(), QUrl(QStringLiteral("itms-apps://apps.apple.com/app/velmorant/id1")));
    EXPECT_TRUE(toastTexts().isEmpty());
    // No program for it here: the user is told, not left waiting.
    launcher->opens = false;
    QTest::mouseClick(screen->findChild<AppButton *>(QStringLiteral("appStore")), Qt::LeftButton);
    settle();
    // A failed open shows exactly one toast, with the translated linkNotOpened text.
    EXPECT_EQ(toastTexts(), QStringList{Localization::tr(QStringLiteral("linkNotOpened"))});
}
