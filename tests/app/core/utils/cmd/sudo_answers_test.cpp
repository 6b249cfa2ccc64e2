#include "core/localization/localization.h"
#include "core/utils/cmd/sudo_run.h"
#include "ui/widgets/app_dialogs.h"

#include "support/engine_standin_fixture.h"

using namespace velmorant;
using velmorant::testing::runTask;
using velmorant::testing::spinUntil;

class SudoAnswers : public velmorant::testing::EngineStandinTest {
protected:
    void SetUp() override
    {
        EngineStandinTest::SetUp();
        QObject::connect(&records.notifier, &CommandNotifier::startRefused, &follower,
                         [this](const QString &message) { told << message; });
        QObject::connect(&records.notifier, &CommandNotifier::passwordRefused, &follower, [this] { ++askedAgain; });
    }
    QObject follower;
    QStringList told;
    int askedAgain = 0;
};

// Each of sudo's answers (the stand-in speaks Debian's sudo 1.9.13's words),
// before a connection and in the password prompt: what the user is told, and
// whether the stored password stays.
TEST_F(SudoAnswers, EachAnswerTellsTheUserWhatStandsInTheWayAndOnlyARefusalClearsThePassword)
{
    const QString stored = QStringLiteral("adm1n");
    const QString wrong = QStringLiteral("Password is wrong");
    const QString notAllowed = Localization::tr(QStringLiteral("sudoAccountNotAllowed"));
    const QString expired = Localization::tr(QStringLiteral("sudoPasswordExpired"));
    const struct {
        const char *answer;      // how the account stands with sudo
        const char *sudoTakes;   // the password sudo takes
        SudoCheck check;
        QString toldAtConnect;   // empty: nothing
        bool kept;               // the stored password stays
        QString toldInPrompt;    // empty: the prompt accepts it
    } cases[] = {
        {"", "adm1n", SudoCheck::accepted, {}, true, {}},
        {"", "another", SudoCheck::refused, {}, false, wrong},
        {"not-in-sudoers", "adm1n", SudoCheck::notAllowed, notAllowed, true, notAllowed},
        {"requiretty", "adm1n", SudoCheck::notAllowed, notAllowed, true, notAllowed},
        {"expired", "adm1n", SudoCheck::expired, expired, true, expired},
        {"expired", "another", SudoCheck::refused, {}, false, wrong},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.answer) + " / " + c.sudoTakes);
        tools.setSudoAnswer(QLatin1String(c.answer));
        tools.setSudoPassword(QLatin1String(c.sudoTakes));
        forgetSudoChecks();
        session.setAdminPassword(stored);
        runTask(SharedStore::setSudoPass(stored));
        told.clear();
        askedAgain = 0;

        EXPECT_EQ(runTask(CommandsUnix::sudoReady()), c.check == SudoCheck::accepted);
        EXPECT_EQ(told, c.toldAtConnect.isEmpty() ? QStringList() : QStringList{c.toldAtConnect});
        EXPECT_EQ(askedAgain, c.check == SudoCheck::refused ? 1 : 0) << "asked for the password again";
        EXPECT_EQ(session.adminPassword(), c.kept ? stored : QString());
        EXPECT_TRUE(spinUntil([&] { return SharedStore::getSudoPass() == (c.kept ? stored : QString()); }))
            << "stored: " << SharedStore::getSudoPass().toStdString();

        // The prompt, given the same password.
        forgetSudoChecks();
        Session typedInto;
        const SudoCheck check = runTask(AppDialogs::handleState(&typedInto, stored));
        EXPECT_EQ(check, c.check);
        const bool accepted = check == SudoCheck::accepted || check == SudoCheck::notAsked;
        EXPECT_EQ(accepted ? QString() : AppDialogs::sudoProblem(check).value_or(wrong), c.toldInPrompt);
    }
}

// Only sudo's first prompt is answered: a command that prints the prompt
// later, its standard input open, reads nothing of the password, and the
// prompt is on no command line. (It prints the prompt first: one line and
// then the prompt is how sudo refuses a password.)
TEST_F(SudoAnswers, AFollowingPromptIsNotAnsweredAndThePromptIsOnNoCommandLine)
{
    const QString out = engineDir() + QStringLiteral("/heard");
    // The command learns the prompt from a file: no command line holds it.
    const QString promptFile = engineDir() + QStringLiteral("/prompt");
    QFile prompt(promptFile);
    ASSERT_TRUE(prompt.open(QIODevice::WriteOnly));
    prompt.write(sudoPrompt().toUtf8());
    prompt.close();
    const QPointer<QProcess> process = runTask(CommandsUnix::startInteractiveUnderSudo(
        {QStringLiteral("-S"), QStringLiteral("bash"), QStringLiteral("-c"),
         QStringLiteral("{ cat \"$1\"; echo up; } >&2; IFS= read -r -t 1 line; printf '%s' \"$line\" > \"$2\""),
         QStringLiteral("bash"), promptFile, out},
        engineDir()));
    ASSERT_FALSE(process.isNull());
    QByteArray errors;
    onErrorOutput(process, process, [&errors](const QByteArray &block) { errors += block; });
    ASSERT_TRUE(spinUntil([&] { return process.isNull(); }));
    QFile heard(out);
    ASSERT_TRUE(heard.open(QIODevice::ReadOnly));
    EXPECT_EQ(heard.readAll(), QByteArray()) << "the command was handed the password";
    EXPECT_TRUE(errors.contains(sudoPrompt().toUtf8())) << "the command's own output reaches its readers";
    for (const QStringList &call : tools.callsOf(QStringLiteral("sudo")))
        EXPECT_FALSE(call.contains(sudoPrompt())) << call.join(QLatin1Char(' ')).toStdString();
}
