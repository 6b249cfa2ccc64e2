/*
 * Watchdog that checks, on a one-shot timer re-armed each pass, whether the engine processes
 * behind the current connection still run. Each pass asks the WatchdogSource for the connection
 * and picks PID records by protocol family, adding every record the connection started. It runs
 * `ps -p` on each PID. When a started process is gone and the connection still stands, it posts a
 * stopped or disconnected state and, except for OpenConnect, toggles the VPN. Checks start
 * detached and may overlap the next pass; `m_inFlight` counts them.
 */
#include "logic/process_checker.h"

#include "core/plugin_port/engine_event_channels.h"
#include "core/plugin_port/openconnect/commands_oc_linux.h"
#include "core/utils/app_print.h"
#include "core/utils/cmd/process_records.h"
#include "core/utils/cmd/run_command.h"
#include "core/utils/detached_task.h"
#include "core/utils/extensions.h"
#include "data/datastores/local/singletons.h"
#include "data/models/rp/login_rp/server_records.h"

#include <algorithm>
#include <exception>

namespace velmorant {

WatchedConnection WatchedConnection::of(const Protocols &group, const VpnService &server)
{
    WatchedConnection connection;
    // The family comes from the group's icon. `hasPlugin` is set when the server carries a sing
    // plugin config.
    connection.family = StringExtNullable::selectedProtocolType(
        group.icon ? std::optional<QString>(QString::fromStdString(*group.icon)) : std::nullopt);
    connection.serverType = server.protocolType;
    connection.hasPlugin = server.config.singPluginConfig != nullptr;
    return connection;
}

ProcessChecker::ProcessChecker(WatchdogSource source, const ProcessRecords &records, PollClock &clock)
    : m_source(std::move(source)), m_records(&records), m_clock(clock)
{
}

void ProcessChecker::checkProcess()
{
    // Assigning drops any earlier timer, so one pass is pending at a time.
    m_timer = m_clock.startTimer(kPassIntervalMs, false, [this] { pass(); });
}

void ProcessChecker::pass()
{
    // Both callbacks must be set. Without a connection the pass checks nothing but still re-arms.
    const bool connected = m_source.isConnected && m_source.isConnected();
    const std::optional<WatchedConnection> connection =
        connected && m_source.connection ? m_source.connection() : std::nullopt;
    if (connection) {
        switch (connection->family) {
        case ProtocolType::v2ray_protocol:
            startDetached(logConnection(), _checkXrayAndSing(*connection), QStringLiteral("watchdog pass"));
            break;
        case ProtocolType::openconnect_protocol:
            startDetached(logConnection(), _checkOC(*connection), QStringLiteral("watchdog pass"));
            break;
        case ProtocolType::singbox_protocol:
        case ProtocolType::mieru_protocol:
        case ProtocolType::naive_protocol:
            startDetached(logConnection(), _checkSingProtocols(*connection, connection->hasPlugin),
                          QStringLiteral("watchdog pass"));
            break;
        default:
            break;
        }
    }
    // Re-armed right after the checks are dispatched, not after they end.
    checkProcess();
}

QCoro::Task<void> ProcessChecker::_checkXrayAndSing(WatchedConnection connection)
{
    // A v2ray connection checks both the xray and the sing PID.
    return checkRecords({&ProcessRecords::xrayPID, &ProcessRecords::singPID}, connection.family, true);
}

QCoro::Task<void> ProcessChecker::_checkOC(WatchedConnection connection)
{
    // Not awaited: the routes are rewritten on every pass.
    startDetached(logConnection(), CommandsOCLinux::restoreIpTable(), QStringLiteral("restoreIpTable"));
    return checkRecords({&ProcessRecords::ocPID}, connection.family, false);
}

QCoro::Task<void> ProcessChecker::_checkSingProtocols(WatchedConnection connection, bool hasPlugin)
{
    std::vector<ProcessRecord> records;
    // The plugin record is mieru for mieru servers and naive for any other.
    if (hasPlugin)
        records.push_back(connection.serverType == ProtocolType::mieru_protocol ? &ProcessRecords::mieruPID
                                                                                : &ProcessRecords::naivePID);
    // The sing PID is left out on Windows older than 10.
    if (!isWindowsOlderThan10())
        records.push_back(&ProcessRecords::singPID);
    return checkRecords(std::move(records), connection.family, true);
}

QCoro::Task<void> ProcessChecker::checkRecords(std::vector<ProcessRecord> records, ProtocolType family,
                                               bool stopConnection)
{
    // Counted through a shared count: the checker may go while a check waits.
    const std::shared_ptr<int> inFlight = m_inFlight;
    ++*inFlight;
    // Copied before the first await. The PIDs are still read through `engines` at each step, so a
    // record that ended during an earlier `ps` reads -1.
    const WatchdogSource source = m_source;
    const ProcessRecords *const engines = m_records;
    // Every process the connection started, also one its family would not name.
    const std::vector<ProcessRecord> started = source.started ? source.started() : std::vector<ProcessRecord>{};
    // Records {oc} with started {oc, sing} become {oc, sing}, the family's records first.
    for (ProcessRecord record : started)
        if (std::find(records.begin(), records.end(), record) == records.end())
            records.push_back(record);
    for (ProcessRecord record : records) {
        const bool wasStarted = std::find(started.begin(), started.end(), record) != started.end();
        const Verdict verdict = co_await testRecord(engines->*record, wasStarted);
        // A `ps` that did not answer ends the pass with no action.
        if (verdict == Verdict::unknown)
            break;
        if (verdict == Verdict::gone) {
            // Stopped while ps ran (by the user, or on the engine's own end):
            // a toggle now would start a connection.
            if (!source.isConnected || !source.isConnected() || !source.connection || !source.connection())
                break;
            _sendDisconnect(family);
            if (stopConnection && source.toggleVpn)
                source.toggleVpn();
            break; // one stop per pass: the stop clears the other records
        }
    }
    --*inFlight;
}

QCoro::Task<ProcessChecker::Verdict> ProcessChecker::testRecord(int pid, bool started)
{
    // Example: -1 for a record the connection started reads as gone, and -1 for one it never
    // started reads as alive.
    if (pid == -1) // not started for this connection, or ended since
        co_return started ? Verdict::gone : Verdict::alive;
    const QString pidText = QString::number(pid);
    try {
        const QStringList arguments{QStringLiteral("-p"), pidText, QStringLiteral("-o"), QStringLiteral("pid=")};
        // `pid=` prints the PID with no header line, and the call is cut off after `kPsTimeoutMs`.
        const CommandResult result = co_await runCommand(QStringLiteral("ps"), arguments, kPsTimeoutMs);
        co_return listsProcess(result.standardOutput, pid) ? Verdict::alive : Verdict::gone;
    } catch (const std::exception &error) {
        appPrint(logConnection(), QStringLiteral("watchdog: ps did not answer: ") + QString::fromUtf8(error.what()));
    }
    co_return Verdict::unknown;
}

bool ProcessChecker::listsProcess(const QString &psOutput, int pid)
{
    const QString pidText = QString::number(pid);
    // Output "  4211\n" splits into the column "4211", which matches PID 4211. An empty output
    // matches nothing.
    for (const QString &line : psOutput.split(QLatin1Char('\n'))) {
        const QStringList columns = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (!columns.isEmpty() && columns.first().trimmed() == pidText)
            return true;
    }
    return false;
}

void ProcessChecker::_sendDisconnect(ProtocolType family)
{
    // OpenConnect posts disconnected, ww and unknown post nothing, and every other family posts
    // the v2ray stopped state.
    switch (family) {
    case ProtocolType::openconnect_protocol:
        postState(OpenConnectState::disconnected);
        break;
    case ProtocolType::ww_protocol:
    case ProtocolType::unknown:
        break;
    default:
        postState(V2rayState::stopped);
        break;
    }
}

} // namespace velmorant
