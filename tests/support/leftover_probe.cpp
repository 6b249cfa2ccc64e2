// Tests that leave processes behind, run by tests/tools/leftover_check_test.cpp
// one suite at a time; the numbers slept name the processes.
#include <gtest/gtest.h>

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
