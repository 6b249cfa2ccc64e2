// Resident memory of the signed-in product on the home screen, then over an
// idle connected session with the elapsed-time counter running. Before that,
// the wake-ups and CPU time of a client left alone on the home screen, first
// disconnected, then connected, each for REST seconds of its own event loop.
//   product_memory [SECONDS=600] [SERVERS=200] [REST=60]
// Runs in a network of its own (root): the Xray engine's local ports are fixed.
#include "product_session.h"

#include "data/datastores/local/singletons.h"
#include "logic/main_controller.h"
#include "ui/screens/home/home_screen.h"

#include <QApplication>
#include <QFile>
#include <QTextStream>

#include <algorithm>
#include <cstdio>

using namespace velmorant;
using namespace velmorant::bench;

namespace {

// Both the home-screen figure and the highest sample over the connected run must stay at or below
// this; since mb divides by 1024, it is 61,440 kB.
constexpr double kGoalMb = 60.0;
// Allocator noise a steady process still shows; above it counts as growth.
constexpr long kGrowthToleranceKb = 512;

// Converts kilobytes by dividing by 1024, so 51,200 kB gives 50.0.
double mb(long kb)
{
    return static_cast<double>(kb) / 1024.0;
}

// Least-squares slope of the samples in kB per minute (samples one second apart).
double slopeKbPerMinute(const std::vector<long> &samples)
{
    const auto n = static_cast<double>(samples.size());
    // With fewer than two samples the denominator n*sxx - sx*sx is zero, so the slope is taken as
    // 0 instead.
    if (samples.size() < 2)
        return 0;
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const auto x = static_cast<double>(i);
        const auto y = static_cast<double>(samples[i]);
        sx += x;
        sy += y;
        sxx += x * x;
        sxy += x * y;
    }
    // The sums give the slope in kB per sample, which is kB per second, and 60 turns that into a
    // minute; e.g. 100, 101, 102 gives (915 - 909) / (15 - 9) = 1, so 60 kB/min.
    return (n * sxy - sx * sy) / (n * sxx - sx * sx) * 60.0;
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc > 1 && QByteArray(argv[1]) == "--serve") {
        QCoreApplication service(argc, argv);
        return ProductSession::serveMain(QCoreApplication::arguments().mid(1));
    }
    if (const std::optional<int> ended =
            startBenchProcess(argc, argv, "product_memory [SECONDS=600] [SERVERS=200] [REST=60]"))
        return *ended;
    QApplication application(argc, argv);
    // A missing or non-numeric argument reads as 0 and is raised to the floor: at least 10 s
    // connected, 1 server and 5 s of rest.
    const int seconds = argc > 1 ? std::max(10, QByteArray(argv[1]).toInt()) : 600;
    const int servers = argc > 2 ? std::max(1, QByteArray(argv[2]).toInt()) : 200;
    const int restSeconds = argc > 3 ? std::max(5, QByteArray(argv[3]).toInt()) : 60;
    const bool realXray = QFile::exists(QStringLiteral("/usr/bin/v2ray"));
    QTextStream &out = figures();

    // Taken before the session is built, so it shows the process before any screen exists.
    const long baseline = residentKb();
    SessionOptions options;
    // Countries are a tenth of the servers, held between 1 and 40: 200 servers give 20 and 5 give
    // 1.
    options.dashboard = productDashboard(servers, std::min(40, std::max(1, servers / 10)));
    options.serviceInChild = true;
    options.realXray = realXray;
    ProductSession session(std::move(options));
    if (!session.prepare() || !session.startSignedIn()) {
        out << "product_memory: " << session.error() << Qt::endl;
        return 1;
    }
    spinFor([] { return false; }, 3000); // the home screen's first seconds (update check, pictures)
    const long home = residentKb();
    // The disconnected rest runs after the home figure is read, so its figures leave the memory
    // reading alone.
    const RestFigures restOff = restFor(restSeconds * 1000);

    if (!session.connectFromHome()) {
        out << "product_memory: " << session.error() << Qt::endl;
        return 1;
    }
    ConnectVpnButton *button = ProductSession::shownHome()->connectButton();
    // Waits up to 5 s for the counter to show text, the sign that the connected session is being
    // timed.
    spinFor([&] { return !button->timeLine().isEmpty(); }, 5000);
    // Past the start's own work (the first traffic poll, the freeing after it).
    spinFor([] { return false; }, 3000);
    const QString restStart = button->timeLine();
    const RestFigures restOn = restFor(restSeconds * 1000);
    const QString restEnd = button->timeLine();
    // Read straight after restEnd, so it starts the comparison with lastTime that counterRan
    // makes.
    const QString firstTime = button->timeLine();

    std::vector<long> samples;
    QElapsedTimer idle;
    idle.start();
    for (int second = 1; second <= seconds; ++second) {
        // Waits until an absolute mark, second * 1000 ms after idle began, so time spent sampling
        // or printing does not shift the one-second spacing the slope assumes.
        spinFor([] { return false; }, static_cast<int>(second * 1000 - idle.elapsed()));
        samples.push_back(residentKb());
        // Prints once a minute and at the last second.
        if (second % 60 == 0 || second == seconds)
            out << QStringLiteral("  %1 s connected: %2 MB, counter %3")
                       .arg(second)
                       .arg(mb(samples.back()), 0, 'f', 1)
                       .arg(button->timeLine())
                << Qt::endl;
        // Any status other than SUCCESS during the idle run ends the benchmark with exit code 1.
        if (ProductSession::main().vpnStatus() != ReqStatus::SUCCESS) {
            out << "product_memory: the connection ended after " << second << " s" << Qt::endl;
            return 1;
        }
    }
    const QString lastTime = button->timeLine();

    // Growth after the first tenth of the run (or its first minute): what
    // starting the connection allocates once is not growth.
    const std::size_t warm = std::min<std::size_t>(60, samples.size() / 10);
    const std::vector<long> steady(samples.begin() + static_cast<std::ptrdiff_t>(warm), samples.end());
    const long peak = *std::max_element(samples.begin(), samples.end());
    // Growth is the last sample minus the first steady one, not minus the peak.
    const long growth = samples.back() - steady.front();
    const double slope = slopeKbPerMinute(steady);
    const bool counterRan = !firstTime.isEmpty() && lastTime != firstTime;
    const bool memoryOk = mb(home) <= kGoalMb && mb(peak) <= kGoalMb;
    // slope * 10 is the growth the trend predicts over ten minutes: 60 kB/min gives 600 kB, above
    // 512, so the check fails even when the end-to-end growth is small.
    const bool growthOk = growth <= kGrowthToleranceKb && slope * 10 <= kGrowthToleranceKb;

    out << "product_memory: " << servers << " servers, Xray engine " << (realXray ? "Debian's v2ray" : "stand-in only")
        << ", " << seconds << " s connected" << Qt::endl;
    out << QStringLiteral("  baseline before the screens:       %1 MB").arg(mb(baseline), 0, 'f', 1) << Qt::endl;
    out << QStringLiteral("  signed in on the home screen:      %1 MB   goal <= %2 MB   %3")
               .arg(mb(home), 0, 'f', 1)
               .arg(kGoalMb)
               .arg(mb(home) <= kGoalMb ? "met" : "MISSED")
        << Qt::endl;
    out << QStringLiteral("  connected, highest over the run:   %1 MB   goal <= %2 MB   %3")
               .arg(mb(peak), 0, 'f', 1)
               .arg(kGoalMb)
               .arg(mb(peak) <= kGoalMb ? "met" : "MISSED")
        << Qt::endl;
    // The sample at index i is taken at second i + 1, so warm + 1 is the first second counted as
    // steady.
    out << QStringLiteral("  growth from %1 s to %2 s:          %3 kB (slope %4 kB/min)   goal <= %5 kB   %6")
               .arg(warm + 1)
               .arg(seconds)
               .arg(growth)
               .arg(slope, 0, 'f', 1)
               .arg(kGrowthToleranceKb)
               .arg(growthOk ? "met" : "MISSED")
        << Qt::endl;
    // Prints one rest period: wake-ups per second by kind, CPU time per minute, then each thread's
    // count and CPU time, then the main thread's ten most frequent events.
    const auto restLine = [&out](const char *what, const RestFigures &rest) {
        out << QStringLiteral("  at rest %1 (%2 s): wake-ups a second: main %3, pool %4 (%5 threads), other %6, "
                              "engines %7; CPU a minute: %8 ms, engines %9 ms")
                   .arg(QLatin1String(what))
                   .arg(rest.seconds, 0, 'f', 0)
                   .arg(rest.perSecond(rest.mainWakeUps), 0, 'f', 2)
                   .arg(rest.perSecond(rest.poolWakeUps), 0, 'f', 2)
                   .arg(rest.poolThreads)
                   .arg(rest.perSecond(rest.otherWakeUps), 0, 'f', 2)
                   .arg(rest.perSecond(rest.engineWakeUps), 0, 'f', 2)
                   .arg(rest.perMinute(rest.cpuMs), 0, 'f', 0)
                   .arg(rest.perMinute(rest.engineCpuMs), 0, 'f', 0)
            << Qt::endl;
        QString threads;
        for (const auto &[name, counts] : rest.byThread)
            threads += QStringLiteral(" %1 %2 (%3 ms);").arg(name).arg(counts.first).arg(counts.second, 0, 'f', 0);
        out << "    by thread:" << threads << Qt::endl;
        // The main thread's busiest receivers.
        std::vector<std::pair<long long, QString>> events;
        for (const auto &[event, count] : rest.events)
            events.emplace_back(count, event);
        // Reverse iterators sort the pairs in descending order, by count first and then by event
        // name.
        std::sort(events.rbegin(), events.rend());
        QString handled;
        for (std::size_t i = 0; i < std::min<std::size_t>(10, events.size()); ++i)
            handled += QStringLiteral(" %1 %2;").arg(events[i].second).arg(events[i].first);
        out << "    main thread handled:" << handled << Qt::endl;
    };
    restLine("disconnected", restOff);
    restLine("connected", restOn);
    out << QStringLiteral("    counter over the connected rest: %1 -> %2").arg(restStart, restEnd) << Qt::endl;
    out << QStringLiteral("  elapsed-time counter:              %1 -> %2   %3")
               .arg(firstTime, lastTime)
               .arg(counterRan ? "running" : "NOT RUNNING")
        << Qt::endl;
    // Exits with 0 only when the memory goal, the growth goal and the running counter all hold.
    return memoryOk && growthOk && counterRan ? 0 : 1;
}
