// Setting changes while a large dashboard cache is stored: the traffic report's
// three settings written through SharedStore as the connected session writes
// them (not awaited, in one turn of the loop), over the real preferences file.
// Figures: the longest loop turn until all three are on disk, beside the same
// with no cache stored; medians of a few rounds.
//   bench_setting_write [SERVERS=5000] [ROUNDS=5]
#include "file_store.h"
#include "product_session.h"

#include "data/datastores/local/shared_store.h"
#include "data/models/rp/login_rp/login_rp.h"

#include <QApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QTimer>

#include <vector>

using namespace velmorant;
using namespace velmorant::bench;

namespace {

struct Round {
    double longestTurnMs = 0;
    double untilOnDiskMs = 0;
    int turns = 0;
};

// One traffic report started from inside the loop, as the session's timer starts it.
Round trafficReport(int round)
{
    std::vector<QCoro::Task<void>> writes;
    QTimer::singleShot(0, [&writes, round] {
        writes.push_back(
            SharedStore::setProxyTrafficLastSyncTime(QDateTime::fromMSecsSinceEpoch(1'700'000'000'000 + round)));
        writes.push_back(SharedStore::setUsageTrafficUp(1000.5 + round));
        writes.push_back(SharedStore::setUsageTrafficDown(2000.5 + round));
    });
    const auto landed = [&writes] {
        if (writes.empty())
            return false;
        for (const auto &write : writes)
            if (!write.isReady())
                return false;
        return true;
    };
    Round result;
    const qint64 start = nowNs();
    while (!landed()) {
        const qint64 turn = nowNs();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        result.longestTurnMs = std::max(result.longestTurnMs, static_cast<double>(nowNs() - turn) / 1e6);
        ++result.turns;
    }
    result.untilOnDiskMs = static_cast<double>(nowNs() - start) / 1e6;
    return result;
}

// Each round writes values of its own: an unchanged value is not written.
std::vector<Round> rounds(int count, int first)
{
    std::vector<Round> out;
    for (int i = 0; i < count; ++i)
        out.push_back(trafficReport(first + i));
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

    // The baseline: the same report over a store holding only small settings.
    trafficReport(-1); // warm-up
    const std::vector<Round> small = rounds(count, 0);
    const qint64 smallFile = QFileInfo(path).size();

    json::Json reply = productDashboard(servers, std::min(60, std::max(1, servers / 80)));
    reply = json::Json{{"data", std::move(reply)}};
    SharedStore::setDashboard(LoginRp::fromJson(reply));
    const qint64 largeFile = QFileInfo(path).size();
    trafficReport(-2); // warm-up
    const std::vector<Round> large = rounds(count, count);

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
    return 0;
}
