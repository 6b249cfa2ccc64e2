// What a test leaves running is ended, and the test that left it fails,
// naming it; what a suite's fixture keeps for its tests is the suite's.
#include "support/child_processes.h"
#include "support/spin.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>

using velmorant::testing::kWait;

namespace {

// Result of one probe run: its exit code and its stdout and stderr merged into one text, so each
// expectation below can search both streams at once.
struct ProbeRun {
    int exitCode = -1;
    QString output;
};

// Runs the probe binary from the build tree with a gtest filter, so each test here drives one
// group of the probe's own tests and judges it only by the probe's exit code and output.
ProbeRun runProbe(const QString &filter)
{
    QProcess probe;
    probe.setProcessChannelMode(QProcess::MergedChannels);
    // A leftover is given the shared bound to end: a tenth of it here.
    auto environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("VELMORANT_TEST_TIME_FACTOR"), QStringLiteral("0.1"));
    probe.setProcessEnvironment(environment);
    probe.start(QStringLiteral(VELMORANT_BUILD_DIR "/bin/leftover_probe"), {QStringLiteral("--gtest_filter=") + filter});
    // EXPECT rather than ASSERT: a probe that outlives kWait is recorded as a failure, but the
    // code and whatever output was read are still returned and checked.
    EXPECT_TRUE(probe.waitForFinished(kWait));
    return {probe.exitCode(), QString::fromUtf8(probe.readAll())};
}

// Running processes of this machine's that sleep `seconds`.
int sleeping(const char *seconds)
{
    // /proc cmdline ends each argument with NUL, so this is the exact tail "sleep", NUL, seconds,
    // NUL; a command line like /bin/sleep 3011 still ends with it.
    const QByteArray arguments = QByteArray("sleep") + '\0' + seconds + '\0';
    int count = 0;
    // Entries that are not processes fail either the open or the tail match, so isRunning is only
    // asked about pids whose command line matched.
    for (const QString &pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
        if (cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().endsWith(arguments)
            && velmorant::testing::isRunning(pid.toLongLong()))
            ++count;
    }
    return count;
}

} // namespace

// The probe's Leaves suite must fail the test that orphaned its child and pass the one whose child
// ends shortly after it.
TEST(LeftoverCheck, FailsTheTestThatLeftAProcessAndEndsIt)
{
    const ProbeRun run = runProbe(QStringLiteral("Leaves.*"));
    EXPECT_NE(run.exitCode, 0);
    EXPECT_TRUE(run.output.contains(QStringLiteral("[  FAILED  ] Leaves.AProcessItOrphaned")))
        << run.output.toStdString();
    // The report is a heading line, then one "pid: command line" line per leftover, here a sleep
    // 3011 under any path.
    EXPECT_TRUE(run.output.contains(
        QRegularExpression(QStringLiteral("left running after the test .*\n[0-9]+: \\S*sleep 3011"))))
        << run.output.toStdString();
    EXPECT_TRUE(run.output.contains(QStringLiteral("[       OK ] Leaves.NothingWhenItsLastChildEndsSoonAfter")))
        << run.output.toStdString();
    // Once the probe has exited, no sleep 3011 remains, so the check ended what it reported.
    EXPECT_EQ(sleeping("3011"), 0);
}

// Both tests pass although the fixture's process runs across them; the leftover is charged to the
// suite when it ends, which alone makes the run fail.
TEST(LeftoverCheck, WhatASuiteFixtureStartedIsCheckedWhenTheSuiteEnds)
{
    const ProbeRun run = runProbe(QStringLiteral("SuiteFixtureLeaves.*"));
    EXPECT_NE(run.exitCode, 0);
    EXPECT_TRUE(run.output.contains(QStringLiteral("[       OK ] SuiteFixtureLeaves.ItsProcessRunsAcrossItsTests"))
                && run.output.contains(QStringLiteral("[       OK ] SuiteFixtureLeaves.StillRunning")))
        << run.output.toStdString();
    EXPECT_TRUE(run.output.contains(QRegularExpression(
        QStringLiteral("left running after the suite SuiteFixtureLeaves .*\n[0-9]+: \\S*sleep 3012"))))
        << run.output.toStdString();
    EXPECT_EQ(sleeping("3012"), 0);
}

// A process kept for the whole run survives a failed test: the next test still finds it and
// passes.
TEST(LeftoverCheck, WhatRunsForTheWholeRunOutlivesAFailedTest)
{
    const ProbeRun run = runProbe(QStringLiteral("KeptForTheRun.*"));
    EXPECT_NE(run.exitCode, 0);
    EXPECT_TRUE(run.output.contains(QStringLiteral("[  FAILED  ] KeptForTheRun.AFailedTestLeavesIt")))
        << run.output.toStdString();
    EXPECT_TRUE(run.output.contains(QStringLiteral("[       OK ] KeptForTheRun.ItStillRuns")))
        << run.output.toStdString();
}
