// What a test process leaves when it dies: nothing, once its guard has run.
#include "support/child_processes.h"
#include "support/spin.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

using velmorant::testing::isRunning;
using velmorant::testing::kWait;
using velmorant::testing::spinUntil;

// The probe prints its run folder, a child's id and a grandchild's id, separated by spaces, and is
// then killed; the test checks that the folder and both processes go.
TEST(RunGuard, ACrashedTestLeavesNeitherItsFolderNorItsProcesses)
{
    QTemporaryDir base;
    QProcess probe;
    // TMPDIR points at a fresh folder, so the probe's run folder is made inside base and anything
    // left behind shows as an entry there.
    auto environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TMPDIR"), base.path());
    probe.setProcessEnvironment(environment);
    probe.start(QStringLiteral(VELMORANT_BUILD_DIR "/bin/run_guard_probe"), {});
    ASSERT_TRUE(probe.waitForFinished(kWait));
    EXPECT_EQ(probe.exitStatus(), QProcess::CrashExit) << "killed";
    const QStringList printed =
        QString::fromUtf8(probe.readAllStandardOutput()).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    ASSERT_EQ(printed.size(), 3) << printed.join(QLatin1Char(' ')).toStdString();
    const QString folder = printed[0];
    EXPECT_TRUE(folder.startsWith(base.path() + QStringLiteral("/VelmorantTests-run-"))) << folder.toStdString();

    const int child = printed[1].toInt();
    // Trimmed because the last field ends the printed line.
    const int grandchild = printed[2].trimmed().toInt();
    ASSERT_GT(child, 0);
    ASSERT_GT(grandchild, 0);
    // The cleanup may finish only after the probe's end is seen, so the three conditions are
    // checked again until they all hold or the wait runs out.
    EXPECT_TRUE(spinUntil([&] { return !QDir(folder).exists() && !isRunning(child) && !isRunning(grandchild); }))
        << "left: " << QDir(base.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).join(' ').toStdString();
    EXPECT_TRUE(QDir(base.path()).isEmpty());
}
