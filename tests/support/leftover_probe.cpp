// Tests that leave processes behind, run by tests/tools/leftover_check_test.cpp
// one suite at a time; the numbers slept name the processes.
#include "support/child_processes.h"
#include "support/leftover_processes.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>

TEST(Leaves, AProcessItOrphaned)
{
    ASSERT_TRUE(QProcess::startDetached(QStringLiteral("sleep"), {QStringLiteral("3011")}));
}

TEST(Leaves, NothingWhenItsLastChildEndsSoonAfter)
{
    // Ends on its own a moment after the test; nothing waits for it here.
    ASSERT_TRUE(QProcess::startDetached(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("sleep 0.3")}));
}

class SuiteFixtureLeaves : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(QProcess::startDetached(QStringLiteral("sleep"), {QStringLiteral("3012")}));
    }
};

TEST_F(SuiteFixtureLeaves, ItsProcessRunsAcrossItsTests) {}
TEST_F(SuiteFixtureLeaves, StillRunning) {}

// What runs for the whole program (a private bus) outlives a failed test:
// the tests after it still need it. It ends itself with this process.
class KeptForTheRun : public ::testing::Test {
protected:
    static inline qint64 kept = 0;
};

TEST_F(KeptForTheRun, IsStarted)
{
    ASSERT_TRUE(QProcess::startDetached(QStringLiteral("/bin/sh"),
                                        {QStringLiteral("-c"), QStringLiteral("tail --pid=\"$1\" -f /dev/null"),
                                         QStringLiteral("sh"), QString::number(QCoreApplication::applicationPid())},
                                        QString(), &kept));
    velmorant::testing::keepForTheRun(static_cast<pid_t>(kept));
}

TEST_F(KeptForTheRun, AFailedTestLeavesIt)
{
    FAIL() << "fails on purpose";
}

TEST_F(KeptForTheRun, ItStillRuns)
{
    EXPECT_TRUE(velmorant::testing::isRunning(kept));
}
