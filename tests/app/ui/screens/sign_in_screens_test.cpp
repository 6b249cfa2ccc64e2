// The sign-in, QR and scanner pages, driven with clicks and keys against the
// local account service.
#include "ui/screens/sign_in/qrcode_screen.h"
#include "ui/screens/sign_in/scanner_screen.h"
#include "ui/screens/sign_in/sign_in_screen.h"

#include "composition/app.h"
#include "core/dependency_container.h"
#include "core/json/parse.h"
#include "core/localization/localization.h"
#include "core/navigation/navigator.h"
#include "core/utils/common_util.h"
#include "data/datastores/app_service.h"
#include "data/repository/notification_repository.h"
#include "logic/main_controller.h"
#include "logic/notification_controller.h"
#include "logic/settings_controller.h"
#include "ui/widgets/app_buttons.h"
#include "ui/widgets/app_text_field.h"
#include "ui/widgets/dialog_host.h"
#include "ui/widgets/toast_layer.h"

#include "support/app_shell.h"
#include "support/account_service_fixture.h"
#include "support/presented.h"
#include "support/root_view_fixture.h"
#include "support/settle.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

using namespace velmorant;
using velmorant::testing::nothingHappens;
using velmorant::testing::presented;
using velmorant::testing::runTask;
using velmorant::testing::settleUntil;
using velmorant::testing::shell;
using velmorant::testing::spinUntil;

namespace {

// One JSON body serves as both the login and the dashboard reply. Its token is what the successful
// sign-in must store.
const QByteArray kDashboard = R"json({
  "token": "tok-signed-in",
  "Services": [{"id": "g1", "name": "Xray", "index": 0, "countries": [
    {"id": "c1", "code": "DEU", "name": "Germany", "servers": [
      {"id": "s1", "name": "Frankfurt", "protocol_type": "v2ray_protocol",
       "authorization_string": "trojan://pw@192.0.2.1:443?security=tls&sni=a.test"}]}]}],
  "User": {"id": "u1", "name": "Ali", "username": "ali"}
})json";

} // namespace

class SignInPages : public velmorant::testing::ShownRootViewOver<velmorant::testing::AccountServiceTest> {
protected:
    using Base = velmorant::testing::ShownRootViewOver<velmorant::testing::AccountServiceTest>;

    // A single AppService is shared by the main and notification controllers. The stored token and
    // the session token are both emptied so every test starts signed out.
    void SetUp() override
    {
        Base::SetUp();
        auto calls = std::make_shared<AppService>();
        DependencyContainer::lazyPut<MainController>(
            [this, calls] { return presented<MainController>(AppRepository(calls, session), records); });
        DependencyContainer::lazyPut<NotificationController>(
            [calls] { return presented<NotificationController>(NotificationRepository(calls)); });
        DependencyContainer::lazyPut<SettingsController>([] { return presented<SettingsController>(); });
        SharedStore::setEncryptedToken(QString());
        session.setToken(QString());
    }

    MainController &main() const { return DependencyContainer::find<MainController>(); }
    // Replaces the stack with the route and waits for a screen of the requested type. It returns
    // null if the wait times out, so callers assert on the result.
    template <class Screen>
    Screen *open(const QString &route)
    {
        AppState::navigatorKey().pushNamedAndRemoveAll(route);
        settleUntil([&] { return qobject_cast<Screen *>(shell()->shownScreen()) != nullptr; });
        return qobject_cast<Screen *>(shell()->shownScreen());
    }
    // Navigates nowhere and only waits for whatever screen a preceding click should bring up.
    template <class Screen>
    Screen *shown()
    {
        settleUntil([&] { return qobject_cast<Screen *>(shell()->shownScreen()) != nullptr; });
        return qobject_cast<Screen *>(shell()->shownScreen());
    }
    QStringList toastTexts() const
    {
        QStringList texts;
        for (QLabel *toast : ToastLayer::global()->toasts())
            texts << toast->text();
        return texts;
    }
    static QLineEdit *editor(AppTextField *field) { return field->editor(); }
};

TEST_F(SignInPages, FieldsDropSpacesTakeLongTextsAndDriveTheButtonsLook)
{
    SignInScreen *screen = open<SignInScreen>(QStringLiteral("/SIGN_IN_ROUTE"));
    ASSERT_NE(screen, nullptr);
    QLineEdit *user = editor(screen->userNameField());
    QLineEdit *pass = editor(screen->passwordField());
    EXPECT_EQ(pass->echoMode(), QLineEdit::Password);
    // The button text stays empty until it is translated, so the look is checked only after the
    // text appears.
    EXPECT_TRUE(spinUntil([&] { return !screen->signInButton()->text().isEmpty(); }));
    EXPECT_FALSE(screen->signInButton()->enabledLook());

    // Spaces are dropped whether typed or pasted: "a l i" plus the pasted " x y " gives "alixy",
    // and the controller receives the same text.
    QTest::keyClicks(user, QStringLiteral("a l i"));
    QApplication::clipboard()->setText(QStringLiteral(" x y "));
    user->paste();
    EXPECT_EQ(user->text(), QStringLiteral("alixy"));
    EXPECT_EQ(main().username(), QStringLiteral("alixy"));
    QCoreApplication::processEvents();
    EXPECT_FALSE(screen->signInButton()->enabledLook()) << "a user name alone";

    // Long passwords are taken whole; one character more is refused.
    const QString longest(TextFieldLimit::kPassword, QLatin1Char('p'));
    // Types kPassword + 1 characters. The field keeps exactly kPassword of them and refuses the
    // extra "q".
    QTest::keyClicks(pass, longest + QStringLiteral("q"));
    EXPECT_EQ(pass->text(), longest);
    EXPECT_EQ(main().password(), longest);
    EXPECT_TRUE(spinUntil([&] { return screen->signInButton()->enabledLook(); }));
    // The user-name field here takes text up to the same length limit as the password.
    QTest::keyClicks(user, QString(TextFieldLimit::kPassword, QLatin1Char('u')));
    EXPECT_EQ(user->text().size(), TextFieldLimit::kPassword);

    // Another visit starts with empty fields, and so do the controller's inputs.
    Navigator::instance().pushNamedAndRemoveAll(QStringLiteral("/SIGN_IN_ROUTE_QR"));
    ASSERT_TRUE(settleUntil([&] { return shell()->shownRoute() == QLatin1String("/SIGN_IN_ROUTE_QR"); }));
    screen = open<SignInScreen>(QStringLiteral("/SIGN_IN_ROUTE"));
    ASSERT_NE(screen, nullptr);
    QCoreApplication::processEvents();
    EXPECT_EQ(editor(screen->userNameField())->text(), QString());
    EXPECT_EQ(editor(screen->passwordField())->text(), QString());
    EXPECT_TRUE(main().username().isEmpty());
    EXPECT_TRUE(main().password().isEmpty());
    EXPECT_FALSE(screen->signInButton()->enabledLook());
}

TEST_F(SignInPages, TheQrPathLeadsToTheScannerAndBackWithoutReadingAnything)
{
    open<SignInScreen>(QStringLiteral("/SIGN_IN_ROUTE"));
    auto *qrEntry = shell()->shownScreen()->findChild<QWidget *>(QStringLiteral("qrEntry"));
    ASSERT_NE(qrEntry, nullptr);
    // The QR entry pushes the QR page on top of sign-in instead of replacing it.
    QTest::mouseClick(qrEntry, Qt::LeftButton);
    QrcodeScreen *qr = shown<QrcodeScreen>();
    ASSERT_NE(qr, nullptr);
    EXPECT_EQ(AppState::navigatorKey().stack(), QStringList({"/SIGN_IN_ROUTE", "/SIGN_IN_ROUTE_QR"}));

    QTest::mouseClick(qr->findChild<QWidget *>(QStringLiteral("qrPicture")), Qt::LeftButton);
    ScannerScreen *scanner = shown<ScannerScreen>();
    ASSERT_NE(scanner, nullptr);
    // The scanner's cut-out is a kCutOut square centred on the page.
    EXPECT_EQ(scanner->cutOut().size(), QSize(ScannerScreen::kCutOut, ScannerScreen::kCutOut));
    EXPECT_EQ(scanner->cutOut().center(), scanner->rect().center());
    auto *unavailable = scanner->findChild<QLabel *>(QStringLiteral("cameraUnavailable"));
    // With no camera in the test, the unavailable message appears and must sit inside the cut-out.
    ASSERT_TRUE(spinUntil([&] { return !unavailable->text().isEmpty(); }));
    EXPECT_EQ(unavailable->text(), Localization::tr(QStringLiteral("cameraUnavailable")));
    EXPECT_TRUE(scanner->cutOut().contains(unavailable->geometry())) << "the line stands inside the frame";

    // The flashlight only redraws the page.
    const int updates = scanner->updateCount();
    QTest::mouseClick(scanner->findChild<QWidget *>(QStringLiteral("flashlightButton")), Qt::LeftButton);
    EXPECT_TRUE(spinUntil([&] { return scanner->updateCount() == updates + 1; }));
    EXPECT_EQ(shell()->shownScreen(), scanner);

    QTest::mouseClick(scanner->findChild<QWidget *>(QStringLiteral("closeButton")), Qt::LeftButton);
    EXPECT_EQ(shown<QrcodeScreen>(), qr) << "back to the same QR page";
    // The password entry pops back to the sign-in screen, leaving only its route on the stack.
    QTest::mouseClick(qr->findChild<QWidget *>(QStringLiteral("passwordEntry")), Qt::LeftButton);
    EXPECT_NE(shown<SignInScreen>(), nullptr);
    EXPECT_EQ(AppState::navigatorKey().stack(), QStringList({"/SIGN_IN_ROUTE"}));
}

TEST_F(SignInPages, RendersTheThreePagesInEachLanguageMirroredRightToLeft)
{
    // The renders folder sits under the build directory and is created if absent.
    const QDir renders(QStringLiteral(VELMORANT_BUILD_DIR "/renders"));
    ASSERT_TRUE(QDir().mkpath(renders.path()));
    const struct {
        const char *route;
        const char *name;
        const char *titleKey;
    } pages[] = {{"/SIGN_IN_ROUTE", "sign_in", "loginTitle"},
                 {"/SIGN_IN_ROUTE_QR", "qr", "qrCode"},
                 {"/SCANNER_SCREEN_ROUTE", "scanner", "scanQr"}};
    // Six locales, of which Persian and Arabic are expected to lay out right to left.
    for (const LanguageLocale &locale : {languageFa, languageEn, languageTu, languageAr, languageZi, languageEs}) {
        SCOPED_TRACE(locale.languageCode.toStdString());
        Localization::setLocale(locale);
        const bool rtl = locale == languageFa || locale == languageAr;
        for (const auto &page : pages) {
            AppState::navigatorKey().pushNamedAndRemoveAll(QString::fromLatin1(page.route));
            ASSERT_TRUE(settleUntil([&] { return shell()->shownRoute() == QLatin1String(page.route); }));
            QWidget *screen = shell()->shownScreen();
            const QString title = Localization::tr(QString::fromLatin1(page.titleKey));
            // Every label that shows text: set, inside the page, and not cut.
            ASSERT_TRUE(spinUntil([&] {
                for (QLabel *label : screen->findChildren<QLabel *>())
                    if (label->text() == title)
                        return true;
                return false;
            }));
            EXPECT_EQ(screen->layoutDirection(), rtl ? Qt::RightToLeft : Qt::LeftToRight);
            // Every label that shows text stands inside the page, whole, once laid out.
            const auto faults = [&] {
                QStringList found;
                for (QLabel *label : screen->findChildren<QLabel *>()) {
                    if (!label->isVisible() || label->text().isEmpty())
                        continue;
                    const QRect box(label->mapTo(screen, QPoint(0, 0)), label->size());
                    const bool whole = label->wordWrap()
                                           ? label->height() >= label->heightForWidth(label->width()) - 1
                                           : label->fontMetrics().horizontalAdvance(label->text()) <= label->width() + 1;
                    if (!screen->rect().contains(box) || !whole)
                        found << label->objectName() + QStringLiteral(": ") + label->text();
                }
                return found;
            };
            // Waits for layout to settle, then compares once more so a failure lists the faulty
            // labels by name and text.
            spinUntil([&] { return faults().isEmpty(); });
            EXPECT_EQ(faults(), QStringList());
            const QImage shot = view->grab().toImage();
            ASSERT_TRUE(shot.save(
                renders.filePath(QStringLiteral("%1_%2.png").arg(QLatin1String(page.name), locale.languageCode))));
        }
    }
    Localization::setLocale(languageEn);
}

TEST_F(SignInPages, TheButtonAndEnterSignInOnceAndEachRefusalIsReported)
{
    const QByteArray refused = R"({"message":"The given data was invalid."})";
    const struct {
        const char *name;
        const char *user;
        const char *pass;
        int status;           // the service's answer; 0: no request expected
        const char *toastKey; // the error toast, if any
        bool retrySheet;
        bool pressEnter;
    } cases[] = {
        {"both empty", "", "", 0, nullptr, false, false},
        {"user name only", "ali", "", 0, "passwordIsRequired", false, false},
        {"password only", "", "pw", 0, "emailIsRequired", false, true},
        {"wrong credentials", "ali", "wrong", 422, "emailOrPassInvalid", false, true},
        {"service fault", "ali", "pw", 500, nullptr, true, false},
        // Refused credentials, not a refused token: no trip through the start screen.
        {"refused", "ali", "pw", 401, nullptr, false, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The controller's inputs are emptied because one controller serves every case in the
        // loop.
        main().enterUsername(QString());
        main().enterPassword(QString());
        // A reply is registered only for cases that are expected to reach the service.
        if (c.status)
            replyAt(QStringLiteral("/login"), c.status, refused);
        service.clearRequests();
        SignInScreen *screen = open<SignInScreen>(QStringLiteral("/SIGN_IN_ROUTE"));
        ASSERT_NE(screen, nullptr);
        QTest::keyClicks(editor(screen->userNameField()), QString::fromLatin1(c.user));
        QTest::keyClicks(editor(screen->passwordField()), QString::fromLatin1(c.pass));
        // Counted before pressing so a new toast can be told apart from ones left by earlier
        // cases.
        const std::size_t toastsBefore = ToastLayer::global()->toasts().size();
        // Each case presses twice, by Enter or by the button. The request count below then proves
        // the second press sends nothing.
        if (c.pressEnter) {
            QTest::keyClick(editor(screen->passwordField()), Qt::Key_Return);
            QTest::keyClick(editor(screen->passwordField()), Qt::Key_Return);
        } else {
            QTest::mouseClick(screen->signInButton(), Qt::LeftButton);
            QTest::mouseClick(screen->signInButton(), Qt::LeftButton);
        }
        if (c.toastKey) {
            ASSERT_TRUE(spinUntil([&] { return ToastLayer::global()->toasts().size() > toastsBefore; }));
            EXPECT_EQ(toastTexts().last(), Localization::tr(QString::fromLatin1(c.toastKey)));
        }
        // Only the 500 case expects the retry sheet as the top layer.
        if (c.retrySheet) {
            ASSERT_TRUE(spinUntil([&] { return shell()->dialogHost()->topLayer() != nullptr; }));
            EXPECT_EQ(shell()->dialogHost()->topLayer()->objectName(), QStringLiteral("RetrySheet"));
        }
        if (c.status) {
            EXPECT_TRUE(spinUntil([&] { return main().loginStatus() == ReqStatus::FAILED; }));
        }
        // nothingHappens watches for a second request over a span of time. The exact count
        // afterwards is one when a status is given and zero otherwise.
        EXPECT_TRUE(nothingHappens([&] { return requestsTo(QStringLiteral("/login")) > (c.status ? 1 : 0); }));
        EXPECT_EQ(requestsTo(QStringLiteral("/login")), c.status ? 1 : 0) << "one request for two presses";
        // Cases without a toast key, including the silent empty case, the 500 and the 401, must
        // add no toast.
        if (!c.toastKey) {
            EXPECT_EQ(ToastLayer::global()->toasts().size(), toastsBefore);
        }
        EXPECT_FALSE(App::isLoadingOverlayVisible());
        // Even the 401 must leave the user on the sign-in page.
        EXPECT_EQ(shell()->shownRoute(), QStringLiteral("/SIGN_IN_ROUTE"));
        // What was typed stays after a refusal.
        EXPECT_EQ(editor(screen->userNameField())->text(), QString::fromLatin1(c.user));
        // Clears the retry sheet and any other layer before the next case opens the page again.
        shell()->dialogHost()->closeAll();
    }
}

TEST_F(SignInPages, ASignInOpensHomeWithTheDashboardAndEmptiesTheInputs)
{
    // The test key and iv encrypt both payload replies the way the service sends them.
    const QByteArray key = velmorant::testing::TestKeys::settingsKey().toUtf8();
    const QByteArray iv = velmorant::testing::TestKeys::settingsIv().toUtf8();
    service.setPayloadReply(kApi + QStringLiteral("/login"), kDashboard, key, iv);
    service.setPayloadReply(kApi + QStringLiteral("/dashboard"), kDashboard, key, iv);
    SignInScreen *screen = open<SignInScreen>(QStringLiteral("/SIGN_IN_ROUTE"));
    QTest::keyClicks(editor(screen->userNameField()), QStringLiteral("ali"));
    // Enter in the user-name field moves focus to the password and sends no request.
    QTest::keyClick(editor(screen->userNameField()), Qt::Key_Return);
    EXPECT_TRUE(editor(screen->passwordField())->hasFocus()) << "Enter moves on to the password";
    QTest::keyClicks(editor(screen->passwordField()), QStringLiteral("s3cret"));
    QTest::keyClick(editor(screen->passwordField()), Qt::Key_Return);
    // Waits for both the home route and the stored dashboard reply, which may arrive in either
    // order.
    ASSERT_TRUE(spinUntil(
        [&] { return shell()->shownRoute() == QStringLiteral("/HOME_ROUTE") && main().loginRp().has_value(); }));
    EXPECT_EQ(requestsTo(QStringLiteral("/login")), 1);
    // The token from the dashboard JSON is stored, and both inputs are cleared after success.
    EXPECT_EQ(SharedStore::getEncryptedToken(), QStringLiteral("tok-signed-in"));
    EXPECT_TRUE(main().username().isEmpty());
    EXPECT_TRUE(main().password().isEmpty());
    EXPECT_TRUE(spinUntil([] { return !App::isLoadingOverlayVisible(); }));
}

// After a refused sign-in the user goes away and comes back, by the QR page or
// to a sign-in page opened anew (as sign-out and the start screen open it): a
// tap on the button sends what the fields show, or nothing, and the button's
// look says which.
TEST_F(SignInPages, AfterARefusalAndAVisitAwayATapSendsOnlyWhatTheFieldsShow)
{
    const struct {
        const char *name;
        bool byQrPage;
    } ways[] = {{"the QR page and back", true}, {"a sign-in page opened anew", false}};
    for (const auto &way : ways) {
        SCOPED_TRACE(way.name);
        // The refusal reply is registered again on each pass, so both ways begin from the same
        // failed sign-in.
        replyAt(QStringLiteral("/login"), 422, R"({"message":"The given data was invalid."})");
        SignInScreen *screen = open<SignInScreen>(QStringLiteral("/SIGN_IN_ROUTE"));
        ASSERT_NE(screen, nullptr);
        QTest::keyClicks(editor(screen->userNameField()), QStringLiteral("ali"));
        QTest::keyClicks(editor(screen->passwordField()), QStringLiteral("wrong"));
        QTest::mouseClick(screen->signInButton(), Qt::LeftButton);
        // Leaving before the failure settles could leave the request pending during the visit
        // away.
        ASSERT_TRUE(spinUntil([&] { return main().loginStatus() == ReqStatus::FAILED; }));

        if (way.byQrPage) {
            QTest::mouseClick(screen->findChild<QWidget *>(QStringLiteral("qrEntry")), Qt::LeftButton);
            QrcodeScreen *qr = shown<QrcodeScreen>();
            ASSERT_NE(qr, nullptr);
            QTest::mouseClick(qr->findChild<QWidget *>(QStringLiteral("passwordEntry")), Qt::LeftButton);
            screen = shown<SignInScreen>();
        } else {
            // This way leaves through the navigator, so the sign-in page returned to is a new one.
            AppState::navigatorKey().pushNamedAndRemoveAll(QStringLiteral("/SIGN_IN_ROUTE_QR"));
            ASSERT_NE(shown<QrcodeScreen>(), nullptr);
            screen = open<SignInScreen>(QStringLiteral("/SIGN_IN_ROUTE"));
        }
        ASSERT_NE(screen, nullptr);
        ASSERT_TRUE(spinUntil([&] { return !screen->signInButton()->text().isEmpty(); }));
        const QString user = editor(screen->userNameField())->text();
        const QString pass = editor(screen->passwordField())->text();
        // Whatever the fields show after returning decides both the button's look and whether a
        // tap may send a request.
        const bool shownFull = !user.isEmpty() && !pass.isEmpty();
        EXPECT_EQ(screen->signInButton()->enabledLook(), shownFull) << "the look follows the fields";

        service.clearRequests();
        QTest::mouseClick(screen->signInButton(), Qt::LeftButton);
        if (shownFull) {
            ASSERT_TRUE(spinUntil([&] { return requestsTo(QStringLiteral("/login")) == 1; }));
        } else {
            EXPECT_TRUE(nothingHappens([&] { return requestsTo(QStringLiteral("/login")) > 0; }));
        }
        // Every login request that was sent must carry exactly the texts the fields show.
        for (const auto &request : service.requests()) {
            if (request.path != kApi + QStringLiteral("/login"))
                continue;
            const json::Json body = json::Json::parse(request.body.toStdString());
            EXPECT_EQ(QString::fromStdString(body.value("username", std::string())), user) << "a hidden user name";
            EXPECT_EQ(QString::fromStdString(body.value("password", std::string())), pass) << "a hidden password";
        }
        // Waits until the login is no longer loading, so no request is in flight when the next way
        // starts.
        ASSERT_TRUE(spinUntil([&] { return main().loginStatus() != ReqStatus::LOADING; }));
    }
}
