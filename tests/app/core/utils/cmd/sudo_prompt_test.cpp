#include "core/utils/cmd/sudo_run.h"

#include "support/engine_standin_fixture.h"
#include "support/real_sudo.h"

#include <QFile>

using namespace velmorant;
using velmorant::testing::RealSudo;
using velmorant::testing::runTask;
using velmorant::testing::spinUntil;

namespace {

const QString kRealSudoPassword = QStringLiteral("adm1n");

// Where the command takes the text it prints: sudo's prompt as sudo shows it
// (a command that was told it), or the value of its own SUDO_PROMPT.
enum class PromptFrom { file, environment };

struct Heard {
    QByteArray input;  // the line the command read on its standard input
    QByteArray errors; // what the readers of its standard error saw
    bool ended = false;
};

} // namespace

class SudoPrompt : public velmorant::testing::EngineStandinTest {
protected:
    // A command under sudo, interactive (its input kept open) or not, whose
    // standard error, without sudo's prompts, is heard.
    QPointer<QProcess> start(const QStringList &arguments, bool interactive, Heard &heard)
    {
        const QPointer<QProcess> process =
            runTask(interactive ? CommandsUnix::startInteractiveUnderSudo(arguments, engineDir())
                                : CommandsUnix::startNewProcessTerminal(arguments, engineDir()));
        EXPECT_FALSE(process.isNull());
        if (process)
            onErrorOutput(process, process, [&heard](const QByteArray &block) { heard.errors += block; });
        return process;
    }

    // Starts a command under sudo that prints a prompt-like text on its
    // standard error, then "printed", then reads a line; its input is closed
    // once "printed" reached the readers.
    Heard runPrinting(PromptFrom from, bool interactive)
    {
        const QString out = engineDir() + QStringLiteral("/heard");
        const QString promptFile = engineDir() + QStringLiteral("/prompt");
        QFile::remove(out);
        QFile prompt(promptFile);
        EXPECT_TRUE(prompt.open(QIODevice::WriteOnly | QIODevice::Truncate));
        prompt.write(sudoPrompt().toUtf8());
        prompt.close();
        const QString print = from == PromptFrom::file ? QStringLiteral("cat \"$1\" >&2; ")
                                                       : QStringLiteral("printf '%s' \"$SUDO_PROMPT\" >&2; ");
        const QStringList arguments{
            QStringLiteral("-S"),
            QStringLiteral("/bin/bash"),
            QStringLiteral("-c"),
            print + QStringLiteral("printf '\\nprinted\\n' >&2; IFS= read -r line; printf '%s' \"$line\" > \"$2\""),
            QStringLiteral("bash"),
            promptFile,
            out};
        Heard heard;
        const QPointer<QProcess> process = start(arguments, interactive, heard);
        if (process.isNull())
            return heard;
        spinUntil([&] { return process.isNull() || heard.errors.contains("printed\n"); });
        if (process)
            process->closeWriteChannel();
        heard.ended = spinUntil([&] { return process.isNull(); });
        QFile read(out);
        if (read.open(QIODevice::ReadOnly))
            heard.input = read.readAll();
        return heard;
    }

    // A start with a password sudo refuses: what the readers saw, and whether
    // sudo ended by itself (nobody closes its input but the gate).
    Heard runRefused(bool interactive)
    {
        session.setAdminPassword(QStringLiteral("not it"));
        const QStringList arguments{QStringLiteral("-S"), QStringLiteral("/bin/echo"), QStringLiteral("ran")};
        Heard heard;
        const QPointer<QProcess> process = start(arguments, interactive, heard);
        if (process.isNull())
            return heard;
        QObject::connect(process, &QProcess::readyReadStandardOutput, process,
                         [&heard, process] { heard.input += process->readAllStandardOutput(); });
        heard.ended = spinUntil([&] { return process.isNull(); });
        if (process)
            process->kill();
        spinUntil([&] { return process.isNull(); });
        return heard;
    }

    // A sudo that insults a wrong password: with the input kept open or not,
    // that is a refusal, its second prompt reaches no reader, the command never
    // runs, and sudo, its input closed, gives up by itself.
    void expectInsultsHeardAsRefusals()
    {
        for (const bool interactive : {false, true}) {
            SCOPED_TRACE(interactive ? "input kept open" : "input closed after the answer");
            forgetSudoChecks();
            const Heard heard = runRefused(interactive);
            EXPECT_TRUE(heard.ended) << "sudo still waits for another password";
            EXPECT_FALSE(heard.errors.contains(sudoPrompt().toUtf8())) << heard.errors.toStdString();
            EXPECT_FALSE(heard.errors.contains("Sorry, try again.")) << "no insult: the row shows nothing";
            EXPECT_TRUE(heard.errors.contains("incorrect password attempt")) << heard.errors.toStdString();
            EXPECT_EQ(heard.input, QByteArray()) << "the command ran";
        }
        forgetSudoChecks();
        EXPECT_EQ(runTask(checkSudoPassword(QStringLiteral("not it"), records.timings.sudoCheckMs)), SudoCheck::refused);
    }
};

// A sudo that asks nothing, or asks nothing for this command: whatever the
// command prints, the password is not written. Real sudo 1.9.13, its input
// logged (Defaults log_input): the password is in no log either.
TEST_F(SudoPrompt, NoPasswordReachesACommandSudoRunsWithoutAsking)
{
    if (const auto why = RealSudo::unavailable())
        GTEST_SKIP() << why->toStdString();
    RealSudo sudo(kRealSudoPassword, velmorant::testing::StandinTools::binDir());
    const struct {
        const char *name;
        const char *rules;
        PromptFrom from;
        bool interactive;
    } cases[] = {
        {"NOPASSWD for all; the command prints the prompt it was told",
         "Defaults log_input\nvelmtest ALL=(ALL) NOPASSWD: ALL", PromptFrom::file, false},
        {"the same, its input kept open", "Defaults log_input\nvelmtest ALL=(ALL) NOPASSWD: ALL", PromptFrom::file, true},
        {"NOPASSWD for all, the environment kept; the command prints its SUDO_PROMPT",
         "Defaults log_input\nDefaults !env_reset\nvelmtest ALL=(ALL) NOPASSWD: ALL", PromptFrom::environment, false},
        {"a password for the check, none for the command, the environment kept",
         "Defaults log_input\nDefaults !env_reset\nvelmtest ALL=(ALL) ALL\nvelmtest ALL=(ALL) NOPASSWD: /bin/bash",
         PromptFrom::environment, false},
        {"a password rule: sudo's prompt answered, the command's own left alone",
         "Defaults log_input\nvelmtest ALL=(ALL) ALL", PromptFrom::file, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        sudo.setRules(QLatin1String(c.rules));
        forgetSudoChecks();
        session.setAdminPassword(kRealSudoPassword);
        ASSERT_TRUE(runTask(CommandsUnix::sudoReady())) << "the connect check";

        const Heard heard = runPrinting(c.from, c.interactive);
        EXPECT_TRUE(heard.ended);
        EXPECT_EQ(heard.input, QByteArray()) << "the command read the password";
        EXPECT_TRUE(sudo.anyInputLog()) << "sudo logged no input: the row shows nothing";
        EXPECT_FALSE(sudo.loggedInput().contains(kRealSudoPassword.toUtf8())) << "the password is in sudo's input log";
        // What the command printed is its own output and reaches its readers.
        if (c.from == PromptFrom::file) {
            EXPECT_TRUE(heard.errors.contains(sudoPrompt().toUtf8())) << heard.errors.toStdString();
        }
        EXPECT_TRUE(heard.errors.contains("printed\n")) << heard.errors.toStdString();
    }
}

// With "Defaults insults" sudo answers a wrong password with an insult, not
// "Sorry, try again.", and asks again.
TEST_F(SudoPrompt, AnInsultAfterTheAnswerIsARefusalAndItsPromptIsNotShown)
{
    if (const auto why = RealSudo::unavailable())
        GTEST_SKIP() << why->toStdString();
    RealSudo sudo(kRealSudoPassword, velmorant::testing::StandinTools::binDir());
    sudo.setRules(QStringLiteral("Defaults insults\nvelmtest ALL=(ALL) ALL"));
    expectInsultsHeardAsRefusals();
    EXPECT_EQ(runTask(checkSudoPassword(kRealSudoPassword, records.timings.sudoCheckMs)), SudoCheck::accepted);
}

// The same two with the stand-in: its NOPASSWD rule, and its insult.
TEST_F(SudoPrompt, TheStandInsNoPasswordRuleAndInsultAreHeardTheSameWay)
{
    tools.setSudoPassword(kRealSudoPassword);
    tools.setSudoAsksNothing(true);
    for (const bool interactive : {false, true}) {
        SCOPED_TRACE(interactive ? "input kept open" : "input closed");
        forgetSudoChecks();
        ASSERT_TRUE(runTask(CommandsUnix::sudoReady()));
        const Heard heard = runPrinting(PromptFrom::file, interactive);
        EXPECT_TRUE(heard.ended);
        EXPECT_EQ(heard.input, QByteArray()) << "the command read the password";
        EXPECT_TRUE(heard.errors.contains(sudoPrompt().toUtf8())) << heard.errors.toStdString();
    }

    tools.setSudoAsksNothing(false);
    tools.setSudoAnswer(QStringLiteral("insults"));
    expectInsultsHeardAsRefusals();
}
