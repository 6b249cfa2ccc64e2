#pragma once

#include "core/constant/enums.h"
#include "core/utils/cmd/process_records.h"
#include "core/utils/poll_clock.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace velmorant {

struct Protocols;
struct VpnService;

// What the watchdog checks of a running connection, remembered when it
// started: choosing another group or server meanwhile changes nothing here.
struct WatchedConnection {
    ProtocolType family = ProtocolType::unknown;   // from the group's icon text
    std::optional<ProtocolType> serverType;        // the server's own protocol type
    bool hasPlugin = false;                        // the server's configuration has a plug-in outbound

    static WatchedConnection of(const Protocols &group, const VpnService &server);
};

// What the watchdog reads of the connection controller, and its way to stop
// a connection. Unset functions count as "not connected" and "no connection".
struct WatchdogSource {
    std::function<bool()> isConnected;                           // isVpnConnected
    std::function<std::optional<WatchedConnection>()> connection; // the running connection, none when unknown
    std::function<void()> toggleVpn;                             // the controller's toggle, not awaited
    // The records of every process the running connection started: each is
    // tested too, and one that reads -1 has ended (it was started).
    std::function<std::vector<ProcessRecord>()> started;
};

// The engine watchdog: every 10 seconds, while the controller counts the
// connection as up, it asks ps whether the engines of the running
// connection's family are still there. A vanished engine posts the family's
// stopped code and, except for OpenConnect, stops the connection: at most one
// stop per pass.
class ProcessChecker {
public:
    static constexpr int kPassIntervalMs = 10000;
    static constexpr int kPsTimeoutMs = 10000;

    // `records`: the command layer's (the connection's engines), which outlive
    // the checker.
    ProcessChecker(WatchdogSource source, const ProcessRecords &records, PollClock &clock = PollClock::system());

    // Arms one pass kPassIntervalMs ahead; every pass arms the next.
    void checkProcess();

    // The checks of one family (run by a pass, not awaited by it).
    QCoro::Task<void> _checkXrayAndSing(WatchedConnection connection);
    QCoro::Task<void> _checkOC(WatchedConnection connection);
    QCoro::Task<void> _checkSingProtocols(WatchedConnection connection, bool hasPlugin);

    // Posts the stopped code of the family: 6 on "openconnect_events" for
    // OpenConnect, nothing for WireGuard/WARP and unknown, else 41 on "v2ray_events".
    static void _sendDisconnect(ProtocolType family);

    // Whether the output of "ps -p PID -o pid=" lists that very process: a
    // line whose first column is the id as a whole number.
    static bool listsProcess(const QString &psOutput, int pid);

    // Checks started by passes and not yet ended.
    int checksInFlight() const { return *m_inFlight; }

private:
    enum class Verdict { alive, gone, unknown };
    // `started`: the record was filled for this connection, so -1 means ended.
    static QCoro::Task<Verdict> testRecord(int pid, bool started);
    // Tests the records in order; the first one gone posts the family's code
    // and, when `stopConnection`, toggles; nothing more is tested after it.
    QCoro::Task<void> checkRecords(std::vector<ProcessRecord> records, ProtocolType family, bool stopConnection);
    void pass();

    WatchdogSource m_source;
    const ProcessRecords *m_records;
    PollClock &m_clock;
    std::unique_ptr<PollTimer> m_timer;
    std::shared_ptr<int> m_inFlight = std::make_shared<int>(0);
};

} // namespace velmorant
