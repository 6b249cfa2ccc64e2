#include "ui/widgets/app_dialogs.h"

#include "core/plugin_port/engine_event_channels.h"
#include "core/theme/app_fonts.h"
#include "core/utils/cmd/commands_unix.h"
#include "core/utils/cmd/process_records.h"
#include "core/utils/cmd/sudo_run.h"
#include "ui/widgets/dialog_host.h"

#include "data/datastores/local/shared_store.h"
#include "data/datastores/local/singletons.h"
#include "logic/program_exit.h"

#include "support/engine_folder.h"
#include "support/renders.h"
#include "support/root_view_fixture.h"
#include "support/secret_service.h"
#include "support/settle.h"
#include "support/standin_tools.h"

#include <QDir>
#include <QFontInfo>
#include <QLineEdit>
#include <QProcess>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <vector>

using namespace velmorant;
using velmorant::testing::runTask;
using velmorant::testing::saveRender;
using velmorant::testing::settleUntil;
using velmorant::testing::spinUntil;


namespace {

// Resolves the host from the global context on every call, so it follows whichever App the current
// fixture has installed.
DialogHost *dialogHost()
{
    return qobject_cast<App *>(AppState::globalContext())->dialogHost();
}

// Confirmation dialogs are told apart from other layers only by object name; the list keeps the
// host's order, which the tests read as opening order, first dialog at index 0.
QList<Layer *> confirmationDialogs()
{
    QList<Layer *> found;
    for (Layer *layer : dialogHost()->layers())
        if (layer->objectName() == QLatin1String("ConfirmationDialog"))
            found << layer;
    return found;
}

// findChild searches the whole subtree, so buttons inside nested layouts are found; it returns
// null when no button has the name, and callers use the result without checking.
QPushButton *button(QWidget *dialog, const char *name)
{
    return dialog->findChild<QPushButton *>(QString::fromLatin1(name));
}

} // namespace

using ConfirmationDialog = velmorant::testing::ShownRootViewTest;

TEST_F(ConfirmationDialog, ShowsTheMessageConfirmKeepsItOpenCancelClosesIt)
{
    int confirmed = 0;
    // The last argument is the message's point size, checked below against the label font.
    AppDialogs::showConfirmationDialog(
        QStringLiteral("Stop the connection?"), QStringLiteral("Disconnect"), [&confirmed] { ++confirmed; }, 17);
    // Returned at once: the dialog is up, inside the window, and nothing has run.
    ASSERT_EQ(confirmationDialogs().size(), 1);
    // QPointer turns null once the layer is deleted, so the later wait on isNull needs no dangling
    // raw pointer.
    QPointer<Layer> dialog = confirmationDialogs().front();
    EXPECT_TRUE(dialog->isVisible());
    // The dialog is a child layer drawn inside the root view rather than a separate top-level
    // window.
    EXPECT_FALSE(dialog->isWindow()) << "no window of its own";
    EXPECT_EQ(dialog->window(), view.get());
    EXPECT_EQ(dialogHost()->topLayer(), dialog.data());
    EXPECT_EQ(confirmed, 0);

    auto *message = dialog->findChild<QLabel *>(QStringLiteral("message"));
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->text(), QStringLiteral("Stop the connection?"));
    EXPECT_EQ(message->alignment(), Qt::Alignment(Qt::AlignCenter));
    EXPECT_EQ(message->font().pointSizeF(), 17);
    EXPECT_EQ(message->font().families(), AppFonts::font(AppFonts::appFont(), 17).families());

    // Labels in upper case by the language's rules.
    EXPECT_EQ(button(dialog, "confirmButton")->text(), QStringLiteral("DISCONNECT"));
    EXPECT_EQ(button(dialog, "cancelButton")->text(), QStringLiteral("CANCEL"));

    // Two confirms before any cancel show the action runs once per click and the dialog does not
    // close itself.
    QTest::mouseClick(button(dialog, "confirmButton"), Qt::LeftButton);
    QTest::mouseClick(button(dialog, "confirmButton"), Qt::LeftButton);
    EXPECT_EQ(confirmed, 2);
    EXPECT_TRUE(dialog->isVisible()) << "confirming leaves the dialog open";

    // Cancel removes the layer only after events are processed, hence the wait instead of an
    // immediate check.
    QTest::mouseClick(button(dialog, "cancelButton"), Qt::LeftButton);
    EXPECT_TRUE(settleUntil([&] { return dialog.isNull(); }));
    EXPECT_EQ(confirmed, 2);
    EXPECT_TRUE(dialogHost()->layers().empty());
}

TEST_F(ConfirmationDialog, AnActionCanCloseItsDialogTheLatestClosesFirst)
{
    AppDialogs::showConfirmationDialog(
        QStringLiteral("first"), QStringLiteral("OK"), [] {}, 15);
    // The second action calls closeDialog, which closes the topmost layer; since that is the
    // second dialog, the action closes its own dialog and leaves the first.
    AppDialogs::showConfirmationDialog(
        QStringLiteral("second"), QStringLiteral("OK"), [] { AppDialogs::closeDialog(); }, 15);
    ASSERT_EQ(confirmationDialogs().size(), 2);
    QPointer<Layer> first = confirmationDialogs().at(0);
    QPointer<Layer> second = confirmationDialogs().at(1);
    EXPECT_EQ(first->findChild<QLabel *>()->text(), QStringLiteral("first"));
    EXPECT_EQ(second->findChild<QLabel *>()->text(), QStringLiteral("second"));
    EXPECT_EQ(dialogHost()->topLayer(), second.data());

    QTest::mouseClick(button(second, "confirmButton"), Qt::LeftButton);
    EXPECT_TRUE(settleUntil([&] { return second.isNull(); }));
    ASSERT_FALSE(first.isNull());
    EXPECT_TRUE(first->isVisible());

    // closeDialog returns true when it found a dialog to close and false when the stack is empty,
    // as the next check shows.
    EXPECT_TRUE(AppDialogs::closeDialog());
    EXPECT_TRUE(settleUntil([&] { return first.isNull(); }));
    EXPECT_FALSE(AppDialogs::closeDialog()) << "none left";
}

// Questions and widgets that close a question as they go, while the root view
// is taken down: its layer stack goes first, and nothing is left to close.
TEST_F(ConfirmationDialog, ACloseWhileTheRootViewIsTakenDownFindsNoLayerStack)
{
    AppDialogs::showConfirmationDialog(
        QStringLiteral("first"), QStringLiteral("OK"), [] {}, 15);
    AppDialogs::showConfirmationDialog(
        QStringLiteral("second"), QStringLiteral("OK"), [] {}, 15);
    std::vector<bool> answers;
    const auto closeOne = [&answers] { answers.push_back(AppDialogs::closeDialog()); };
    // Each dialog's closed signal and one widget's destroyed signal try a close during teardown,
    // giving three answers; all are false because the layer stack is gone before they fire.
    for (Layer *dialog : confirmationDialogs())
        QObject::connect(dialog, &Layer::closed, closeOne);
    // Parented to the global context, this widget is destroyed by the same teardown, adding a
    // close attempt that comes from outside any dialog.
    QObject::connect(new QWidget(AppState::globalContext()), &QObject::destroyed, closeOne);
    // Resetting the view takes down the root view and with it the layer stack, firing the three
    // connections above.
    view.reset();
    EXPECT_EQ(answers, std::vector<bool>({false, false, false}));
}

TEST_F(ConfirmationDialog, ATapOutsideClosesItWithoutRunningTheActionAndServiceTextStaysPlain)
{
    int confirmed = 0;
    // Rich-text markup passed as the message must be shown literally, not rendered or fetched.
    const QString markup = QStringLiteral("<img src=\"file:///etc/passwd\"><b>bold</b>");
    AppDialogs::showConfirmationDialog(
        markup, QStringLiteral("OK"), [&confirmed] { ++confirmed; }, 15);
    QPointer<Layer> dialog = confirmationDialogs().front();
    auto *message = dialog->findChild<QLabel *>(QStringLiteral("message"));
    // Plain text format keeps Qt from interpreting the tags, so the label text equals the input
    // string.
    EXPECT_EQ(message->textFormat(), Qt::PlainText);
    EXPECT_EQ(message->text(), markup);

    // Inside the card but off the buttons: nothing happens.
    QTest::mouseClick(dialog, Qt::LeftButton, {}, QPoint(4, 4));
    EXPECT_FALSE(dialog.isNull());
    // Outside the card, on the barrier.
    QWidget *barrier = dialog->parentWidget();
    QTest::mouseClick(barrier, Qt::LeftButton, {}, QPoint(3, 3));
    EXPECT_TRUE(settleUntil([&] { return dialog.isNull(); }));
    EXPECT_EQ(confirmed, 0);
}

TEST_F(ConfirmationDialog, TurkishLabelsUseTheDottedCapitalI)
{
    // Turkish is made the active language so the cancel label is translated and upper-cased by
    // Turkish rules.
    Localization::start(languageTu, languageEn);
    AppDialogs::showConfirmationDialog(
        QStringLiteral("?"), QStringLiteral("bağlantıyı kes"), [] {}, 15);
    Layer *dialog = confirmationDialogs().front();
    EXPECT_EQ(button(dialog, "cancelButton")->text(), QStringLiteral("İPTAL")); // "İptal", not "IPTAL"
    EXPECT_EQ(button(dialog, "confirmButton")->text(), QStringLiteral("BAĞLANTIYI KES"));
    // Restores English so the Turkish casing does not leak into later tests.
    Localization::start(languageEn, languageEn);
}

// Without the root view fixture there is no shell to host the dialog, and the call throws
// std::logic_error instead of showing anything.
TEST(ConfirmationDialogBeforeTheShell, IsAProgrammingError)
{
    EXPECT_THROW(AppDialogs::showConfirmationDialog(
                     QStringLiteral("m"), QStringLiteral("OK"), [] {}, 15),
                 std::logic_error);
}

// ---- The administrator password prompt, checked through the sudo stand-in.

namespace {

// Fixture for the sudo password prompt, with helpers that find the dialog and read its state,
// count live child processes, and scan preferences for plaintext.
class PasswordDialog : public velmorant::testing::ShownRootViewTest {
protected:
    void TearDown() override
    {
        // One test lowers the limit to 1500 ms; resetting it to 15000 ms keeps that short limit
        // out of the next test.
        AppDialogs::passwordCheckLimit() = std::chrono::milliseconds(15000);
        forgetSudoChecks();
        ShownRootViewTest::TearDown();
    }
    // Returns the first layer named PasswordDialog, or null when none is open; the other helpers
    // dereference it without checking.
    Layer *dialog() const
    {
        for (Layer *layer : dialogHost()->layers())
            if (layer->objectName() == QLatin1String("PasswordDialog"))
                return layer;
        return nullptr;
    }
    QLineEdit *editor() const { return dialog()->findChild<QLineEdit *>(); }
    // The wrong-password text only counts while visible, so a label that exists but is hidden does
    // not count as an error.
    bool showsWrong() const
    {
        for (QLabel *label : dialog()->findChildren<QLabel *>())
            if (label->text() == QLatin1String("Password is wrong") && label->isVisible())
                return true;
        return false;
    }
    // Counts every QProcess child of the application whose state is not NotRunning, so only checks
    // started with the application as parent are seen.
    int runningChecks() const
    {
        int running = 0;
        for (QProcess *process : QCoreApplication::instance()->findChildren<QProcess *>())
            running += process->state() != QProcess::NotRunning;
        return running;
    }
    // Nothing in the preferences holds the password in the clear.
    bool storedInClear(const QString &password) const
    {
        // Every preference key is read as a string and searched for the password; a key with no
        // string value becomes an empty string and never matches.
        for (const QString &key : prefs->keys())
            if (prefs->getString(key).value_or(QString()).contains(password))
                return true;
        return false;
    }

    velmorant::testing::StandinTools tools;
    // Counts how many times the continuation passed to askPassDialog has run.
    int okRuns = 0;
};

} // namespace

TEST_F(PasswordDialog, AStoredPasswordSkipsTheDialogUnchecked)
{
    // A stored password, even one sudo would refuse, makes askPassDialog run the continuation at
    // once without a dialog or any sudo call.
    runTask(SharedStore::setSudoPass(QStringLiteral("no longer valid")));
    AppDialogs::askPassDialog(session, [this] { ++okRuns; });
    EXPECT_EQ(okRuns, 1);
    EXPECT_EQ(dialog(), nullptr);
    EXPECT_TRUE(tools.callsOf(QStringLiteral("sudo")).empty());
}

TEST_F(PasswordDialog, TheTypedPasswordReachesSudoOnlyOnItsInputAndIsStoredEncrypted)
{
    const struct {
        const char *name;
        QString accepted; // what the stand-in takes
        QString typed;
        bool good;
    } cases[] = {
        {"shell characters", QStringLiteral("a 'b' \"c\";$(touch x)`id`"), QStringLiteral("a 'b' \"c\";$(touch x)`id`"),
         true},
        {"40 characters", QString(40, QLatin1Char('k')), QString(40, QLatin1Char('k')), true},
        {"wrong", QStringLiteral("right"), QStringLiteral("wrong"), false},
        {"empty", QStringLiteral("right"), QString(), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Clearing the stored password forces the dialog to open on every case.
        runTask(SharedStore::setSudoPass(QString())); // no stored password
        tools.setSudoPassword(c.accepted);
        okRuns = 0;
        AppDialogs::askPassDialog(session, [this] { ++okRuns; });
        ASSERT_NE(dialog(), nullptr);
        EXPECT_EQ(dialog()->findChild<QLabel *>(QStringLiteral("title"))->text(), QStringLiteral("Password Required"));
        editor()->setFocus();
        QTest::keyClicks(editor(), c.typed);
        EXPECT_EQ(editor()->text(), c.typed) << "taken as typed, none cut";
        EXPECT_EQ(editor()->echoMode(), QLineEdit::Password);

        // Tapping outside does nothing.
        QTest::mouseClick(dialog()->parentWidget(), Qt::LeftButton, {}, QPoint(3, 3));
        // Lets any close triggered by the tap run before checking that the dialog is still there.
        QCoreApplication::processEvents();
        ASSERT_NE(dialog(), nullptr);

        QTest::mouseClick(dialog()->findChild<QPushButton *>(QStringLiteral("confirmButton")), Qt::LeftButton);
        if (c.good) {
            ASSERT_TRUE(spinUntil([&] { return okRuns == 1; }));
            // The session store hands back the typed text, yet no preference holds it in
            // plaintext.
            EXPECT_EQ(SharedStore::getSudoPass(), c.typed);
            EXPECT_FALSE(storedInClear(c.typed));
            EXPECT_FALSE(showsWrong());
            // The conversion-library question waits for the first connection.
            QCoreApplication::processEvents();
            EXPECT_TRUE(confirmationDialogs().isEmpty());
        } else {
            // A refused password shows the wrong label, keeps the dialog, clears the field, and
            // leaves both stored and session passwords empty.
            ASSERT_TRUE(spinUntil([&] { return showsWrong(); }));
            EXPECT_EQ(okRuns, 0);
            EXPECT_TRUE(SharedStore::getSudoPass().isEmpty());
            EXPECT_NE(dialog(), nullptr) << "the dialog stays for another try";
            EXPECT_TRUE(editor()->text().isEmpty()) << "the refused text is cleared";
            EXPECT_TRUE(session.adminPassword().isEmpty());
        }
        // The password stands in no command line.
        const auto calls = tools.callsOf(QStringLiteral("sudo"));
        ASSERT_FALSE(calls.empty());
        // The last argument is -v, so the check only validates the credentials with sudo and runs
        // no command.
        EXPECT_EQ(calls.back().last(), QStringLiteral("-v")) << "sudo's own check, no command run";
        // Scans every argument of every recorded tool call; the empty case is skipped because an
        // empty string is found in any argument.
        for (const QStringList &call : tools.calls())
            for (const QString &argument : call)
                EXPECT_TRUE(c.typed.isEmpty() || !argument.contains(c.typed)) << argument.toStdString();
        // Each case closes its dialog and waits for its check process to end, so no process
        // carries over into the next case.
        dialogHost()->closeAll();
        ASSERT_TRUE(settleUntil([&] { return dialogHost()->layers().empty(); }));
        EXPECT_TRUE(spinUntil([&] { return runningChecks() == 0; }));
    }
}

TEST_F(PasswordDialog, OneCheckAtATimeTheContinuationOnceAndAHangingSudoFailsAtTheLimit)
{
    tools.setSudoPassword(QStringLiteral("secret"));
    AppDialogs::askPassDialog(session, [this] { ++okRuns; });
    editor()->setFocus();
    QTest::keyClicks(editor(), QStringLiteral("secret"));
    auto *confirm = dialog()->findChild<QPushButton *>(QStringLiteral("confirmButton"));
    // Confirm starts the check, and Return while it runs must not start a second one.
    QTest::mouseClick(confirm, Qt::LeftButton);
    QTest::keyClick(editor(), Qt::Key_Return); // Enter is Confirm: ignored while the first check runs
    ASSERT_TRUE(spinUntil([&] { return okRuns == 1; }));
    // After success, more Confirm clicks and Return presses leave the count at one continuation
    // and one sudo call.
    QTest::mouseClick(confirm, Qt::LeftButton);
    QTest::keyClick(editor(), Qt::Key_Return);
    QCoreApplication::processEvents();
    EXPECT_EQ(okRuns, 1) << "the continuation runs once";
    EXPECT_EQ(tools.callsOf(QStringLiteral("sudo")).size(), 1u);
    dialogHost()->closeAll();
    ASSERT_TRUE(settleUntil([&] { return dialogHost()->layers().empty(); }));
    ASSERT_TRUE(spinUntil([&] { return runningChecks() == 0; }));

    // A sudo that never answers: its record file is a pipe nobody reads, so it
    // blocks before it reads the password.
    runTask(SharedStore::setSudoPass(QString())); // no stored password
    okRuns = 0;
    const QString pipe = QDir(tools.stateDir()).filePath(QStringLiteral("calls.log"));
    QFile::remove(pipe);
    // mkfifo must exit with status 0, or the hanging case cannot be built.
    ASSERT_EQ(QProcess::execute(QStringLiteral("mkfifo"), {pipe}), 0);
    // A 1500 ms limit keeps the wait for the timeout short.
    AppDialogs::passwordCheckLimit() = std::chrono::milliseconds(1500);
    AppDialogs::askPassDialog(session, [this] { ++okRuns; });
    editor()->setFocus();
    QTest::keyClicks(editor(), QStringLiteral("secret"));
    QTest::mouseClick(dialog()->findChild<QPushButton *>(QStringLiteral("confirmButton")), Qt::LeftButton);
    // Waits until the blocked check is actually running before trying a second Confirm.
    ASSERT_TRUE(spinUntil([&] { return runningChecks() == 1; }));
    QTest::mouseClick(dialog()->findChild<QPushButton *>(QStringLiteral("confirmButton")), Qt::LeftButton);
    EXPECT_EQ(runningChecks(), 1) << "a second Confirm starts nothing";
    // Right after the click the limit has not passed yet, so no error is shown.
    EXPECT_FALSE(showsWrong());
    ASSERT_TRUE(spinUntil([&] { return showsWrong(); }));
    EXPECT_EQ(okRuns, 0);
    // After the limit, the wrong label appears, the continuation has not run, and the child
    // process is ended.
    EXPECT_TRUE(spinUntil([&] { return runningChecks() == 0; })) << "the child was ended";
    QFile::remove(pipe);
}

TEST_F(PasswordDialog, CancelEndsTheProgramWithStatusOne)
{
    std::vector<int> ended;
    // The ender records exit codes instead of ending the test process.
    ProgramExit::setEnder([&ended](int code) { ended.push_back(code); });
    for (const LanguageLocale &locale : {languageEn, languageFa, languageTu}) {
        Localization::setLocale(locale);
        AppDialogs::askPassDialog(session, [this] { ++okRuns; });
        ASSERT_NE(dialog(), nullptr);
        // Fixed English texts stay English in upper case too (no Turkish "İ").
        EXPECT_EQ(dialog()->findChild<QPushButton *>(QStringLiteral("confirmButton"))->text(),
                  QStringLiteral("CONFIRM"));
        EXPECT_EQ(dialog()->findChild<QPushButton *>(QStringLiteral("cancelButton"))->text(), QStringLiteral("CANCEL"));
        // Renders the dialog in each language for visual inspection.
        saveRender(view.get(), QStringLiteral("password_dialog_%1").arg(locale.languageCode));
        dialogHost()->closeAll();
        ASSERT_TRUE(settleUntil([&] { return dialogHost()->layers().empty(); }));
    }
    Localization::setLocale(languageEn);
    AppDialogs::askPassDialog(session, [this] { ++okRuns; });
    // Cancel on the password prompt ends the program with status 1, exactly once, and the
    // continuation never runs.
    QTest::mouseClick(dialog()->findChild<QPushButton *>(QStringLiteral("cancelButton")), Qt::LeftButton);
    EXPECT_TRUE(spinUntil([&] { return !ended.empty(); }));
    EXPECT_EQ(ended, std::vector<int>{1});
    EXPECT_EQ(okRuns, 0);
    // An empty ender restores the default ending for later tests.
    ProgramExit::setEnder({});
}

// What an earlier run's connection left changed, said in every language: the
// addresses as they are (left to right, the language's digits), only its
// button closes it, and the task completes then.
TEST_F(ConfirmationDialog, TheNetworkLeftDialogSaysWhatStaysChangedInEveryLanguage)
{
    NetworkLeftovers both;
    both.proxies << QStringLiteral("127.0.0.1:10808");
    both.dnsServers << QStringLiteral("8.8.8.8");
    for (const LanguageLocale &locale : {languageEn, languageFa, languageTu, languageAr, languageZi, languageEs}) {
        Localization::setLocale(locale);
        bool closed = false;
        // An immediately invoked coroutine runs until it suspends on the dialog; closed becomes
        // true only when the dialog completes, so it shows when the task finishes.
        [](NetworkLeftovers left, bool *done) -> QCoro::Task<void> {
            co_await AppDialogs::showNetworkLeftChanged(left);
            *done = true;
        }(both, &closed);
        QPointer<Layer> dialog = dialogHost()->topLayer();
        ASSERT_NE(dialog, nullptr);
        const QString message = dialog->findChild<QLabel *>(QStringLiteral("message"))->text();
        // Each address must appear between U+2066 and U+2069, the Unicode left-to-right isolate
        // marks, with digits in the language's own digits.
        for (const QString &address : {QStringLiteral("127.0.0.1:10808"), QStringLiteral("8.8.8.8")})
            EXPECT_TRUE(message.contains(QChar(0x2066) + Localization::digits(address) + QChar(0x2069)))
                << locale.languageCode.toStdString() << ": " << message.toStdString();
        EXPECT_EQ(button(dialog, "exitButton")->text(),
                  Localization::toUpper(Localization::tr(QStringLiteral("exit"))));
        saveRender(view.get(), QStringLiteral("network_left_dialog_%1").arg(locale.languageCode));
        // A tap on the barrier and an Escape press must both leave the dialog open and the task
        // pending.
        QTest::mouseClick(dialog->parentWidget(), Qt::LeftButton, {}, QPoint(3, 3));
        QTest::keyClick(dialog, Qt::Key_Escape);
        EXPECT_TRUE(velmorant::testing::nothingHappens([&] { return dialog.isNull(); })) << "only its button closes it";
        EXPECT_FALSE(closed);
        // Only the exit button closes the dialog, and that resumes the coroutine so closed becomes
        // true.
        QTest::mouseClick(button(dialog, "exitButton"), Qt::LeftButton);
        ASSERT_TRUE(settleUntil([&] { return dialog.isNull() && closed; }));
    }
    Localization::setLocale(languageEn);
}

// ---- Domain and phone dialogs.

using DomainAndPhoneDialogs = velmorant::testing::ShownRootViewTest;

TEST_F(DomainAndPhoneDialogs, TheDomainDialogsThreePaths)
{
    std::vector<std::optional<QString>> saved;
    auto open = [&] {
        // Every save pushes the optional text the dialog passes; the vector's length counts saves.
        AppDialogs::enterDomainDialog(nullptr, [&saved](std::optional<QString> text) { saved.push_back(text); });
        return QPointer<Layer>(dialogHost()->topLayer());
    };
    // Save without typing passes no text, and closes.
    QPointer<Layer> dialog = open();
    // Save with an empty field passes std::nullopt and closes the dialog.
    QTest::mouseClick(button(dialog, "saveButton"), Qt::LeftButton);
    ASSERT_TRUE(settleUntil([&] { return dialog.isNull(); }));
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_FALSE(saved.back().has_value());

    // Enter saves and stays; save saves the text unchecked and closes.
    for (const LanguageLocale &locale : {languageEn, languageFa}) {
        Localization::setLocale(locale);
        dialog = open();
        auto *editor = dialog->findChild<QLineEdit *>();
        editor->setFocus();
        QTest::keyClicks(editor, QStringLiteral("not a domain"));
        saveRender(view.get(), QStringLiteral("domain_dialog_%1").arg(locale.languageCode));
        // Return saves the typed text but leaves the dialog open.
        QTest::keyClick(editor, Qt::Key_Return);
        EXPECT_EQ(saved.back(), QStringLiteral("not a domain"));
        EXPECT_FALSE(dialog.isNull()) << "Enter leaves it open";
        QTest::mouseClick(button(dialog, "saveButton"), Qt::LeftButton);
        ASSERT_TRUE(settleUntil([&] { return dialog.isNull(); }));
        // Each language adds two saves, one from Return and one from the button: 1 + 2 = 3 after
        // English, 3 + 2 = 5 after Farsi.
        EXPECT_EQ(saved.size(), locale == languageEn ? 3u : 5u);
    }
    Localization::setLocale(languageEn);

    // Cancel and a tap outside close without saving.
    const size_t before = saved.size();
    dialog = open();
    QTest::keyClicks(dialog->findChild<QLineEdit *>(), QStringLiteral("example.com"));
    QTest::mouseClick(button(dialog, "cancelButton"), Qt::LeftButton);
    ASSERT_TRUE(settleUntil([&] { return dialog.isNull(); }));
    dialog = open();
    QTest::mouseClick(dialog->parentWidget(), Qt::LeftButton, {}, QPoint(3, 3));
    ASSERT_TRUE(settleUntil([&] { return dialog.isNull(); }));
    EXPECT_EQ(saved.size(), before);
}

TEST_F(DomainAndPhoneDialogs, ThePhoneNumberReadsLeftToRightInEveryLanguage)
{
    for (const LanguageLocale &locale : {languageEn, languageFa}) {
        Localization::setLocale(locale);
        AppDialogs::showPhone(nullptr, QStringLiteral("+98 21 1234 5678"));
        QPointer<Layer> dialog = dialogHost()->topLayer();
        auto *phone = dialog->findChild<QLabel *>(QStringLiteral("phone"));
        EXPECT_EQ(phone->text(), QStringLiteral("+98 21 1234 5678"));
        // The phone label stays left to right even in Farsi, so the number's digit groups keep
        // their order.
        EXPECT_EQ(phone->layoutDirection(), Qt::LeftToRight);
        EXPECT_EQ(button(dialog, "okButton")->text(), QStringLiteral("OK"));
        saveRender(view.get(), QStringLiteral("phone_dialog_%1").arg(locale.languageCode));
        QTest::mouseClick(button(dialog, "okButton"), Qt::LeftButton);
        ASSERT_TRUE(settleUntil([&] { return dialog.isNull(); }));
    }
    Localization::setLocale(languageEn);
}

// Where no secret service runs the accepted password is not stored anywhere:
// it serves this session, and the next one asks again.
TEST_F(PasswordDialog, WithoutASecretStoreEachSessionAsks)
{
    // With no keyring available, an accepted password cannot be persisted.
    velmorant::testing::PrivateSecretService none(velmorant::testing::PrivateSecretService::Keyring::none);
    tools.setSudoPassword(QStringLiteral("secret"));
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE(run);
        // Reopening the store as at startup makes the second run see only what the first run
        // persisted, which should be nothing.
        runTask(LocalStorageProvider::init()); // the store opened as at start
        okRuns = 0;
        AppDialogs::askPassDialog(session, [this] { ++okRuns; });
        ASSERT_NE(dialog(), nullptr) << "asked";
        editor()->setFocus();
        QTest::keyClicks(editor(), QStringLiteral("secret"));
        QTest::mouseClick(dialog()->findChild<QPushButton *>(QStringLiteral("confirmButton")), Qt::LeftButton);
        ASSERT_TRUE(spinUntil([&] { return okRuns == 1; }));
        EXPECT_EQ(SharedStore::getSudoPass(), QStringLiteral("secret")) << "for this session";
        // No sudoPassKey preference is written without a keyring.
        EXPECT_FALSE(prefs->getString(QStringLiteral("sudoPassKey")).has_value());
        EXPECT_FALSE(storedInClear(QStringLiteral("secret")));
        dialogHost()->closeAll();
        ASSERT_TRUE(settleUntil([&] { return dialogHost()->layers().empty(); }));
        ASSERT_TRUE(spinUntil([&] { return runningChecks() == 0; }));
    }
}

// The stored password no longer opens sudo: the connect stops after one
// refused check, the password is cleared and asked for again, and every try
// in the dialog is one more sudo call, until one is taken.
TEST_F(PasswordDialog, ARefusedStoredPasswordIsAskedForAgainOneCallPerTry)
{
    // Hooks the prompt to records.notifier so that a sudo refusal during a connect opens the
    // password dialog.
    AppDialogs::askPassWhenRefused(records.notifier, session);
    QTemporaryDir engines;
    velmorant::testing::placeEngines(engines.path(), {"sing-box"});
    const velmorant::testing::EngineFolderHook engineFolder(engines.path());
    tools.setSudoPassword(QStringLiteral("changed"));
    runTask(SharedStore::setSudoPass(QStringLiteral("before")));
    session.setAdminPassword(QStringLiteral("before"));
    std::vector<int> codes;
    // Collects every code the V2Ray connection event stream emits.
    const int listener = connectionEventStreamV2Ray().listen([&codes](int code) { codes.push_back(code); });
    auto sudoCalls = [&] { return tools.callsOf(QStringLiteral("sudo")).size(); };
    auto passwordDialogs = [&] {
        int open = 0;
        for (Layer *layer : dialogHost()->layers())
            open += layer->objectName() == QLatin1String("PasswordDialog");
        return open;
    };

    for (int connect = 1; connect <= 2; ++connect) {
        SCOPED_TRACE(connect);
        runTask(CommandsUnix::toggleSingBox());
        // Each connect emits two codes, so after connect n there are 2n, the last being
        // startFailed.
        ASSERT_TRUE(spinUntil([&] { return codes.size() == 2u * static_cast<std::size_t>(connect); }));
        EXPECT_EQ(codes.back(), wireCode(V2rayState::startFailed));
        // The count stays at 1 across both connects: the refusal clears the stored password, so
        // the second connect makes no sudo call.
        EXPECT_EQ(sudoCalls(), 1u) << "one refused check, and none with the refused password after it";
        EXPECT_TRUE(SharedStore::getSudoPass().isEmpty());
        EXPECT_TRUE(session.adminPassword().isEmpty());
        // The second refused connect must not open a second dialog on top of the first.
        EXPECT_EQ(passwordDialogs(), 1) << "asked again, once";
    }
    // A PID of -1 means no sing-box engine was started.
    EXPECT_EQ(records.singPID, -1);

    editor()->setFocus();
    QTest::keyClicks(editor(), QStringLiteral("still wrong"));
    QTest::mouseClick(dialog()->findChild<QPushButton *>(QStringLiteral("confirmButton")), Qt::LeftButton);
    // A wrong try is one more sudo call, bringing the count to 2.
    ASSERT_TRUE(spinUntil([&] { return showsWrong(); }));
    EXPECT_EQ(sudoCalls(), 2u);

    // The field was cleared after the refusal, so the text is just changed.
    QTest::keyClicks(editor(), QStringLiteral("changed"));
    QTest::mouseClick(dialog()->findChild<QPushButton *>(QStringLiteral("confirmButton")), Qt::LeftButton);
    // The accepted password closes the dialog after a third call and is stored in both the shared
    // store and the session.
    ASSERT_TRUE(settleUntil([&] { return passwordDialogs() == 0; })) << "the dialog goes once a password is taken";
    EXPECT_EQ(sudoCalls(), 3u);
    EXPECT_EQ(SharedStore::getSudoPass(), QStringLiteral("changed"));
    EXPECT_EQ(session.adminPassword(), QStringLiteral("changed"));
    EXPECT_TRUE(spinUntil([&] { return runningChecks() == 0; }));
    // Stops listening so the lambda that holds a reference to codes is not called after the test.
    connectionEventStreamV2Ray().cancel(listener);
}
