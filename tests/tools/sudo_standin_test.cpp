#include "support/spin.h"
#include "support/standin_tools.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>

#include <iterator>

using velmorant::testing::kWait;
using velmorant::testing::StandinTools;

namespace {

// exitCode stays -1 and pid stays 0 when the process never starts, so a failed start shows as a
// mismatch.
struct SudoRun {
    int exitCode = -1;
    QString out;
    QString err;
    qint64 pid = 0;
};

SudoRun runSudo(const QStringList &arguments, const QByteArray &input,
                const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment())
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(StandinTools::binDir() + QStringLiteral("/sudo"), arguments);
    SudoRun run;
    if (!process.waitForStarted(kWait))
        return run;
    // The id is taken while the process runs; QProcess reports 0 once a child is reaped.
    run.pid = process.processId();
    process.write(input);
    process.closeWriteChannel();
    process.waitForFinished(kWait);
    run.exitCode = process.exitCode();
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

} // namespace

TEST(SudoStandin, RightPasswordRunsTheCommandInItsOwnPlace)
{
    StandinTools tools;
    tools.setSudoPassword(QStringLiteral("s3cret pass"));
    const SudoRun run = runSudo({"-S", "bash", "-c", "echo $$; cat"}, "s3cret pass\nrest of input\n");
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    const QStringList lines = run.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0].toLongLong(), run.pid) << "the command keeps the process id";
    EXPECT_EQ(lines[1], QStringLiteral("rest of input")) << "only the password line is consumed";

    const auto calls = tools.callsOf(QStringLiteral("sudo"));
    ASSERT_EQ(calls.size(), 1u);
    // The recorded call holds the arguments only; the password came on standard input.
    EXPECT_EQ(calls[0], (QStringList{"sudo", "-S", "bash", "-c", "echo $$; cat"}));
}

TEST(SudoStandin, WrongPasswordIsRefusedAndRunsNothing)
{
    StandinTools tools;
    tools.setSudoPassword(QStringLiteral("right"));
    // "right " with its trailing space is refused, so the line is compared whole. Each input is
    // one wrong attempt. The second prompt then meets end of input, which gives the bare "P:" and
    // the "no password was provided" line.
    for (const QByteArray &input : {QByteArray("wrong\n"), QByteArray("right \n")}) {
        const SudoRun run = runSudo({"-S", "-p", "P:", "bash", "-c", "echo ran"}, input);
        EXPECT_EQ(run.exitCode, 1) << input.constData();
        EXPECT_EQ(run.err, QStringLiteral("P:Sorry, try again.\nP:\nsudo: no password was provided\n"
                                          "sudo: 1 incorrect password attempt\n"));
        EXPECT_TRUE(run.out.isEmpty());
    }
    // Looks at every field of every recorded call for either password's text.
    for (const auto &call : tools.calls())
        for (const QString &field : call)
            EXPECT_FALSE(field.contains(QStringLiteral("right")) || field.contains(QStringLiteral("wrong")))
                << "the password is never recorded";
}

// Debian's sudo 1.9.13p3, recorded once with a throw-away account (sudo -S -k
// -p 'P:' ..., the C locale): the stand-in answers in the same words.
TEST(SudoStandin, AnswersInTheWordsOfTheRealSudo)
{
    StandinTools tools;
    tools.setSudoPassword(QStringLiteral("right"));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // USER and HOSTNAME are fixed so that messages naming the user and the host read the same on
    // any machine.
    environment.insert(QStringLiteral("USER"), QStringLiteral("tester"));
    environment.insert(QStringLiteral("HOSTNAME"), QStringLiteral("vm.example"));
    // SUDO_PROMPT shows only where no -p is given, as the "E:" row checks.
    environment.insert(QStringLiteral("SUDO_PROMPT"), QStringLiteral("E:"));
    const QStringList check{"-S", "-k", "-p", "P:", "-v"};
    const QStringList command{"-S", "-k", "-p", "P:", "bash", "-c", "echo ran"};
    // Rows to note: two wrong lines give two refusals and then end of input. Three wrong lines
    // stop at the third attempt, without the no-password lines. A right line after a wrong one
    // succeeds. not-in-sudoers with -v gives no prompt and names the host cut at its first dot.
    // With a command, the same mode prompts first. requiretty refuses before any prompt. expired
    // answers differently to the right and to the wrong password.
    const struct {
        const char *answer; // sudo.answer
        QStringList arguments;
        QByteArray input;
        int exitCode;
        QString out;
        QString err;
    } cases[] = {
        {"", check, "right\n", 0, "", "P:"},
        {"", command, "right\n", 0, "ran\n", "P:"},
        {"", check, "wrong\nwrong2\n", 1, "",
         "P:Sorry, try again.\nP:Sorry, try again.\nP:\nsudo: no password was provided\n"
         "sudo: 2 incorrect password attempts\n"},
        {"", check, "a\nb\nc\n", 1, "",
         "P:Sorry, try again.\nP:Sorry, try again.\nP:sudo: 3 incorrect password attempts\n"},
        {"", check, "wrong\nright\n", 0, "", "P:Sorry, try again.\nP:"},
        {"insults", check, "wrong\n", 1, "",
         "P:Wrong!  You cheating scum!\nP:\nsudo: no password was provided\nsudo: 1 incorrect password attempt\n"},
        {"", {"-S", "-k", "-v"}, "right\n", 0, "", "E:"}, // the prompt from the environment
        {"", {"-S", "-k", "-p", "P%%:", "-v"}, "right\n", 0, "", "P%:"}, // "%%" shows as "%"
        {"not-in-sudoers", check, "right\n", 1, "", "Sorry, user tester may not run sudo on vm.\n"},
        {"not-in-sudoers", command, "right\n", 1, "", "P:tester is not in the sudoers file.\n"},
        {"requiretty", check, "right\n", 1, "", "sudo: sorry, you must have a tty to run sudo\n"},
        {"requiretty", command, "right\n", 1, "", "sudo: sorry, you must have a tty to run sudo\n"},
        {"expired", check, "right\n", 1, "Changing password for tester.\n",
         "P:sudo: Account or password is expired, reset your password and try again\n[sudo] password for %p: \n"
         "sudo: no password was provided\nsudo: unable to change expired password: Authentication token "
         "manipulation error\nsudo: a password is required\n"},
        {"expired", check, "wrong\n", 1, "",
         "P:Sorry, try again.\nP:\nsudo: no password was provided\nsudo: 1 incorrect password attempt\n"},
    };
    for (const auto &c : cases) {
        // Every row sets the answer, the empty one included, so no row runs under the previous
        // row's mode.
        tools.setSudoAnswer(QLatin1String(c.answer));
        const SudoRun run = runSudo(c.arguments, c.input, environment);
        // Answer and arguments together name the row, since several rows share arguments.
        const std::string name = std::string(c.answer) + " " + c.arguments.join(' ').toStdString();
        EXPECT_EQ(run.exitCode, c.exitCode) << name;
        EXPECT_EQ(run.out, c.out) << name;
        EXPECT_EQ(run.err, c.err) << name;
    }
}

TEST(SudoStandin, PromptsOnStandardErrorChecksAloneWithVAndKeepsANoPasswordRule)
{
    StandinTools tools;
    tools.setSudoPassword(QStringLiteral("right"));
    const QString rule = tools.stateDir() + QStringLiteral("/sudo.nopasswd");
    const struct {
        const char *name;
        QStringList arguments;
        QByteArray input;
        bool noPassword;
        int exitCode;
        QString out;
        QString err;
    } cases[] = {
        {"prompt, then the password",
         {"-S", "-p", "Password:", "bash", "-c", "cat"},
         "right\nrest\n",
         false,
         0,
         "rest\n",
         "Password:"},
        {"-v runs nothing", {"-S", "-k", "-p", "", "-v"}, "right\n", false, 0, "", ""},
        {"-v refuses",
         {"-S", "-p", "P:", "-v"},
         "wrong\n",
         false,
         1,
         "",
         "P:Sorry, try again.\nP:\nsudo: no password was provided\nsudo: 1 incorrect password attempt\n"},
        {"no-password rule", {"-S", "-p", "P:", "bash", "-c", "cat"}, "right\nrest\n", true, 0, "right\nrest\n", ""},
        {"no-password rule, -v", {"-S", "-p", "P:", "-v"}, "", true, 0, "", ""},
    };
    for (const auto &c : cases) {
        // Removed before every row, so only rows with noPassword run under the rule.
        QFile::remove(rule);
        if (c.noPassword) {
            QFile file(rule);
            // Opening for writing creates the file empty, which is all the rule needs.
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        }
        const SudoRun run = runSudo(c.arguments, c.input);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.name;
        EXPECT_EQ(run.out, c.out) << c.name;
        EXPECT_EQ(run.err, c.err) << c.name;
    }
    // One recorded call per row, refused ones included.
    EXPECT_EQ(tools.callsOf(QStringLiteral("sudo")).size(), std::size(cases)) << "every call recorded";
}
