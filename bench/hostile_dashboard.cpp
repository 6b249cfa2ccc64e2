// Hostile and very large dashboard replies through the program's own reading
// (reply object, decryption, gzip, the bounded JSON reader over loop turns,
// the record readers, the record's release over loop turns as the controller
// releases a dashboard it replaced): each must end within a bound of time and
// memory, the hostile ones refused, the largest ones the bounds let through
// read, and the longest turn of the loop stays short. Exits non-zero when a bound is missed.
//   bench_hostile_dashboard [CASE...]   (cases whose name holds one of the words; all by default)
#include "bench_report.h"
#include "dashboard_generator.h"
#include "opened_store.h"

#include "account_service/account_service_standin.h"
#include "core/config/local_storage.h"
#include "core/utils/in_turns.h"
#include "core/utils/memory_release.h"
#include "data/datastores/app_service.h"
#include "data/datastores/dashboard_payload.h"
#include "data/models/rp/login_rp/login_rp.h"
#include "data/models/rp/login_rp/record_release.h"

#include "support/hostile_dashboards.h"

#include <QApplication>
#include <QCoro/QCoroTimer>
#include <QFile>

#include <chrono>

#include <fcntl.h>
#include <unistd.h>

using namespace velmorant;
using namespace velmorant::bench;

namespace {

// The bounds asserted. Time is wall time from the reply to its record or
// refusal; memory the growth of the resident set's peak over it.
constexpr double kRefusedSeconds = 3.0;
constexpr double kReadSeconds = 8.0;
constexpr double kPeakMiB = 400.0;
constexpr double kFrameMs = 1000.0 / 60.0;

long statusKb(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(static_cast<qsizetype>(qstrlen(field))).trimmed().split(' ').first().toLong();
    return -1;
}

// The peak of the resident set starts again from the present one.
bool resetPeak()
{
    const int refs = ::open("/proc/self/clear_refs", O_WRONLY);
    const bool reset = refs >= 0 && ::write(refs, "5", 1) == 1;
    if (refs >= 0)
        ::close(refs);
    return reset;
}

struct Outcome {
    bool read = false;
    int servers = 0;
    std::string error;
    double seconds = 0;
    double longestTurnMs = 0;
    double peakMiB = 0;
};

int serversOf(const LoginRp &reply)
{
    int count = 0;
    if (!reply.data->services)
        return 0;
    for (const Protocols &group : *reply.data->services)
        if (group.countries)
            for (const CountryServices &country : *group.countries)
                count += static_cast<int>(country.servers ? country.servers->size() : 0);
    return count;
}

QCoro::Task<void> readInto(QByteArray body, Outcome *outcome, bool *done)
{
    try {
        LoginRp reply = co_await DashboardPayload::readReply(body);
        outcome->read = true;
        outcome->servers = serversOf(reply);
        // Let go of as the controller lets go of a dashboard it replaced: from a later turn on.
        co_await QCoro::sleepFor(std::chrono::milliseconds(0));
        RecordRelease release;
        release.add(std::move(reply));
        co_await inTurns([&release] { return release.step(RecordRelease::serversPerStep); });
    } catch (const std::exception &error) {
        outcome->error = error.what();
    }
    *done = true;
}

// The reading as the account call runs it: on the loop, a turn at a time.
Outcome measure(const QByteArray &body)
{
    releaseFreedMemory();
    const long before = statusKb("VmRSS:");
    if (!resetPeak() || statusKb("VmHWM:") > before + 1024)
        say("    (the resident peak could not be reset: its growth below is not this reading's)\n");
    Outcome outcome;
    bool done = false;
    const auto start = std::chrono::steady_clock::now();
    const auto turnMs = [](std::chrono::steady_clock::time_point since) {
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since).count();
    };
    QCoro::Task<void> task = readInto(body, &outcome, &done); // runs to its first pause here: a turn too
    outcome.longestTurnMs = turnMs(start);
    while (!done) {
        const auto turn = std::chrono::steady_clock::now();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        outcome.longestTurnMs = std::max(outcome.longestTurnMs, turnMs(turn));
    }
    outcome.seconds = turnMs(start) / 1000.0;
    outcome.peakMiB = static_cast<double>(statusKb("VmHWM:") - before) / 1024.0;
    return outcome;
}

} // namespace

int main(int argc, char *argv[])
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    silenceLibraryPrint();
    spreadFreeingCost(); // as the program's start-up does
    OpenedStore store;
    const KeyProvider keys;
    const QByteArray key = keys.ENCRYPT_KEY().toUtf8();
    const QByteArray iv = keys.ENCRYPT_KEY_IV().toUtf8();
    const auto bodyOf = [&](const QByteArray &json) {
        return "{\"data\":\"" + tools::AccountServiceStandin::encodePayload(json, key, iv) + "\"}";
    };

    struct Case {
        std::string name;
        QByteArray json;
        bool refused;
        int servers; // read, when not refused
    };
    std::vector<Case> cases;
    for (testing::HostileDashboard &hostile : testing::hostileDashboards())
        cases.push_back({hostile.name, std::move(hostile.json), true, 0});
    const std::vector<Kind> mix(kAllKinds.begin(), kAllKinds.end());
    cases.push_back({"5,000 servers of every kind", QByteArray::fromStdString(dashboard(mix, 5000).dump()), false, 5000});
    cases.push_back({"25,000 whole sing-box configurations",
                     QByteArray::fromStdString(dashboard({Kind::SingBox}, 25'000).dump()), false, 25'000});

    say("dashboard replies through the bounded reader: wall time, peak memory growth, longest loop turn\n");
    say("bounds: refused within %.1f s, read within %.1f s, peak growth <= %.0f MiB, longest turn <= %.1f ms\n",
        kRefusedSeconds, kReadSeconds, kPeakMiB, kFrameMs);
    bool met = true;
    const QStringList only = QCoreApplication::arguments().mid(1);
    for (const Case &c : cases) {
        const QString name = QString::fromStdString(c.name);
        if (!only.isEmpty()
            && std::none_of(only.begin(), only.end(), [&](const QString &word) { return name.contains(word); }))
            continue;
        const QByteArray body = bodyOf(c.json);
        const Outcome outcome = measure(body);
        const bool rightOutcome = c.refused ? !outcome.read : (outcome.read && outcome.servers == c.servers);
        const bool inTime = outcome.seconds <= (c.refused ? kRefusedSeconds : kReadSeconds);
        const bool inMemory = outcome.peakMiB <= kPeakMiB;
        const bool shortTurns = outcome.longestTurnMs <= kFrameMs;
        const bool ok = rightOutcome && inTime && inMemory && shortTurns;
        met = met && ok;
        say("%-52s %7.1f KiB gzip reply, %6.1f MiB JSON: %s in %6.3f s, peak +%6.1f MiB, longest turn %6.1f ms  %s\n",
            c.name.c_str(), static_cast<double>(body.size()) / 1024.0, static_cast<double>(c.json.size()) / 1048576.0,
            outcome.read ? "read" : "refused", outcome.seconds, outcome.peakMiB, outcome.longestTurnMs,
            ok ? "met" : "MISSED");
        if (!outcome.read)
            say("    %s\n", outcome.error.c_str());
        if (!rightOutcome)
            say("    expected %s (%d servers read)\n", c.refused ? "a refusal" : "a record", outcome.servers);
    }
    return met ? 0 : 1;
}
