/*
 * Tests the app's short-lived feedback: error and success toasts, the loading overlay, and ending
 * the program while a connection is live. The SnackBar fixture gives ToastLayer a virtual clock
 * after the shown root view is set up, so toast lifetimes advance only when a test moves the
 * clock. TearDown removes the clock and any loading overlay before the base teardown, so neither
 * leaks into the next test. Checks read rendered pixels, widget geometry and signal counts.
 */
#include "ui/widgets/app_snack_bar.h"

#include "core/dependency_container.h"
#include "data/datastores/local/singletons.h"
#include "logic/main_controller.h"
#include "logic/program_exit.h"
#include "ui/widgets/app_dialogs.h"
#include "ui/widgets/dialog_host.h"
#include "ui/widgets/overlay_support.h"
#include "ui/widgets/toast_layer.h"

#include "support/controller_state.h"
#include "support/presented.h"
#include "support/renders.h"
#include "support/root_view_fixture.h"
#include "support/settle.h"
#include "support/standin_tools.h"
#include "support/virtual_clock.h"

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

using namespace velmorant;
using velmorant::testing::presented;
using velmorant::testing::settleUntil;
using velmorant::testing::spinUntil;
using velmorant::testing::VirtualClock;

namespace {

using velmorant::testing::saveRender;

// Finds the overlay by object name among the global context's children; returns null when none has
// been created.
QWidget *overlay()
{
    return AppState::globalContext()->findChild<QWidget *>(QStringLiteral("LoadingOverlay"));
}

class SnackBar : public velmorant::testing::ShownRootViewTest {
protected:
    void SetUp() override
    {
        ShownRootViewTest::SetUp();
        ToastLayer::setClock(&clock);
    }
    void TearDown() override
    {
        ToastLayer::setClock(nullptr);
        // Dismisses any overlay a failing test left behind, since it would block input in later
        // tests.
        AppSnackBar::dismissLoading();
        ShownRootViewTest::TearDown();
    }
    std::vector<QLabel *> toasts() const { return ToastLayer::global()->toasts(); }

    VirtualClock clock;
};

} // namespace

TEST_F(SnackBar, ErrorAndSuccessToastsKeepTheirColourPlaceAndTime)
{
    // An empty message produces no toast.
    AppSnackBar::showError(std::nullopt);
    EXPECT_TRUE(toasts().empty()) << "no message, no toast";

    struct Case {
        const char *name;
        std::function<void()> show;
        QColor colour;
        int durationMs;
    };
    const Case cases[] = {
        {"error", [] { AppSnackBar::showError(QStringLiteral("Failed to refresh")); }, QColor(149, 13, 23), 5000},
        {"success", [] { AppSnackBar::showSuccess(QStringLiteral("Refreshed")); }, QColor(0, 145, 24), 4000},
    };
    for (const LanguageLocale &locale : {languageEn, languageFa}) {
        Localization::setLocale(locale);
        // The layout direction switches only after events are processed, so the test waits until
        // it matches the locale.
        ASSERT_TRUE(spinUntil([&] {
            return AppState::globalContext()->layoutDirection()
                   == (locale == languageFa ? Qt::RightToLeft : Qt::LeftToRight);
        }));
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.name) + " " + locale.languageCode.toStdString());
            c.show();
            ASSERT_EQ(toasts().size(), 1u);
            QLabel *toast = toasts().front();
            EXPECT_EQ(toast->layoutDirection(), Qt::RightToLeft) << "right to left in every language";
            // Lets the toast's layout settle before the view is grabbed for pixels.
            QCoreApplication::processEvents();
            const QImage shot = view->grab().toImage();
            saveRender(shot, QStringLiteral("toast_%1_%2").arg(QLatin1String(c.name), locale.languageCode));
            const QRect box = toast->geometry();
            const QPoint inView = toast->parentWidget()->mapTo(view.get(), box.topLeft());
            // Samples the pixel 3 rows below the toast's top edge at its horizontal centre,
            // expecting the case's background colour.
            EXPECT_EQ(shot.pixelColor(inView + QPoint(box.width() / 2, 3)), c.colour);
            EXPECT_NEAR(inView.x() + box.width() / 2, view->width() / 2, 1) << "centred";
            EXPECT_GT(inView.y(), view->height() * 3 / 4) << "at the bottom";
            // Less than two line heights plus 8 pixels means the short text did not wrap.
            EXPECT_LT(box.height(), 2 * toast->fontMetrics().height() + 8) << "a short message keeps to one line";

            // Advancing one millisecond short of the duration keeps the toast; the next
            // millisecond removes it, for example 4999 then 5000 for an error.
            clock.advance(c.durationMs - 1);
            EXPECT_EQ(toasts().size(), 1u) << "not before its time";
            clock.advance(1);
            EXPECT_TRUE(toasts().empty());
        }
    }
    Localization::setLocale(languageEn);

    // Toasts in quick succession stack, the newest lowest, each with its own time.
    AppSnackBar::showError(QStringLiteral("first"));
    // The error appears at 0 ms and the success at 2000 ms on the virtual clock.
    clock.advance(2000);
    AppSnackBar::showSuccess(QStringLiteral("second"));
    ASSERT_EQ(toasts().size(), 2u);
    EXPECT_LT(toasts()[0]->geometry().bottom(), toasts()[1]->geometry().top());
    // At 5000 ms the error expires; the success, due at 2000 + 4000 = 6000 ms, has 1000 ms left.
    clock.advance(3000); // the error's 5 s are up, the success has 1 s left
    ASSERT_EQ(toasts().size(), 1u);
    EXPECT_EQ(toasts().front()->text(), QStringLiteral("second"));
    // At 5999 ms the success is still shown, and it goes at 6000 ms.
    clock.advance(999);
    EXPECT_EQ(toasts().size(), 1u);
    clock.advance(1);
    EXPECT_TRUE(toasts().empty());
}

TEST_F(SnackBar, OneOverlayForNestedRequestsAndItTakesClicksAndKeysAboveDialogs)
{
    QString typed;
    AppDialogs::enterDomainDialog(nullptr, [&typed](std::optional<QString> text) { typed = text.value_or("<none>"); });
    Layer *dialog = DialogHost::global()->topLayer();
    ASSERT_NE(dialog, nullptr);
    auto *save = dialog->findChild<QPushButton *>(QStringLiteral("saveButton"));
    QSignalSpy pressed(save, &QPushButton::clicked);
    auto *editor = dialog->findChild<QLineEdit *>();
    editor->setFocus();
    ASSERT_TRUE(spinUntil([&] { return editor->hasFocus(); }));

    // Two nested shows must still create only one overlay widget.
    AppSnackBar::showLoading();
    AppSnackBar::showLoading();
    EXPECT_TRUE(AppSnackBar::isLoadingShown());
    EXPECT_EQ(AppState::globalContext()->findChildren<QWidget *>(QStringLiteral("LoadingOverlay")).size(), 1);
    auto *mask = qobject_cast<LoadingOverlay *>(overlay());
    ASSERT_NE(mask, nullptr);
    // The indicator's angle changes over time, proving the animation runs.
    const int startAngle = mask->angle();
    EXPECT_TRUE(spinUntil([&] { return mask->angle() != startAngle; })) << "the indicator turns";
    saveRender(view->grab().toImage(), QStringLiteral("loading_overlay_en"));

    // The overlay stands above the dialog, even one opened after it.
    AppDialogs::showPhone(nullptr, QStringLiteral("+1 555 0100"));
    const QPoint onSave = save->mapTo(view.get(), save->rect().center());
    EXPECT_EQ(view->childAt(onSave), overlay()) << "the topmost widget at the button is the overlay";
    // Closing the phone dialog makes the domain dialog the top layer again for the input checks.
    DialogHost::global()->closeTop();
    ASSERT_TRUE(settleUntil([&] { return DialogHost::global()->topLayer() == dialog; }));

    // Clicking through the window handle routes the event by hit testing, so whatever lies topmost
    // at that point receives it.
    QTest::mouseClick(view->window()->windowHandle(), Qt::LeftButton, {}, onSave);
    QTest::keyClicks(editor, QStringLiteral("ab"));
    QTest::keyClick(editor, Qt::Key_Return);
    EXPECT_EQ(pressed.count(), 0) << "the click did not reach the button";
    EXPECT_TRUE(editor->text().isEmpty()) << "the keys did not reach the field";
    EXPECT_TRUE(typed.isEmpty());

    AppSnackBar::dismissLoading();
    EXPECT_FALSE(AppSnackBar::isLoadingShown()) << "one dismiss ends both shows";
    EXPECT_FALSE(overlay()->isVisible());
    AppSnackBar::dismissLoading(); // harmless without an overlay

    // With the overlay gone, typed keys and the click reach the field and the save button again.
    QTest::keyClicks(editor, QStringLiteral("ab"));
    EXPECT_EQ(editor->text(), QStringLiteral("ab"));
    QTest::mouseClick(view->window()->windowHandle(), Qt::LeftButton, {}, onSave);
    EXPECT_EQ(pressed.count(), 1) << "input flows again once the overlay is gone";
}

// Ending the program from a control stops a live connection first.
TEST_F(SnackBar, TheProgramEndsAfterTheConnectionIsStopped)
{
    // The controller is built lazily on the first find, using the test's session and records.
    DependencyContainer::lazyPut<MainController>(
        [this] { return presented<MainController>(AppRepository(std::make_shared<AppService>(), session), records); });
    MainController &controller = DependencyContainer::find<MainController>();
    // The stop ends engines by name and restores the DNS: only ever the stand-ins'.
    velmorant::testing::StandinTools tools;
    tools.setSudoPassword(QStringLiteral("adm1n"));
    session.setAdminPassword(QStringLiteral("adm1n"));
    std::vector<ReqStatus> statusAtEnd;
    // Records the controller's status at the moment the program would end, and checks that the
    // exit code is 1.
    ProgramExit::setEnder([&](int code) {
        EXPECT_EQ(code, 1);
        statusAtEnd.push_back(controller.vpnStatus());
    });
    // A SUCCESS status makes the controller treat the connection as live, so ending must stop it
    // first.
    velmorant::testing::ControllerState::setVpnStatus(controller, ReqStatus::SUCCESS);
    ProgramExit::end(1);
    ASSERT_TRUE(spinUntil([&] { return !statusAtEnd.empty(); }));
    // INITIAL at the time of ending shows the stop finished before the ender ran.
    EXPECT_EQ(statusAtEnd, std::vector<ReqStatus>{ReqStatus::INITIAL}) << "stopped before the end";
    EXPECT_FALSE(tools.callsOf(QStringLiteral("killall")).empty()) << "the engines were ended before the end";
    ProgramExit::setEnder({});
}
