// Resident memory 10 s after the start, then CPU time and wake-ups over 30 s
// of idling, of the real program (fresh and returning user) against a bare Qt
// Widgets program with one label; each under its own private X server. The
// timers that fired while idle are listed by the program's own timer marks.
#include "bench_support.h"
#include "proc_tasks.h"


#include <map>
#include <memory>
#include <set>
#include <unistd.h>

using namespace velmorant::bench;

namespace {

// One subject's private X server, home folder and process, with the counter snapshots taken at
// either end of its idle window. Label and subject are set when it is built; run is made only
// after every X server has started.
struct SubjectRun {
    SubjectRun(std::string name, Subject who) : label(std::move(name)), subject(who) {}
    std::string label;
    Subject subject;
    std::unique_ptr<Xvfb> xvfb = std::make_unique<Xvfb>();
    std::unique_ptr<Home> home = std::make_unique<Home>();
    std::unique_ptr<Run> run;
    std::map<QString, TaskCounters> before;
    std::map<QString, TaskCounters> after;
    double rssMiB = 0;
    // These monotonic bounds of the idle window are what timersFired uses to keep only the marks
    // that fell inside it.
    long long idleFromNs = 0;
    long long idleToNs = 0;
};

struct IdleFigures {
    double cpuMs = 0;
    long long wakeUps = 0;
    std::map<QString, std::pair<long long, double>> byThread; // name → wake-ups, CPU ms
};

IdleFigures idleFigures(const SubjectRun &s)
{
    // Ticks become milliseconds through the clock rate: at 100 ticks a second, 7 ticks are 70 ms.
    const double tickMs = 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
    IdleFigures figures;
    for (const auto &[task, end] : s.after) {
        const auto start = s.before.find(task);
        // A task missing from the first snapshot started during the idle window, so it counts from
        // zero. A task gone by the end is dropped.
        const long long wakeUps = end.wakeUps - (start == s.before.end() ? 0 : start->second.wakeUps);
        const double cpu =
            static_cast<double>(end.cpuTicks - (start == s.before.end() ? 0 : start->second.cpuTicks)) * tickMs;
        figures.wakeUps += wakeUps;
        figures.cpuMs += cpu;
        // Entries are keyed by thread name, so threads of the same name in different processes are
        // summed together.
        auto &entry = figures.byThread[end.name];
        entry.first += wakeUps;
        entry.second += cpu;
    }
    return figures;
}

// "timer-mark <ns> <class>/<name> <parent class> <interval>" lines inside the idle window.
std::map<std::string, int> timersFired(SubjectRun &s)
{
    std::map<std::string, int> fired;
    // The whole error output is scanned, and marks from before or after the idle window are
    // skipped.
    for (const QByteArray &line : s.run->errors().split('\n')) {
        if (!line.startsWith("timer-mark "))
            continue;
        const QList<QByteArray> parts = line.split(' ');
        if (parts.size() < 5)
            continue;
        const long long at = parts[1].toLongLong();
        if (at < s.idleFromNs || at > s.idleToNs)
            continue;
        // For example, "timer-mark 900 QTimer/poll Foo 500" adds one to "QTimer/poll in Foo,
        // interval 500 ms".
        ++fired[(parts[2] + " in " + parts[3] + ", interval " + parts[4] + " ms").toStdString()];
    }
    return fired;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    const int settleMs = 10000;
    // Idling defaults to 30 s, while settling is fixed at 10 s.
    const int idleMs = settingOr("BENCH_IDLE_SECONDS", 30) * 1000;

    std::vector<SubjectRun> runs;
    runs.reserve(3);
    // Later code depends on this order: index 0 is the returning user, 1 the fresh user, 2 the
    // bare program.
    runs.emplace_back("Velmorant, returning user", Subject::Program);
    runs.emplace_back("Velmorant, fresh user", Subject::Program);
    runs.emplace_back("bare", Subject::Bare);
    for (auto &s : runs) {
        if (!s.xvfb->start()) {
            std::fprintf(stderr, "Xvfb could not be started\n");
            return 1;
        }
    }
    // Only the first home is run through once beforehand. The second stays empty, which makes it
    // the fresh user.
    if (!prepareReturningHome(runs[0].xvfb->display(), runs[0].home->path())) {
        std::fprintf(stderr, "the program did not paint its content for the returning user's first run\n");
        return 1;
    }

    // All three are started before any waiting, so they settle at the same time. Timer marks are
    // switched on so that timersFired has lines to read.
    for (auto &s : runs)
        s.run = std::make_unique<Run>(s.subject, s.xvfb->display(), s.home->path(),
                                      QStringList{QStringLiteral("VELMORANT_TIMER_MARKS=1")});
    for (auto &s : runs) {
        if (!s.run->waitForMark("content", 60000)) {
            std::fprintf(stderr, "%s painted nothing:\n%s\n", s.label.c_str(), s.run->errors().constData());
            return 1;
        }
    }
    for (auto &s : runs) {
        // Each subject is measured 10 s after its own start. If that moment has already passed,
        // the sleep is skipped.
        const long long due = s.run->startedNs() + settleMs * 1'000'000LL;
        if (const long long wait = due - monotonicNs(); wait > 0)
            QThread::usleep(static_cast<unsigned long>(wait / 1000));
        s.rssMiB =
            static_cast<double>(statusValue(readProc(QStringLiteral("/proc/%1/status").arg(s.run->pid())), "VmRSS"))
            / 1024.0;
        // Each window opens at its own snapshot, and all windows share one sleep. Their lengths
        // are therefore near idleMs but not identical.
        s.idleFromNs = monotonicNs();
        collectTasks(s.run->pid(), s.before);
    }
    QThread::msleep(static_cast<unsigned long>(idleMs));
    for (auto &s : runs) {
        collectTasks(s.run->pid(), s.after);
        s.idleToNs = monotonicNs();
        // If a subject ended while idle, its counters are incomplete, so the whole bench stops.
        if (!s.run->running()) {
            std::fprintf(stderr, "%s ended while idle:\n%s\n", s.label.c_str(), s.run->errors().constData());
            return 1;
        }
    }

    const SubjectRun &bare = runs[2];
    const IdleFigures bareIdle = idleFigures(bare);
    const std::string seconds = std::to_string(idleMs / 1000) + " s";
    say("memory and idling (each beside the bare program)\n");
    // Only the two program runs are reported, each beside the bare program's figure.
    for (std::size_t i = 0; i < 2; ++i) {
        report("resident memory 10 s after start, " + runs[i].label, runs[i].rssMiB, bare.rssMiB, "MiB",
               "<= 40 MB (38.1 MiB)");
    }
    for (std::size_t i = 0; i < 2; ++i) {
        const IdleFigures idle = idleFigures(runs[i]);
        report("idle CPU over " + seconds + ", " + runs[i].label, idle.cpuMs, bareIdle.cpuMs, "ms");
        report("idle wake-ups over " + seconds + ", " + runs[i].label, static_cast<double>(idle.wakeUps),
               static_cast<double>(bareIdle.wakeUps), "");
    }
    // The per-thread and timer breakdowns cover all three runs, the bare one included.
    for (auto &s : runs) {
        say("  %s, by thread:", s.label.c_str());
        for (const auto &[name, figures] : idleFigures(s).byThread)
            say(" %s %lld wake-ups %.0f ms;", qPrintable(name), figures.first, figures.second);
        say("\n  %s, timers fired while idle:", s.label.c_str());
        const auto fired = timersFired(s);
        if (fired.empty())
            say(" none");
        for (const auto &[timer, count] : fired)
            say("\n    %s: %d", timer.c_str(), count);
        say("\n");
    }
    return 0;
}
