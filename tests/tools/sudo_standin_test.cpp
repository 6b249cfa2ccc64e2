#include "support/standin_tools.h"

#include <gtest/gtest.h>

#include <QProcess>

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
    if (!process.waitForStarted(5000))
        return run;
    run.pid = process.processId();
    process.write(input);
    process.closeWriteChannel();
    process.waitForFinished(10000);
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
