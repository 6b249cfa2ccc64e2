/*
 * Polls the Xray engine's statistics command every kPollIntervalMs and turns its running counters
 * into traffic per poll, keyed to the recorded Xray process so that a new engine run counts from
 * zero. The per-poll amounts build up in totals that are loaded from and saved to SharedStore.
 * Once the stored sync time is at least the configured number of minutes old, the totals are
 * reported, and only what was sent is subtracted on success. `m_lifetime` lets polls and report
 * callbacks notice that the sender is gone. `m_reportInFlight` keeps reports from overlapping.
 * `start` comes before polling and `stop` saves the totals.
 */
#include "logic/traffic_sender.h"

#include "core/plugin_port/v2ray/v2_config_injector.h"
#include "core/utils/app_print.h"
#include "core/utils/cmd/process_records.h"
#include "core/utils/cmd/run_command.h"
#include "core/utils/desktop_utils.h"
#include "core/utils/detached_task.h"
#include "data/datastores/local/shared_store.h"

#include <nlohmann/json.hpp>

#include <QScopeGuard>

#include <exception>

namespace velmorant {

namespace {

// `extractStatValue` matches these counter names exactly.
const QString kUplink = QStringLiteral("outbound>>>proxy>>>traffic>>>uplink");
const QString kDownlink = QStringLiteral("outbound>>>proxy>>>traffic>>>downlink");

// The traffic since the previous reading: a counter that went down belongs
// to a new engine run, which counts from zero.
qint64 since(qint64 now, qint64 before)
{
    // Before 500 and now 800 gives 300. Before 800 and now 200 gives 200, because the counter
    // restarted.
    return now >= before ? now - before : now;
}

} // namespace

TrafficSender::TrafficSender(AppRepository appRepository, ProcessRecords &records, PollClock &clock, ReportCall reportCall)
    : m_repository(std::move(appRepository)), m_reportCall(std::move(reportCall)), m_records(&records), m_clock(clock)
{
    if (!m_reportCall)
        m_reportCall = [this](OnFailure onFailure, OnSuccess<JustMessageRp> onSuccess, double up, double down) {
            return m_repository.sendTrafficToServer(std::move(onFailure), std::move(onSuccess), up, down);
        };
}

void TrafficSender::start()
{
    // With reports off and a timer already running, polling is left alone. Otherwise any timer is
    // dropped and the totals are reloaded from the store.
    if (!sendTrafficUsage() && m_timer)
        return;
    m_timer.reset();
    m_usageDown = SharedStore::getUsageTrafficDown();
    m_usageUp = SharedStore::getUsageTrafficUp();
    appPrint(logConnection(), QStringLiteral("vesk Restore traffic") + QString::number(m_usageUp + m_usageDown));
    // Clearing the previous reading makes the first reading of this run count in full.
    m_previous.reset(); // a new engine run counts from zero
    const auto poll = [this] { startDetached(logConnection(), _sendTrafficToServer(), QStringLiteral("traffic poll")); };
    // The first poll runs at once instead of after the first interval.
    poll();
    m_timer = m_clock.startTimer(kPollIntervalMs, true, poll);
}

void TrafficSender::stop()
{
    SharedStore::setUsageTrafficUp(m_usageUp);
    SharedStore::setUsageTrafficDown(m_usageDown);
    appPrint(logConnection(), QStringLiteral("vesk Saved traffic") + QString::number(m_usageUp + m_usageDown));
    m_timer.reset();
}

QCoro::Task<void> TrafficSender::_sendTrafficToServer()
{
    // After the query's suspension, an expired pointer means the sender was destroyed, and no
    // member is touched then.
    const std::weak_ptr<int> alive = m_lifetime;
    // Counted through a shared count: the sender may go while the query runs.
    const std::shared_ptr<int> inFlight = m_pollsInFlight;
    ++*inFlight;
    // The guard decrements the shared count on every exit, including the early co_returns and
    // caught exceptions.
    const auto ended = qScopeGuard([inFlight] { --*inFlight; });
    try {
        // A thrown command leaves the output empty, which is not JSON, so no reading is taken.
        QString output;
        try {
            const QStringList arguments{QStringLiteral("api"), QStringLiteral("statsquery"),
                                        QStringLiteral("--server=127.0.0.1:8080"), QStringLiteral("-pattern"),
                                        QStringLiteral("traffic")};
            const CommandResult result =
                co_await runCommand(getCurrentExeDir() + QStringLiteral("/xray"), arguments, kQueryTimeoutMs);
            output = result.standardOutput;
        } catch (const std::exception &error) {
            appPrint(logConnection(), QStringLiteral("vesk statsquery: ") + QString::fromUtf8(error.what()));
        }
        // This is the only suspension before `report`, so this one check covers the rest of the
        // poll.
        if (alive.expired())
            co_return;
        // Every poll's counters: for the log page, not the terminal.
        Q_EMIT m_records->notifier.engineOutput(output);

        double pollUp = 0;
        double pollDown = 0;
        // Only an answer of the engine is a reading: a failed query leaves the
        // previous one, so the traffic it missed is counted at the next poll.
        if (nlohmann::ordered_json::accept(output.toStdString())) {
            const Reading reading{m_records->xrayPID, extractStatValue(output, kUplink),
                                  extractStatValue(output, kDownlink)};
            // Previous {pid 42, up 1000} and reading {42, 1500} add 500. Reading {57, 300} instead
            // adds 300, because it is a different run.
            const bool sameRun = m_previous && m_previous->run == reading.run;
            pollUp = static_cast<double>(sameRun ? since(reading.up, m_previous->up) : reading.up);
            pollDown = static_cast<double>(sameRun ? since(reading.down, m_previous->down) : reading.down);
            m_previous = reading;
        }
        m_usageUp += pollUp;
        m_usageDown += pollDown;

        const std::optional<QDateTime> lastSync = SharedStore::getProxyTrafficLastSyncTime();
        const QDateTime now = m_clock.now();
        // The first poll with no stored sync time stores now and does not report, so the interval
        // starts from here.
        if (!lastSync) {
            SharedStore::setProxyTrafficLastSyncTime(now);
            co_return;
        }
        const int minutes = SharedStore::getSendTrafficTime();
        appPrint(logConnection(), QStringLiteral("vesk Traffic Minute: ") + QString::number(minutes));
        appPrint(logConnection(), QStringLiteral("vesk Traffic: ") + QString::number(pollUp + pollDown));
        // With 5 minutes, a gap of 300000 ms or more reports, but only with positive totals and no
        // report on its way.
        if (now.toMSecsSinceEpoch() - lastSync->toMSecsSinceEpoch() >= qint64(minutes) * 60000
            && m_usageUp + m_usageDown > 0 && !m_reportInFlight)
            report();
    } catch (const std::exception &error) {
        appPrint(logConnection(), QStringLiteral("vesk traffic poll: ") + QString::fromUtf8(error.what()));
    }
}

void TrafficSender::report()
{
    // These amounts are snapshotted because success subtracts only what was sent.
    const double sentUp = m_usageUp;
    const double sentDown = m_usageDown;
    const std::weak_ptr<int> alive = m_lifetime;
    m_reportInFlight = true;
    // On failure the totals and sync time stay, so the next poll past the interval reports again.
    const OnFailure onFailure = [this, alive](const BaseModel &) {
        if (alive.expired())
            return;
        m_reportInFlight = false;
        appPrint(logConnection(), "vesk Send traffic Error");
    };
    const OnSuccess<JustMessageRp> onSuccess = [this, alive, sentUp, sentDown](const JustMessageRp &) {
        if (alive.expired())
            return;
        m_reportInFlight = false;
        appPrint(logConnection(), QStringLiteral("vesk Send traffic Success:") + QString::number(sentUp + sentDown));
        // Traffic counted while the report was on its way stays for the next one.
        m_usageUp = std::max(0.0, m_usageUp - sentUp);
        m_usageDown = std::max(0.0, m_usageDown - sentDown);
        // The sync time and the remaining totals are stored, so the next interval counts from this
        // success.
        SharedStore::setProxyTrafficLastSyncTime(m_clock.now());
        SharedStore::setUsageTrafficUp(m_usageUp);
        SharedStore::setUsageTrafficDown(m_usageDown);
    };
    // The call is started detached: `report` returns before the answer arrives.
    startDetached(logAccount(), m_reportCall(onFailure, onSuccess, sentUp, sentDown), QStringLiteral("traffic report"));
}

qint64 TrafficSender::extractStatValue(const QString &output, const QString &name)
{
    try {
        // A parse error or any throw below is caught, logged, and gives 0.
        const auto root = nlohmann::ordered_json::parse(output.toStdString());
        if (!root.is_object())
            throw std::runtime_error("the statistics are not a JSON object");
        const auto stats = root.find("stat");
        if (stats == root.end() || stats->is_null())
            return 0;
        if (!stats->is_array())
            throw std::runtime_error("\"stat\" is not a list");
        const std::string wanted = name.toStdString();
        for (const auto &stat : *stats) {
            if (!stat.is_object())
                throw std::runtime_error("a statistics entry is not an object");
            const auto entryName = stat.find("name");
            // Entries with no string name or another name are skipped. The first entry with the
            // wanted name decides the result.
            if (entryName == stat.end() || !entryName->is_string() || entryName->get<std::string>() != wanted)
                continue;
            const auto value = stat.find("value");
            if (value == stat.end() || value->is_null())
                return 0;
            // Both 123 and "123" give 123. A fractional number or text such as "12a" throws, which
            // is logged and gives 0.
            if (value->is_number_integer())
                return value->get<qint64>();
            if (value->is_string()) {
                bool ok = false;
                const qint64 parsed = QString::fromStdString(value->get<std::string>()).toLongLong(&ok);
                if (ok)
                    return parsed;
            }
            throw std::runtime_error("the value of " + wanted + " is not an integer");
        }
        // No entry with the wanted name gives 0.
        return 0;
    } catch (const std::exception &error) {
        appPrint(logConnection(), QStringLiteral("vesk extractStatValue: ") + QString::fromUtf8(error.what()));
    }
    return 0;
}

} // namespace velmorant
