// The shell's one stack: pages, and the dialogs, sheets and popups above them.
#include "core/dependency_container.h"
#include "core/theme/app_fonts.h"
#include "data/datastores/app_service.h"
#include "logic/main_controller.h"
#include "ui/screens/app_screen.h"
#include "ui/screens/placeholder_screens.h"
#include "ui/widgets/app_dialogs.h"
#include "ui/widgets/dialog_host.h"

#include "support/app_shell.h"
#include "support/presented.h"
#include "support/root_view_fixture.h"
#include "support/settle.h"

#include <QDir>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

using namespace velmorant;
using velmorant::testing::presented;
using velmorant::testing::settleUntil;
using velmorant::testing::spinUntil;

namespace {

using velmorant::testing::shell;

// Every test reaches the dialog stack through the shared shell, so an entry opened in one step is
// the same one that later steps inspect through topLayer and layers.
DialogHost *dialogHost()
{
    return shell()->dialogHost();
}

// A dialog with one button that answers `answer`.
std::unique_ptr<Layer> answeringLayer(int answer, Layer::Placement placement = Layer::Placement::Centre)
{
    // The placement decides where the host puts the entry: Centre by default for dialogs, Bottom
    // for sheets that span the width, and Free for popups that keep the geometry their caller set,
    // as the tests below check.
    auto layer = std::make_unique<Layer>(placement);
    auto *layout = new QVBoxLayout(layer.get());
    // The line edit gives the entry a focus target; the Escape and keyboard tests find it by type
    // rather than by name.
    auto *field = new QLineEdit(layer.get());
    field->setObjectName(QStringLiteral("field"));
    auto *button = new QPushButton(QStringLiteral("answer"), layer.get());
    button->setObjectName(QStringLiteral("answer"));
    layout->addWidget(field);
    layout->addWidget(button);
    // The raw pointer is taken while the unique_ptr still owns the layer, because ownership moves
    // into the host on exec; the layer is also the connection's context, so the lambda goes away
    // with it.
    Layer *raw = layer.get();
    // A click resolves the opener's wait with `answer`, which tests keep distinct from
    // Layer::Dismissed so that a real answer can be told apart from a close.
    QObject::connect(button, &QPushButton::clicked, raw, [raw, answer] { raw->done(answer); });
    return layer;
}

// Filled in by openAndWait when its wait ends; `arrived` tells a finished wait from a pending one,
// since `value` keeps its start of -1 until then.
struct Answer {
    bool arrived = false;
    int value = -1;
};

// The opener: waits for the entry's result like a screen's action would.
QCoro::Task<void> openAndWait(DialogHost *dialogs, std::unique_ptr<Layer> layer, bool closeOnBackdrop, Answer *answer)
{
    // The coroutine runs up to this co_await at once, so the layer is already on the stack when
    // openAndWait returns and the test can read topLayer straight away; the answer is written only
    // after exec resolves, so each Answer must outlive the wait, which the tests keep by spinning
    // until `arrived` before they return.
    answer->value = co_await dialogs->exec(std::move(layer), closeOnBackdrop);
    answer->arrived = true;
}

QPushButton *answerButton(Layer *layer)
{
    // Returns null for a layer without a child of that name; only layers built by answeringLayer
    // have one.
    return layer->findChild<QPushButton *>(QStringLiteral("answer"));
}

// A point on the barrier, outside every card.
void tapOutside(Layer *layer)
{
    // The click goes to the layer's parent, the barrier, at (3, 3) near its top-left corner, where
    // no card of these tests reaches.
    QTest::mouseClick(layer->parentWidget(), Qt::LeftButton, {}, QPoint(3, 3));
}


} // namespace

using DialogStack = velmorant::testing::ShownRootViewTest;

// The page button sits under the same corner that tapOutside hits, so any tap that leaked through
// the barrier would show up in pagePresses.
TEST_F(DialogStack, ATapOutsideClosesWhereAllowedAndNotOtherwiseAndNeverReachesThePage)
{
    auto *below = new QPushButton(QStringLiteral("below"), shell()->shownScreen());
    below->setGeometry(0, 0, 60, 40);
    below->show();
    QSignalSpy pagePresses(below, &QPushButton::clicked);

    Answer dismissible;
    openAndWait(dialogHost(), answeringLayer(7), true, &dismissible);
    QPointer<Layer> first = dialogHost()->topLayer();
    ASSERT_TRUE(first);
    EXPECT_TRUE(dialogHost()->isVisible());
    tapOutside(first);
    // The answer is not written inside the click, so the event loop is spun until the opener
    // resumes.
    EXPECT_TRUE(spinUntil([&] { return dismissible.arrived; }));
    EXPECT_EQ(dismissible.value, Layer::Dismissed);
    EXPECT_EQ(pagePresses.count(), 0) << "the barrier took the tap";
    // The layer is deleted after its answer arrives, so its deletion is awaited separately through
    // the QPointer turning null.
    EXPECT_TRUE(settleUntil([&] { return first.isNull(); }));
    EXPECT_FALSE(dialogHost()->isVisible()) << "an empty stack takes no input";

    Answer fixed;
    openAndWait(dialogHost(), answeringLayer(7), false, &fixed);
    QPointer<Layer> second = dialogHost()->topLayer();
    tapOutside(second);
    QTest::keyClick(second->findChild<QLineEdit *>(), Qt::Key_Escape);
    // maybePop returns true here although nothing closes: the back request is consumed by the
    // stack and refused by the entry opened with closeOnBackdrop false, so the route stays at "/".
    EXPECT_TRUE(AppState::navigatorKey().maybePop()) << "the back is taken, and refused";
    QCoreApplication::processEvents();
    EXPECT_EQ(shell()->shownRoute(), QStringLiteral("/"));
    EXPECT_FALSE(second.isNull());
    EXPECT_FALSE(fixed.arrived);
    EXPECT_EQ(pagePresses.count(), 0);

    // The entry's own button is the only way shown here to close the non-dismissible entry.
    QTest::mouseClick(answerButton(second), Qt::LeftButton);
    EXPECT_TRUE(spinUntil([&] { return fixed.arrived; }));
    EXPECT_EQ(fixed.value, 7) << "the opener gets the entry's own answer";

    // With both entries gone, a click on the page button reaches it, so an empty stack takes no
    // taps.
    QTest::mouseClick(below, Qt::LeftButton);
    EXPECT_EQ(pagePresses.count(), 1) << "with the stack empty the page takes taps again";
}

TEST_F(DialogStack, APopupStaysWhereItsOpenerPutItDimsNothingAndClosesOnATapOutside)
{
    // The snapshot is taken before opening; the pixel at (300, 100) lies outside the popup's rect
    // of x 30 to 189 and y 500 to 589, so comparing it shows whether the barrier dims the page.
    const QImage before = view->grab().toImage();
    auto popup = answeringLayer(9, Layer::Placement::Free);
    popup->setGeometry(30, 500, 160, 90);
    Answer answer;
    openAndWait(dialogHost(), std::move(popup), true, &answer);
    QPointer<Layer> shown = dialogHost()->topLayer();
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->geometry(), QRect(30, 500, 160, 90));
    const QImage open = view->grab().toImage();
    EXPECT_EQ(open.pixelColor(300, 100), before.pixelColor(300, 100)) << "no dimming behind a popup";

    // A barrier click at (300, 100), outside the popup, dismisses it because it was opened with
    // closeOnBackdrop true.
    QTest::mouseClick(shown->parentWidget(), Qt::LeftButton, {}, QPoint(300, 100));
    EXPECT_TRUE(spinUntil([&] { return answer.arrived; }));
    EXPECT_EQ(answer.value, Layer::Dismissed);
}

TEST_F(DialogStack, ADialogIsCentredAndFollowsItsContentASheetSpansTheBottom)
{
    Answer first;
    Answer second;
    openAndWait(dialogHost(), answeringLayer(1), true, &first);
    Layer *dialog = dialogHost()->topLayer();
    const QRect area = dialogHost()->rect();
    EXPECT_EQ(dialog->geometry().center().x(), area.center().x());
    // The vertical centre is allowed one pixel of difference, while the horizontal centre must
    // match exactly.
    EXPECT_NEAR(dialog->geometry().center().y(), area.center().y(), 1);
    const int before = dialog->height();
    // An error line appears under the field.
    auto *error = new QLabel(QStringLiteral("Password is wrong\nsecond line"), dialog);
    // The layout grows after the dialog is shown; the host must follow the new height and keep the
    // dialog centred instead of letting it grow only downwards.
    qobject_cast<QVBoxLayout *>(dialog->layout())->addWidget(error);
    EXPECT_TRUE(spinUntil([&] { return dialog->height() > before; }));
    EXPECT_NEAR(dialog->geometry().center().y(), area.center().y(), 1) << "still centred";
    EXPECT_TRUE(error->isVisible());

    openAndWait(dialogHost(), answeringLayer(2, Layer::Placement::Bottom), true, &second);
    Layer *sheet = dialogHost()->topLayer();
    EXPECT_EQ(sheet->width(), area.width());
    EXPECT_EQ(sheet->geometry().bottom(), area.bottom());
    // closeAll resolves both openers, the dialog's and the sheet's, in one call.
    dialogHost()->closeAll();
    EXPECT_TRUE(spinUntil([&] { return first.arrived && second.arrived; }));
}

TEST_F(DialogStack, ReplacingTheStackClosesEveryEntryAboveItEvenOneThatCannotBeDismissed)
{
    // The sign-in page reads the main controller.
    DependencyContainer::lazyPut<MainController>(
        [this] { return presented<MainController>(AppRepository(std::make_shared<AppService>(), session), records); });
    // The shared Navigator that the shell and the dialog host both follow.
    Navigator &navigator = AppState::navigatorKey();
    navigator.pushNamed(QStringLiteral("/HOME_ROUTE"));
    Answer fixed;
    Answer sheet;
    openAndWait(dialogHost(), answeringLayer(1), false, &fixed);
    openAndWait(dialogHost(), answeringLayer(2, Layer::Placement::Bottom), true, &sheet);
    // A third entry, opened through AppDialogs and not awaited here, so the count of three shows
    // that it shares the host's stack with the two awaited entries.
    AppDialogs::showConfirmationDialog(
        QStringLiteral("sure?"), QStringLiteral("OK"), [] {}, 15);
    ASSERT_EQ(dialogHost()->layers().size(), 3u);

    // Replacing every page empties the entry stack within this same call, including the entry
    // opened with closeOnBackdrop false; the openers' answers still arrive only on later turns,
    // hence the spin below.
    navigator.pushNamedAndRemoveAll(QStringLiteral("/SIGN_IN_ROUTE"));
    EXPECT_TRUE(dialogHost()->layers().empty());
    EXPECT_FALSE(dialogHost()->isVisible());
    EXPECT_EQ(shell()->shownRoute(), QStringLiteral("/SIGN_IN_ROUTE"));
    EXPECT_TRUE(spinUntil([&] { return fixed.arrived && sheet.arrived; }));
    EXPECT_EQ(fixed.value, Layer::Dismissed);
    EXPECT_EQ(sheet.value, Layer::Dismissed);
}

TEST_F(DialogStack, AnotherFollowerOfTheStackHearsEveryChangeAndTheShellStillShowsIt)
{
    Navigator &navigator = AppState::navigatorKey();
    // The spy stands for a follower other than the shell; the shell must keep showing routes while
    // it listens.
    QSignalSpy heard(&navigator, &Navigator::stackChanged);
    navigator.pushNamed(QStringLiteral("/SETTINGS_ROUTE"));
    navigator.pop();
    // One signal for each change, whose first argument is the whole route list after the change.
    ASSERT_EQ(heard.size(), 2);
    // The first emission comes from the push, so "/" stays as the bottom route with the new page
    // above it.
    EXPECT_EQ(heard.at(0).at(0).toStringList(), QStringList({QStringLiteral("/"), QStringLiteral("/SETTINGS_ROUTE")}));
    EXPECT_EQ(heard.at(1).at(0).toStringList(), QStringList({QStringLiteral("/")}));
    EXPECT_EQ(shell()->shownRoute(), QStringLiteral("/"));
    navigator.pushNamed(QStringLiteral("/SETTINGS_ROUTE"));
    EXPECT_EQ(shell()->shownRoute(), QStringLiteral("/SETTINGS_ROUTE"));
}

TEST_F(DialogStack, BackAndEscapeCloseTheTopEntryBeforeAnyPage)
{
    view->activateWindow();
    // Key clicks reach widgets only through focus, which needs an active window; the later
    // focusWidget lookups depend on it.
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    Navigator &navigator = AppState::navigatorKey();
    navigator.pushNamed(QStringLiteral("/HOME_ROUTE"));
    navigator.pushNamed(QStringLiteral("/SETTINGS_ROUTE"));
    Answer answer;
    openAndWait(dialogHost(), answeringLayer(3), true, &answer);

    // Escape in the dialog's field closes only the dialog, with Dismissed, and leaves the page
    // stack unchanged.
    QTest::keyClick(dialogHost()->topLayer()->findChild<QLineEdit *>(), Qt::Key_Escape);
    EXPECT_TRUE(spinUntil([&] { return answer.arrived; }));
    EXPECT_EQ(answer.value, Layer::Dismissed);
    EXPECT_EQ(shell()->shownRoute(), QStringLiteral("/SETTINGS_ROUTE")) << "Escape closed the dialog only";

    // Wherever the keyboard is now (the closed dialog's field is gone).
    ASSERT_NE(QApplication::focusWidget(), nullptr);
    // With no entry left, the same key pops the settings page instead.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_EQ(navigator.stack(), QStringList({QStringLiteral("/"), QStringLiteral("/HOME_ROUTE")}));

    // The program's pop takes the dialog first too.
    AppDialogs::showConfirmationDialog(
        QStringLiteral("sure?"), QStringLiteral("OK"), [] {}, 15);
    // A program pop closes the confirmation dialog and no page, so /HOME_ROUTE stays on the stack
    // and on screen.
    navigator.pop();
    EXPECT_TRUE(dialogHost()->layers().empty());
    EXPECT_EQ(shell()->shownRoute(), QStringLiteral("/HOME_ROUTE"));

    // The first Escape pops /HOME_ROUTE; the second finds only "/" and leaves it, since the first
    // route is never popped.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_EQ(navigator.stack(), QStringList({QStringLiteral("/")})) << "the first route stays";
}

TEST_F(DialogStack, AnOpenerStillWaitingHearsWhenTheRootViewGoes)
{
    Answer answer;
    openAndWait(dialogHost(), answeringLayer(6), false, &answer);
    // Destroying the fixture's root view while a non-dismissible entry is open must still resolve
    // its opener, with Dismissed, so the coroutine does not wait forever.
    view.reset();
    EXPECT_TRUE(spinUntil([&] { return answer.arrived; }));
    EXPECT_EQ(answer.value, Layer::Dismissed);
}

TEST_F(DialogStack, AnEntryBelongsToItsPageHiddenUnderAPageAboveClosedWithItsPage)
{
    Navigator &navigator = AppState::navigatorKey();
    navigator.pushNamed(QStringLiteral("/HOME_ROUTE"));
    Answer answer;
    openAndWait(dialogHost(), answeringLayer(4), true, &answer);
    QPointer<Layer> dialog = dialogHost()->topLayer();

    // A pushed page hides the entry opened on the page below; topLayer then reports null, the host
    // stops taking input, and closeDialog finds nothing to close.
    navigator.pushNamed(QStringLiteral("/DNS_SCREEN_ROUTE"));
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(dialogHost()->topLayer(), nullptr);
    EXPECT_FALSE(dialogHost()->isVisible()) << "the new page takes input";
    EXPECT_FALSE(AppDialogs::closeDialog()) << "nothing stands over the top page";

    // Popping back shows the same layer again, not a new one, and its opener is still waiting.
    navigator.pop();
    EXPECT_TRUE(dialog->isVisible()) << "back on its page, it shows again";
    EXPECT_EQ(dialogHost()->topLayer(), dialog.data());
    EXPECT_FALSE(answer.arrived);

    // The program's pops: an entry that the user cannot dismiss goes, then its page.
    Answer fixed;
    openAndWait(dialogHost(), answeringLayer(5), false, &fixed);
    // Each program pop closes one entry, the top one first: this one takes the non-dismissible
    // entry and leaves the earlier dialog open.
    navigator.pop();
    EXPECT_TRUE(spinUntil([&] { return fixed.arrived; }));
    EXPECT_FALSE(answer.arrived);
    // The second pop closes the earlier dialog while /HOME_ROUTE stays shown; only the third pop
    // removes a page.
    navigator.pop();
    EXPECT_TRUE(spinUntil([&] { return answer.arrived; }));
    EXPECT_EQ(shell()->shownRoute(), QStringLiteral("/HOME_ROUTE"));
    navigator.pop();
    EXPECT_EQ(shell()->shownRoute(), QStringLiteral("/"));
}

TEST_F(DialogStack, TheKeyboardStaysInTheTopEntry)
{
    view->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    auto *pageField = new QLineEdit(shell()->shownScreen());
    pageField->show();
    pageField->setFocus();
    ASSERT_TRUE(pageField->hasFocus());

    Answer answer;
    openAndWait(dialogHost(), answeringLayer(1), true, &answer);
    auto *field = dialogHost()->topLayer()->findChild<QLineEdit *>();
    EXPECT_TRUE(field->hasFocus()) << "the new entry takes the keyboard";
    // Focus moved towards the page while an entry is open is taken back, so the page field does
    // not keep it.
    pageField->setFocus(); // Tab or a stray click towards the page
    EXPECT_FALSE(pageField->hasFocus());
    // Typing goes wherever focus ended up, and the page field stays empty.
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("abc"));
    EXPECT_EQ(pageField->text(), QString());

    // Closing the top entry hands focus back to the widget that held it before the entry opened.
    AppDialogs::closeDialog();
    EXPECT_TRUE(pageField->hasFocus()) << "closing gives the keyboard back";
    // The opener resumes on a later turn and writes its answer: not after the test.
    EXPECT_TRUE(spinUntil([&] { return answer.arrived; }));
}

namespace {

// A controller as the screens see it: values and one change signal.
class CounterController : public QObject {
    Q_OBJECT
public:
    // Shown in the label by updateView.
    int count = 0;
    // Set from the field's edits and written back into the field by syncText.
    QString name;
Q_SIGNALS:
    // Each emission asks the following screen for an update; emissions made in one turn lead to a
    // single update, as ScreenUpdates checks.
    void changed();
};

class CounterScreen : public AppScreen {
public:
    explicit CounterScreen(CounterController *controller) : m_controller(controller)
    {
        // follow ties the screen's updates to this signal.
        follow(controller, &CounterController::changed);
        auto *layout = new QVBoxLayout(this);
        label = new QLabel(this);
        field = new QLineEdit(this);
        // An edit does not change the screen directly: it goes to the controller, whose signal
        // brings it back through updateView.
        QObject::connect(field, &QLineEdit::textEdited, controller, [controller](const QString &text) {
            controller->name = text; // the screen's input goes to its controller, which announces it
            Q_EMIT controller->changed();
        });
        layout->addWidget(label);
        layout->addWidget(field);
        // Fills the widgets once at construction, before any signal.
        updateView();
    }
    QLabel *label;
    QLineEdit *field;

protected:
    void updateView() override
    {
        label->setText(Localization::tr(QStringLiteral("settingsTitle")) + QStringLiteral(" ")
                       + QString::number(m_controller->count));
        // syncText is shown below to keep focus and cursor, so an update that runs while the user
        // types does not disturb the field.
        syncText(field, m_controller->name);
    }

private:
    // Not owned by the screen.
    CounterController *m_controller;
};

} // namespace

using ScreenUpdates = velmorant::testing::ShownRootViewTest;

TEST_F(ScreenUpdates, ChangesInOneTurnMakeOneUpdateInPlaceKeepingFocusAndCursor)
{
    view->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    CounterController controller;
    auto *screen = new CounterScreen(&controller);
    screen->setParent(shell()->shownScreen());
    screen->setGeometry(0, 0, 300, 120);
    screen->show();

    screen->field->setFocus();
    QTest::keyClicks(screen->field, QStringLiteral("hello"));
    EXPECT_TRUE(spinUntil([&] { return screen->updateCount() >= 1; }));
    // The cursor stands between "he" and "llo".
    screen->field->setCursorPosition(2);
    const int before = screen->updateCount();

    // Three changes in one turn, all announced before the event loop runs again.
    for (int i = 1; i <= 3; ++i) {
        controller.count = i;
        Q_EMIT controller.changed();
    }
    // No update runs inside the emitting call.
    EXPECT_EQ(screen->updateCount(), before) << "not inside the emitting call";
    EXPECT_TRUE(spinUntil([&] { return screen->updateCount() > before; }));
    QCoreApplication::processEvents();
    // One more event pass shows that no second update follows the three changes.
    EXPECT_EQ(screen->updateCount(), before + 1) << "three changes, one update";
    EXPECT_TRUE(screen->label->text().endsWith(QStringLiteral(" 3")));
    EXPECT_TRUE(screen->field->hasFocus());
    EXPECT_EQ(screen->field->cursorPosition(), 2);
    EXPECT_EQ(screen->field->text(), QStringLiteral("hello"));

    // Typing goes on where the cursor stood, through the controller and back.
    QTest::keyClicks(screen->field, QStringLiteral("XY"));
    EXPECT_TRUE(spinUntil([&] { return screen->updateCount() > before + 1; }));
    // "XY" typed at position 2 of "hello" gives "heXYllo" and leaves the cursor at 2 + 2 = 4.
    EXPECT_EQ(screen->field->text(), QStringLiteral("heXYllo"));
    EXPECT_EQ(screen->field->cursorPosition(), 4);

    // A language switch updates the same widgets.
    Localization::setLocale(languageFa);
    // The label pointer is kept to show that the language switch updates the existing widget
    // instead of rebuilding it.
    QLabel *label = screen->label;
    EXPECT_TRUE(spinUntil([&] {
        return label->text().startsWith(Localization::table(QStringLiteral("fa")).value(QStringLiteral("settingsTitle")));
    }));
    EXPECT_EQ(screen->label, label);
    EXPECT_TRUE(screen->field->hasFocus());
    EXPECT_EQ(screen->field->cursorPosition(), 4);
    // English is restored so later tests start from it.
    Localization::setLocale(languageEn);
}

using ShellRenders = velmorant::testing::ShownRootViewTest;

TEST_F(ShellRenders, AScreenAndADialogOnTheStackInEnglishAndPersian)
{
    // The renders are written under the build directory and kept as PNG files.
    const QDir renders(QStringLiteral(VELMORANT_BUILD_DIR "/renders"));
    ASSERT_TRUE(QDir().mkpath(renders.path()));
    for (const LanguageLocale &locale : {languageEn, languageFa}) {
        SCOPED_TRACE(locale.languageCode.toStdString());
        Localization::setLocale(locale);
        // Persian is the right-to-left locale of the two.
        const bool rtl = locale == languageFa;
        // Replacing the stack closes the previous pass's dialog and leaves only the settings page.
        AppState::navigatorKey().pushNamedAndRemoveAll(QStringLiteral("/SETTINGS_ROUTE"));
        auto *title = shell()->shownScreen()->findChild<QLabel *>(QStringLiteral("screenTitle"));
        EXPECT_TRUE(spinUntil([&] { return title->text() == Localization::tr(QStringLiteral("settingsTitle")); }));
        EXPECT_EQ(shell()->layoutDirection(), rtl ? Qt::RightToLeft : Qt::LeftToRight);

        const QImage page = view->grab().toImage();
        ASSERT_TRUE(page.save(renders.filePath(QStringLiteral("shell_settings_%1.png").arg(locale.languageCode))));

        AppDialogs::showConfirmationDialog(
            Localization::tr(QStringLiteral("logoutMessage")), Localization::tr(QStringLiteral("logout")), [] {}, 15);
        Layer *dialog = dialogHost()->topLayer();
        ASSERT_NE(dialog, nullptr);
        // Lets the dialog lay out and paint before the grab.
        QCoreApplication::processEvents();
        const QImage shown = view->grab().toImage();
        ASSERT_TRUE(shown.save(renders.filePath(QStringLiteral("shell_dialog_%1.png").arg(locale.languageCode))));

        // The barrier dims the page; the card is white; the buttons follow the text direction.
        const QColor pageCorner = page.pixelColor(2, 2);
        const QColor dimmedCorner = shown.pixelColor(2, 2);
        // A darker corner than on the bare page shows that the barrier dims what lies behind the
        // dialog.
        EXPECT_LT(dimmedCorner.lightness(), pageCorner.lightness());
        // A point six pixels inside the card's left edge at half its height, mapped into view
        // coordinates for the grabbed image.
        const QPoint cardPoint = dialog->mapTo(view.get(), QPoint(6, dialog->height() / 2));
        EXPECT_EQ(shown.pixelColor(cardPoint), QColor(Qt::white));
        auto *confirm = dialog->findChild<QPushButton *>(QStringLiteral("confirmButton"));
        auto *cancel = dialog->findChild<QPushButton *>(QStringLiteral("cancelButton"));
        // In left-to-right text the confirm button stands left of cancel, and in right-to-left
        // text to its right.
        EXPECT_EQ(confirm->x() > cancel->x(), rtl) << "the confirm button stands at the start";
        // Exact fill colours are checked, so any change to these button colours must also change
        // these expected values.
        EXPECT_EQ(shown.pixelColor(confirm->mapTo(view.get(), QPoint(3, confirm->height() / 2))), QColor(253, 191, 200));
        EXPECT_EQ(shown.pixelColor(cancel->mapTo(view.get(), QPoint(3, cancel->height() / 2))), QColor(223, 223, 223));
        EXPECT_GE(dialog->y(), 0);
        // The dialog must fit fully inside the view in both languages.
        EXPECT_LE(dialog->geometry().bottom(), view->height());
    }
    // English is restored so later tests start from it.
    Localization::setLocale(languageEn);
}

#include "navigation_test.moc"
