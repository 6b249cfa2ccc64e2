// Signals sent through a process handle reach the process it was taken from,
// or nobody: never this test's own process group, as kill() with the 0 that
// QProcess reports for a reaped child does, nor a process outside the test.
#include "support/process_handle.h"
#include "support/spin.h"

#include <gtest/gtest.h>

#include <QProcess>

#include <signal.h>
#include <sys/wait.h>

using velmorant::testing::kWait;
using velmorant::testing::ProcessHandle;

namespace {

volatile sig_atomic_t g_usr1Received = 0;

// Counts the SIGUSR1s this process receives while it lives.
class Usr1Witness {
public:
    Usr1Witness()
    {
        g_usr1Received = 0;
        struct sigaction counting {};
        counting.sa_handler = [](int) { g_usr1Received = g_usr1Received + 1; };
        sigemptyset(&counting.sa_mask);
        sigaction(SIGUSR1, &counting, &m_previous);
    }
    ~Usr1Witness() { sigaction(SIGUSR1, &m_previous, nullptr); }
    int count() const { return g_usr1Received; }

private:
    struct sigaction m_previous {};
};

} // namespace

TEST(ProcessHandle, ReachesTheChildItWasTakenFromThenNobody)
{
    const Usr1Witness witness;
    QProcess child;
    child.start(QStringLiteral("/bin/sleep"), {QStringLiteral("600")});
    ASSERT_TRUE(child.waitForStarted(kWait));
    const qint64 pid = child.processId();
    const ProcessHandle handle(child);
    ASSERT_TRUE(handle.held());
    EXPECT_TRUE(handle.running());
    ASSERT_TRUE(handle.signal(SIGTERM));

    // Ended, not yet reaped: QProcess reaps on a turn of this thread only, so
    // it still says Running and a handle taken now still names the child.
    siginfo_t ended{};
    ASSERT_EQ(waitid(P_PID, static_cast<id_t>(pid), &ended, WEXITED | WNOWAIT), 0);
    EXPECT_EQ(ended.si_status, SIGTERM);
    ASSERT_EQ(child.state(), QProcess::Running);
    const ProcessHandle late(child);
    ASSERT_TRUE(late.held());
    EXPECT_FALSE(late.running());

    ASSERT_TRUE(child.waitForFinished(kWait));
    ASSERT_EQ(child.processId(), 0) << "what a kill() by QProcess's id would signal: this whole process group";
    EXPECT_FALSE(ProcessHandle(child).held());
    for (const ProcessHandle *reaped : {&handle, &late}) {
        EXPECT_FALSE(reaped->running());
        EXPECT_FALSE(reaped->signal(SIGUSR1));
        EXPECT_FALSE(reaped->signal(0)) << "a reaped process takes no signal at all";
    }
    EXPECT_EQ(witness.count(), 0) << "the signal reached this test's own process";
}

TEST(ProcessHandle, ByIdOnlyAProcessBelowTheAncestor)
{
    // No id that names a group, this process, its parent or init.
    for (const qint64 id : {qint64(0), qint64(-1), qint64(::getpid()), qint64(::getppid()), qint64(1)})
        EXPECT_FALSE(ProcessHandle::below(id).held()) << id;

    QProcess other;
    other.start(QStringLiteral("/bin/sleep"), {QStringLiteral("600")});
    ASSERT_TRUE(other.waitForStarted(kWait));
    // A grandchild, as an engine below a starter is.
    QProcess starter;
    starter.start(QStringLiteral("bash"), {QStringLiteral("-c"), QStringLiteral("sleep 600 & echo $!; wait")});
    QByteArray printed;
    ASSERT_TRUE(velmorant::testing::spinUntil([&] { return (printed += starter.readAll()).contains('\n'); }));
    const qint64 grandchild = printed.trimmed().toLongLong();
    EXPECT_FALSE(ProcessHandle::below(grandchild, other.processId()).held()) << "below another child";

    const ProcessHandle handle = ProcessHandle::below(grandchild);
    ASSERT_TRUE(handle.held());
    EXPECT_TRUE(handle.running());
    ASSERT_TRUE(handle.signal(SIGKILL));
    ASSERT_TRUE(starter.waitForFinished(kWait)) << "its starter's wait ended with it";
    EXPECT_FALSE(handle.running());
    other.kill();
    other.waitForFinished(kWait);
}

// What the run guard and the leftover check end: only what still is what they
// saw once the pidfd is held (a signal to this process is taken before the
// call returns, so the count tells at once).
TEST(ProcessHandle, SignalIfStillSendsOnlyWhileItsCheckHolds)
{
    const Usr1Witness witness;
    EXPECT_FALSE(velmorant::testing::signalIfStill(::getpid(), SIGUSR1, [] { return false; }));
    EXPECT_EQ(witness.count(), 0);
    EXPECT_TRUE(velmorant::testing::signalIfStill(::getpid(), SIGUSR1, [] { return true; }));
    EXPECT_EQ(witness.count(), 1);
    EXPECT_FALSE(velmorant::testing::signalIfStill(0, SIGUSR1, [] { return true; })) << "0 names a group";
    EXPECT_EQ(witness.count(), 1);
}
