// Setting changes while a large dashboard cache is stored, over the real
// preferences file, each started in one turn of the loop as the program starts
// them: the traffic report's three settings (writes that are waited for), and
// a connection start's two (setters nobody waits for). Figures: the longest
// loop turn until all are on disk, beside the same with no cache stored;
// medians of a few rounds.
//   bench_setting_write [SERVERS=5000] [ROUNDS=5]
#include "file_store.h"
#include "product_session.h"

#include "data/datastores/local/shared_store.h"
#include "data/models/rp/login_rp/login_rp.h"

#include <QApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QTimer>

#include <algorithm>
#include <functional>

#include <vector>

using namespace velmorant;
using namespace velmorant::bench;

namespace {

struct Round {
    double longestTurnMs = 0;
    double untilOnDiskMs = 0;
    int turns = 0;
};

// Runs the loop from a turn that calls `write`, as the program's own code
// does, until `landed` holds (checked between turns, outside their time).
Round timedWrite(const std::function<void()> &write, const std::function<bool()> &landed)
{
    bool started = false;
    QTimer::singleShot(0, [&write, &started] {
        write();
        started = true;
    });
    Round result;
    const qint64 start = nowNs();
    while (!started || !landed()) {
        const qint64 turn = nowNs();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        result.longestTurnMs = std::max(result.longestTurnMs, static_cast<double>(nowNs() - turn) / 1e6);
        ++result.turns;
    }
    result.untilOnDiskMs = static_cast<double>(nowNs() - start) / 1e6;
    return result;
}

// One traffic report, as the session's timer starts it: three writes that are
// waited for. Each round writes values of its own: an unchanged value is not written.
Round trafficReport(int round)
{
    std::vector<QCoro::Task<void>> writes;
    return timedWrite(
        [&writes, round] {
            writes.push_back(
                SharedStore::setProxyTrafficLastSyncTime(QDateTime::fromMSecsSinceEpoch(1'700'000'000'000 + round)));
            writes.push_back(SharedStore::setUsageTrafficUp(1000.5 + round));
            writes.push_back(SharedStore::setUsageTrafficDown(2000.5 + round));
        },
        [&writes] {
            return std::all_of(writes.begin(), writes.end(),
                               [](const QCoro::Task<void> &write) { return write.isReady(); });
        });
}

// A connection's start: the start time and the fastest-server flag, stored by
// setters nobody waits for; on disk once a fresh read of the file holds them.
Round connectionStart(int round, const QString &path)
{
    const QString time = QDateTime::fromSecsSinceEpoch(1'700'000'000 + round).toString(Qt::ISODate);
    Round result = timedWrite(
        [&time, round] {
            SharedStore::setVpnStartTime(time);
            SharedStore::setIsCurrentConfigFastest(round % 2 == 0);
        },
        [&path, &time] { return host::PreferencesFileStore(path).getString(QStringLiteral("vpnStartTime")) == time; });
    result.untilOnDiskMs = 0; // the checks' reads of the file are in it
    return result;
}

std::vector<Round> rounds(int count, int first, const std::function<Round(int)> &one)
{
    std::vector<Round> out;
    for (int i = 0; i < count; ++i)
        out.push_back(one(first + i));
    return out;
}

template <class Field>
double medianOf(const std::vector<Round> &runs, Field field)
{
    std::vector<double> values;
    for (const Round &run : runs)
        values.push_back(static_cast<double>(run.*field));
    return quantile(values, 0.5);
}

void report(QTextStream &out, const char *what, double value, double baseline)
{
    out << QStringLiteral("  %1 %2   without the cache %3   ratio %4")
               .arg(QString::fromLatin1(what), -44)
               .arg(value, 8, 'f', 1)
               .arg(baseline, 8, 'f', 1)
               .arg(baseline > 0 ? value / baseline : 0.0, 6, 'f', 1)
        << Qt::endl;
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    QTextStream &out = figures();
    const int servers = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : 5000;
    const int count = argc > 2 ? std::max(1, QByteArray(argv[2]).toInt()) : 5;
    const FileStore store;
    const QString &path = store.path;

    // The baseline: the same writes over a store holding only small settings.
    const auto start = [&path](int round) { return connectionStart(round, path); };
    trafficReport(-1); // warm-up
    const std::vector<Round> small = rounds(count, 0, trafficReport);
    const std::vector<Round> smallStart = rounds(count, 0, start);
    const qint64 smallFile = QFileInfo(path).size();

    json::Json reply = productDashboard(servers, std::min(60, std::max(1, servers / 80)));
    reply = json::Json{{"data", std::move(reply)}};
    SharedStore::setDashboard(LoginRp::fromJson(reply));
    const qint64 largeFile = QFileInfo(path).size();
    trafficReport(-2); // warm-up
    const std::vector<Round> large = rounds(count, count, trafficReport);
    const std::vector<Round> largeStart = rounds(count, count, start);

    out << QStringLiteral("settings file: %1 bytes without the cache, %2 with %3 servers cached; median of %4 rounds")
               .arg(smallFile)
               .arg(largeFile)
               .arg(servers)
               .arg(count)
        << Qt::endl;
    report(out, "traffic report, longest loop turn (ms)", medianOf(large, &Round::longestTurnMs),
           medianOf(small, &Round::longestTurnMs));
    report(out, "traffic report, until on disk (ms)", medianOf(large, &Round::untilOnDiskMs),
           medianOf(small, &Round::untilOnDiskMs));
    report(out, "traffic report, loop turns until on disk", medianOf(large, &Round::turns),
           medianOf(small, &Round::turns));
    report(out, "connection start, longest loop turn (ms)", medianOf(largeStart, &Round::longestTurnMs),
           medianOf(smallStart, &Round::longestTurnMs));
    report(out, "connection start, loop turns until on disk", medianOf(largeStart, &Round::turns),
           medianOf(smallStart, &Round::turns));
    return 0;
}
