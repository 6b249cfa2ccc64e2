#include "support/leftover_processes.h"

#include "support/pidfd.h"
#include "support/run_guard.h"
#include "support/spin.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace velmorant::testing {

namespace {

pid_t g_reaper = 0; // the process left behind; 0 when this program runs without one
// The tests' process, held by a pidfd: a signal passed on after it was reaped reaches nobody.
volatile sig_atomic_t g_tests = -1;
volatile sig_atomic_t g_timedOut = 0;

std::vector<pid_t> childrenOf(pid_t pid)
{
    std::vector<pid_t> children;
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    DIR *folder = opendir(tasks.c_str());
    if (!folder)
        return children;
    while (const dirent *entry = readdir(folder)) {
        if (entry->d_name[0] == '.')
            continue;
        const std::string list = wholeFile(tasks + "/" + entry->d_name + "/children");
        for (const char *at = list.c_str(); *at;) {
            char *end = nullptr;
            const long child = std::strtol(at, &end, 10);
            if (end == at)
                break;
            children.push_back(static_cast<pid_t>(child));
            at = end;
        }
    }
    closedir(folder);
    return children;
}

// A process id with its start time: an id used again is another process.
using Identity = std::pair<pid_t, unsigned long long>;

struct Process {
    bool ended = true; // gone or a zombie: it holds nothing any more
    Identity identity;
};

Process processOf(pid_t pid)
{
    const std::string stat = wholeFile("/proc/" + std::to_string(pid) + "/stat");
    const std::size_t close = stat.rfind(')');
    if (close == std::string::npos || close + 2 >= stat.size())
        return {};
    // After the name: state, then from the ppid on; the start time is field 22.
    const char state = stat[close + 2];
    const char *at = stat.c_str() + close + 3;
    for (int field = 4; field < 22 && *at; ++field) {
        at = std::strchr(at + 1, ' ');
        if (!at)
            return {};
    }
    return {state == 'Z' || state == 'X', {pid, std::strtoull(at, nullptr, 10)}};
}

std::string commandLineOf(pid_t pid)
{
    std::string line = wholeFile("/proc/" + std::to_string(pid) + "/cmdline");
    while (!line.empty() && line.back() == '\0')
        line.pop_back();
    for (char &c : line)
        if (c == '\0')
            c = ' ';
    return line;
}

std::set<Identity> &kept()
{
    static std::set<Identity> processes;
    return processes;
}

void collect(pid_t root, pid_t skip, std::set<Identity> &running)
{
    for (pid_t child : childrenOf(root)) {
        if (child == skip)
            continue;
        const Process process = processOf(child);
        if (kept().count(process.identity))
            continue;
        if (!process.ended)
            running.insert(process.identity);
        collect(child, skip, running);
    }
}

// What runs below this process, and what the tests orphaned (below the reaper).
std::set<Identity> census()
{
    std::set<Identity> running;
    collect(getpid(), 0, running);
    if (g_reaper > 0)
        collect(g_reaper, getpid(), running);
    return running;
}

// What runs for the whole run (keepForTheRun), with all it started: the
// tests after a failed one still need it.
std::set<pid_t> keptProcesses()
{
    std::set<pid_t> pids;
    std::vector<pid_t> next;
    for (const Identity &process : kept())
        if (processOf(process.first).identity == process)
            next.push_back(process.first);
    while (!next.empty()) {
        const pid_t pid = next.back();
        next.pop_back();
        if (pids.insert(pid).second)
            for (const pid_t child : childrenOf(pid))
                next.push_back(child);
    }
    return pids;
}

std::vector<Identity> startedSince(const std::set<Identity> &before)
{
    std::vector<Identity> started;
    for (const Identity &process : census())
        if (!before.count(process))
            started.push_back(process);
    return started;
}

// Gives what was started since `before` the shared bound to end, then ends
// what is left; returns its command lines, one a line (empty when none was left).
std::string endWhatWasLeft(const std::set<Identity> &before, bool giveTime)
{
    if (giveTime)
        spinUntil([&] { return startedSince(before).empty(); });
    std::string left;
    std::set<Identity> seen = before;
    std::vector<Identity> killed;
    // What a killed process had started may show in the next round.
    for (int round = 0; round < 20; ++round) {
        const std::vector<Identity> processes = startedSince(seen);
        if (processes.empty())
            break;
        for (const Identity &process : processes) {
            seen.insert(process);
            const std::string line = commandLineOf(process.first);
            if (processOf(process.first).identity != process)
                continue; // ended meanwhile
            // The same start time once a pidfd is held: the process seen, not one that took its id.
            const bool ended =
                signalIfStill(process.first, SIGKILL, [&] { return processOf(process.first).identity == process; });
            if (ended)
                killed.push_back(process);
            left += std::to_string(process.first) + ": " + line + (ended ? "\n" : " (could not be ended)\n");
        }
        spinUntil([&] {
            for (const Identity &process : killed)
                if (!processOf(process.first).ended && processOf(process.first).identity == process)
                    return false;
            return true;
        });
    }
    return left;
}

class LeftoverCheck : public ::testing::EmptyTestEventListener {
    void OnTestSuiteStart(const ::testing::TestSuite &) override { m_beforeSuite = census(); }
    void OnTestStart(const ::testing::TestInfo &) override { m_beforeTest = census(); }

    void OnTestEnd(const ::testing::TestInfo &test) override
    {
        const bool failed = test.result()->Failed();
        std::string left;
        // A failed test may leave engines or commands running: they go at once,
        // so that they cannot answer in the next test's place.
        if (failed)
            left = endRunProcesses(keptProcesses());
        left += endWhatWasLeft(m_beforeTest, !failed);
        if (left.empty())
            return;
        if (failed)
            std::fprintf(stderr, "%s.%s left running (ended now):\n%s", test.test_suite_name(), test.name(),
                         left.c_str());
        else
            ADD_FAILURE() << "left running after the test (ended now):\n" << left;
    }

    void OnTestSuiteEnd(const ::testing::TestSuite &suite) override
    {
        const std::string left = endWhatWasLeft(m_beforeSuite, true);
        if (!left.empty())
            ADD_FAILURE() << "left running after the suite " << suite.name() << " (ended now):\n" << left;
    }

    std::set<Identity> m_beforeSuite;
    std::set<Identity> m_beforeTest;
};

void passOn(int signal)
{
    signalPidfd(g_tests, signal);
}

void timeUp(int)
{
    g_timedOut = 1;
}

// The reaper's life: it passes signals on, reaps orphans as they end, and once
// the tests have ended gives the rest (the run guard at its work) the shared
// bound before it ends them.
[[noreturn]] void reap(pid_t tests)
{
    g_tests = openPidfd(tests); // not reaped before the loop below
    struct sigaction action {};
    sigemptyset(&action.sa_mask);
    action.sa_handler = passOn;
    for (int signal : {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2})
        sigaction(signal, &action, nullptr);
    int status = 0;
    for (;;) {
        int reaped = 0;
        const pid_t pid = waitpid(-1, &reaped, 0);
        if (pid == tests) {
            status = reaped;
            break;
        }
        if (pid < 0 && errno != EINTR)
            break;
    }
    action.sa_handler = timeUp; // no SA_RESTART: the wait below gives up
    sigaction(SIGALRM, &action, nullptr);
    alarm(static_cast<unsigned>(waitBoundMs() / 1000));
    while (!g_timedOut && (waitpid(-1, nullptr, 0) > 0 || errno == EINTR)) {
    }
    alarm(0);
    // What a killed process had started becomes a child here in its turn.
    for (int round = 0; round < 20; ++round) {
        const std::vector<pid_t> left = childrenOf(getpid());
        if (left.empty())
            break;
        for (pid_t pid : left) {
            if (!processOf(pid).ended)
                std::fprintf(stderr, "left running after the tests (ended now): %d: %s\n", pid,
                             commandLineOf(pid).c_str());
            ::kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
    if (WIFSIGNALED(status)) {
        const rlimit noCore{0, 0};
        setrlimit(RLIMIT_CORE, &noCore); // the tests' process made its own
        signal(WTERMSIG(status), SIG_DFL);
        sigset_t all;
        sigfillset(&all);
        sigprocmask(SIG_UNBLOCK, &all, nullptr);
        raise(WTERMSIG(status));
        _exit(128 + WTERMSIG(status));
    }
    _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 1);
}

} // namespace

void becomeReaperOfTheRun()
{
    if (prctl(PR_SET_CHILD_SUBREAPER, 1) != 0)
        return;
    const pid_t reaper = getpid();
    const pid_t tests = fork();
    if (tests < 0) {
        prctl(PR_SET_CHILD_SUBREAPER, 0);
        return;
    }
    if (tests > 0)
        reap(tests);
    // The tests' process dies with the reaper (a time-out kills that one).
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != reaper)
        _exit(1);
    g_reaper = reaper;
}

void keepForTheRun(pid_t pid)
{
    kept().insert(processOf(pid).identity);
}

::testing::TestEventListener *newLeftoverCheck()
{
    return new LeftoverCheck;
}

} // namespace velmorant::testing
