#pragma once

#include "data/repository/app_respository.h"
#include "core/utils/poll_clock.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace velmorant {

struct ProcessRecords;

// Measures the traffic of an Xray connection through the engine's statistics
// interface and reports it to the account service. The totals not yet
// reported live in the settings store between connections.
class TrafficSender {
public:
    static constexpr int kPollIntervalMs = 10000;
    static constexpr int kQueryTimeoutMs = 10000;

    // The report call; the repository's when none is given (a test gives one
    // that holds a report on its way).
    using ReportCall =
        std::function<QCoro::Task<void>(OnFailure onFailure, OnSuccess<JustMessageRp> onSuccess, double up, double down)>;

    // `records`: the command layer's, which outlive the sender (a reading
    // belongs to the Xray process recorded there; the counters go to the log
    // through its notifier).
    TrafficSender(AppRepository appRepository, ProcessRecords &records, PollClock &clock = PollClock::system(),
                  ReportCall reportCall = {});

    const AppRepository &repository() const { return m_repository; }
    // Bytes not yet reported.
    double usageUp() const { return m_usageUp; }
    double usageDown() const { return m_usageDown; }

    // Loads the stored totals, polls at once and then every kPollIntervalMs. A
    // running poll is left alone unless reports are asked for (sendTrafficUsage).
    void start();
    // Stores the totals and ends the polling.
    void stop();

    // One poll: reads the engine's counters, adds the traffic since the
    // previous reading and reports the totals once the interval has passed.
    // Never throws.
    QCoro::Task<void> _sendTrafficToServer();

    // The integer value of the named counter in the statistics query's output
    // ({"stat": [{"name": ..., "value": ...}]}; the value a number or decimal
    // text); 0 when it is absent or the output cannot be read.
    static qint64 extractStatValue(const QString &output, const QString &name);

    // Whether a report is on its way (no second one is sent meanwhile).
    bool reportInFlight() const { return m_reportInFlight; }
    // Polls started and not yet ended.
    int pollsInFlight() const { return *m_pollsInFlight; }

private:
    // The engine's running totals at the previous poll, for one engine run.
    struct Reading {
        int run = -1; // the Xray process record at the time
        qint64 up = 0;
        qint64 down = 0;
    };
    void report();

    AppRepository m_repository;
    ReportCall m_reportCall;
    double m_usageUp = 0;
    double m_usageDown = 0;
    std::unique_ptr<PollTimer> m_timer; // the periodic poll, none while idle
    ProcessRecords *m_records;
    PollClock &m_clock;
    std::optional<Reading> m_previous;
    bool m_reportInFlight = false;
    std::shared_ptr<int> m_lifetime = std::make_shared<int>(0); // outlived by nothing a report calls back into
    std::shared_ptr<int> m_pollsInFlight = std::make_shared<int>(0);
};

} // namespace velmorant
