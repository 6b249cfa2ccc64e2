// Start to the first painted content (and to the window's first exposure) of
// the real program against a bare Qt Widgets program with one label, under a
// private X server, for a fresh and a returning user: alternating pairs, medians.
#include "bench_support.h"

#include <cstdlib>
#include <map>

using namespace velmorant::bench;

namespace {

struct Times {
    std::vector<double> mapped;
    std::vector<double> content;
};

// A fresh user gets an empty home; a returning user's home is put back as the
// first run left it after each start.
bool measure(Subject subject, const QString &display, Home *returning, const QString &returningCopy, Times &times)
{
    std::optional<Home> fresh;
    const QString home = returning ? returning->path() : fresh.emplace().path();
    {
        Run run(subject, display, home);
        const auto content = run.waitForMark("content", 60000);
        const auto mapped = run.mark("mapped");
        if (!content || !mapped) {
            std::fprintf(stderr, "%s printed no start marks:\n%s\n", subjectName(subject), run.errors().constData());
            return false;
        }
        times.content.push_back(*content);
        times.mapped.push_back(*mapped);
    }
    return !returning || returning->resetTo(returningCopy);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    const int pairs = settingOr("BENCH_START_PAIRS", 15);

    Xvfb xvfb;
    if (!xvfb.start()) {
        std::fprintf(stderr, "Xvfb could not be started\n");
        return 1;
    }
    Home returning;
    if (!prepareReturningHome(xvfb.display(), returning.path())) {
        std::fprintf(stderr, "the program did not paint its content for the returning user's first run\n");
        return 1;
    }
    Home returningCopy;
    if (!returningCopy.copyFrom(returning.path())) {
        std::fprintf(stderr, "the returning user's home could not be copied\n");
        return 1;
    }

    say("start (%d alternating pairs per user, medians; Velmorant beside the bare program)\n", pairs);
    for (const bool fresh : {true, false}) {
        std::map<Subject, Times> times;
        for (int i = 0; i < pairs; ++i) {
            // Alternating order: neither always starts on a warm cache.
            const Subject first = i % 2 ? Subject::Program : Subject::Bare;
            const Subject second = i % 2 ? Subject::Bare : Subject::Program;
            Home *home = fresh ? nullptr : &returning;
            if (!measure(first, xvfb.display(), home, returningCopy.path(), times[first])
                || !measure(second, xvfb.display(), home, returningCopy.path(), times[second]))
                return 1;
        }
        const std::string user = fresh ? "fresh user" : "returning user";
        report("first painted content, " + user, median(times[Subject::Program].content),
               median(times[Subject::Bare].content), "ms", "<= 1.5x");
        report("window mapped, " + user, median(times[Subject::Program].mapped), median(times[Subject::Bare].mapped),
               "ms");
    }
    return 0;
}
