#include "support/spin.h"
#include "support/standin_tools.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>

#include <iterator>

using velmorant::testing::kWait;
using velmorant::testing::StandinTools;

namespace {

struct SudoRun {
    int exitCode = -1;
    QString out;
    QString err;
    qint64 pid = 0;
};

SudoRun runSudo(const QStringList &arguments, const QByteArray &input)
{
    QProcess process;
    process.start(StandinTools::binDir() + QStringLiteral("/sudo"), arguments);
    SudoRun run;
    if (!process.waitForStarted(kWait))
        return run;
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
    EXPECT_EQ(calls[0], (QStringList{"sudo", "-S", "bash", "-c", "echo $$; cat"}));
}

TEST(SudoStandin, WrongPasswordIsRefusedAndRunsNothing)
{
    StandinTools tools;
    tools.setSudoPassword(QStringLiteral("right"));
    for (const QByteArray &input : {QByteArray("wrong\n"), QByteArray(""), QByteArray("right \n")}) {
        const SudoRun run = runSudo({"-S", "bash", "-c", "echo ran"}, input);
        EXPECT_EQ(run.exitCode, 1) << input.constData();
        EXPECT_EQ(run.err, QStringLiteral("Sorry, try again.\n"));
        EXPECT_TRUE(run.out.isEmpty());
    }
    for (const auto &call : tools.calls())
        for (const QString &field : call)
            EXPECT_FALSE(field.contains(QStringLiteral("right")) || field.contains(QStringLiteral("wrong")))
                << "the password is never recorded";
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
        {"-v refuses", {"-S", "-p", "P:", "-v"}, "wrong\n", false, 1, "", "P:Sorry, try again.\n"},
        {"no-password rule", {"-S", "-p", "P:", "bash", "-c", "cat"}, "right\nrest\n", true, 0, "right\nrest\n", ""},
        {"no-password rule, -v", {"-S", "-p", "P:", "-v"}, "", true, 0, "", ""},
    };
    for (const auto &c : cases) {
        QFile::remove(rule);
        if (c.noPassword) {
            QFile file(rule);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        }
        const SudoRun run = runSudo(c.arguments, c.input);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.name;
        EXPECT_EQ(run.out, c.out) << c.name;
        EXPECT_EQ(run.err, c.err) << c.name;
    }
    EXPECT_EQ(tools.callsOf(QStringLiteral("sudo")).size(), std::size(cases)) << "every call recorded";
}
