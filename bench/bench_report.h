// Figures beside their baseline of the same run, as every benchmark prints them.
#pragma once

#include <QtGlobal>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

namespace velmorant::bench {

// CPU time of the whole process: steady on a loaded machine, where wall time
// mostly measures the other processes.
inline long long processCpuNs()
{
    timespec stamp{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &stamp);
    return static_cast<long long>(stamp.tv_sec) * 1'000'000'000LL + stamp.tv_nsec;
}

// Where the figures go: standard output, unless the library's debug print was sent away.
inline FILE *&figureStream()
{
    static FILE *stream = stdout;
    return stream;
}

// The library prints on standard output as it works (a cost the program pays
// too): that goes to /dev/null, the figures to the original output.
inline void silenceLibraryPrint()
{
    std::fflush(stdout);
    const int saved = dup(STDOUT_FILENO);
    const int null = open("/dev/null", O_WRONLY);
    if (saved < 0 || null < 0)
        return;
    figureStream() = fdopen(saved, "w");
    dup2(null, STDOUT_FILENO);
    close(null);
}

__attribute__((format(printf, 1, 2))) inline void say(const char *format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    std::vfprintf(figureStream(), format, arguments);
    va_end(arguments);
    std::fflush(figureStream());
}

inline double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// One figure beside its baseline of the same run, and their ratio.
inline void report(const std::string &what, double value, double baseline, const char *unit, const std::string &goal = {})
{
    say("%-52s %10.3f %-4s baseline %10.3f %-4s ratio %6.2f%s%s\n", what.c_str(), value, unit, baseline, unit,
        baseline > 0 ? value / baseline : 0.0, goal.empty() ? "" : "   goal ", goal.c_str());
}

// A figure with no baseline (an absolute goal).
inline void reportAlone(const std::string &what, double value, const char *unit, const std::string &goal = {})
{
    say("%-52s %10.3f %-4s%s%s\n", what.c_str(), value, unit, goal.empty() ? "" : "   goal ", goal.c_str());
}

// A count from the environment, else the default.
inline int settingOr(const char *name, int fallback)
{
    bool ok = false;
    const int value = qEnvironmentVariableIntValue(name, &ok);
    return ok && value > 0 ? value : fallback;
}

} // namespace velmorant::bench
