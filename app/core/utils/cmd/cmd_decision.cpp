#include "core/utils/cmd/cmd_decision.h"

#include "core/plugin_port/openconnect/commands_oc_linux.h"
#include "core/utils/app_print.h"
#include "core/utils/cmd/blocking_batch.h"
#include "core/utils/cmd/commands_unix.h"
#include "core/utils/cmd/network_leftovers.h"
#include "core/utils/cmd/process_records.h"
#include "core/utils/signal_wait.h"
#include "data/datastores/local/shared_store.h"
#include "core/utils/detached_task.h"

#include <QDeadlineTimer>

#include <algorithm>

#include <vector>

namespace velmorant {

QCoro::Task<void> CmdDecision::toggleSingBox(bool withPlugin)
{
    startDetached(logSystem(), CommandsUnix::toggleSingBox(withPlugin), QStringLiteral("toggleSingBox"));
    co_return;
}

QCoro::Task<void> CmdDecision::toggleVpnXray()
{
    startDetached(logSystem(), CommandsUnix::toggleXray(), QStringLiteral("toggleXray"));
    co_return;
}

QCoro::Task<void> CmdDecision::toggleMieru()
{
    startDetached(logSystem(), CommandsUnix::toggleMieru(), QStringLiteral("toggleMieru"));
    co_return;
}

QCoro::Task<void> CmdDecision::toggleNaive()
{
    startDetached(logSystem(), CommandsUnix::toggleNaive(), QStringLiteral("toggleNaive"));
    co_return;
}

QCoro::Task<void> CmdDecision::killXray()
{
    co_await CommandsUnix::killing(QStringLiteral("xray"));
}

QCoro::Task<void> CmdDecision::killMieru()
{
    co_await CommandsUnix::killing(QStringLiteral("mieru"));
}

QCoro::Task<void> CmdDecision::killNaive()
{
    co_await CommandsUnix::killing(QStringLiteral("naive"));
}

QCoro::Task<void> CmdDecision::killTunnel()
{
    CommandsUnix::toggleDns(false);
    co_await CommandsUnix::killing(QStringLiteral("sing-box"));
    co_await CommandsUnix::killing(QStringLiteral("mieru"));
}

QCoro::Task<void> CmdDecision::endEveryEngine(bool clearsProxy)
{
    // Side by side: each waits for its own killall, and the exit's bound is for all of them.
    std::vector<QCoro::Task<void>> ending;
    for (const char *name : {"xray", "mieru", "naive", "sing-box"})
        ending.push_back(CommandsUnix::killing(QString::fromLatin1(name), clearsProxy));
    for (QCoro::Task<void> &task : ending)
        co_await std::move(task);
}

namespace {

// Counts a start-up repair as running for its whole life, from before its
// first step: a connection asked for meanwhile waits until the last one ends.
class RepairRun {
public:
    explicit RepairRun(ProcessRecords &records) : m_records(&records) { ++records.repairsRunning; }
    ~RepairRun()
    {
        if (--m_records->repairsRunning == 0)
            Q_EMIT m_records->notifier.repairEnded();
    }
    RepairRun(const RepairRun &) = delete;
    RepairRun &operator=(const RepairRun &) = delete;

private:
    ProcessRecords *m_records;
};

// The repair cannot run for a reason no new password mends: the user hears
// what stays changed (a message and the terminal), when anything does.
QCoro::Task<void> tellWhatStaysChanged()
{
    const NetworkLeftovers left = co_await CommandsUnix::networkLeftovers();
    if (!left.any())
        co_return;
    left.tellTerminal();
    Q_EMIT CommandsUnix::records().notifier.startRefused(left.message());
}

} // namespace

QCoro::Task<void> CmdDecision::killXrayAndSingBoxDesktop()
{
    const RepairRun running(CommandsUnix::records());
    CommandsUnix::records().repairOwed = false;
    // Every step runs under sudo: with a password sudo refuses, each would be
    // one more failed try. The password is asked for again instead, and the
    // repair runs once one is taken.
    const SudoCheck check = co_await CommandsUnix::sudoCheck();
    if (check == SudoCheck::refused) {
        appPrint(logSystem(), "vesk start-up clean-up waits: sudo did not take the administrator password");
        CommandsUnix::records().repairOwed = true;
        co_return;
    }
    if (check != SudoCheck::accepted && check != SudoCheck::notAsked) {
        appPrint(logSystem(), "vesk start-up clean-up skipped: sudo runs nothing for this account");
        co_await tellWhatStaysChanged();
        co_return;
    }
    try {
        co_await CommandsUnix::switchDns(false);
    } catch (const std::exception &error) {
        appPrint(logSystem(), QStringLiteral("killXrayAndSingBoxDesktop: ") + QString::fromUtf8(error.what()));
    }
    co_await endEveryEngine(true);
    // The proxy clear of sing-box's end took its turn in the settings queue:
    // the repair is not over before it ran.
    co_await CommandsUnix::afterNetworkSettings();
    co_await CommandsOCLinux::stop(true);
    // A client a previous run left may put its own resolver back as it ends.
    CommandsOCLinux::restoreDnsSoon();
}

void CmdDecision::repairIfOwed()
{
    if (CommandsUnix::records().repairOwed)
        startDetached(logSystem(), killXrayAndSingBoxDesktop(), QStringLiteral("start-up clean-up"));
}

bool CmdDecision::startupRepairRunning()
{
    return CommandsUnix::records().repairsRunning > 0;
}

QCoro::Task<bool> CmdDecision::afterStartupRepair(std::optional<std::chrono::milliseconds> bound)
{
    ProcessRecords &records = CommandsUnix::records();
    const QDeadlineTimer deadline = bound ? QDeadlineTimer(*bound) : QDeadlineTimer(QDeadlineTimer::Forever);
    while (records.repairsRunning > 0) {
        std::optional<std::chrono::milliseconds> left;
        if (bound)
            left = std::chrono::milliseconds(std::max<qint64>(deadline.remainingTime(), 0));
        const bool emitted = co_await nextEmission(&records.notifier, &CommandNotifier::repairEnded, left);
        if (!emitted)
            break;
    }
    co_return records.repairsRunning == 0;
}

bool CmdDecision::endNow(std::chrono::milliseconds budget)
{
    try {
        BlockingBatch batch{QDeadlineTimer(budget)};
        CommandsUnix::records().run.over = true;
        const QStringList listAll{QStringLiteral("-listallnetworkservices")};
        QProcess *listing = batch.start(QStringLiteral("networksetup"), listAll);
        CommandsUnix::endEnginesNow(batch);
        const QPointer<QProcess> client = CommandsOCLinux::endNow(batch);
        if (!listing || !batch.waitUntil([listing] { return BlockingBatch::ended(listing); })
            || listing->exitCode() != 0) {
            appPrint(logSystem(), "vesk end now: the network services could not be listed");
            batch.waitForAll();
            return false;
        }
        const QStringList services = CommandsUnix::servicesOf(QString::fromLocal8Bit(listing->readAllStandardOutput()));
        if (SharedStore::getInterfaceAdapter() == InterfaceAdapterMode::PROXY)
            for (const QString &service : services)
                for (const QStringList &setting : CommandsUnix::proxyOffSettings(service))
                    CommandsUnix::startUnderSudoNow(batch, QStringList{QStringLiteral("networksetup")} + setting);
        // The client's routing script may put its own resolver back as it ends.
        if (client) {
            const QDeadlineTimer half(batch.remainingMs() / 2);
            batch.waitUntil([client] { return BlockingBatch::ended(client); }, half);
        }
        for (const QString &service : services)
            if (const std::optional<QStringList> setting = CommandsUnix::savedDnsSetting(service))
                CommandsUnix::startUnderSudoNow(batch, QStringList{QStringLiteral("networksetup")} + *setting);
        const bool ended = batch.waitForAll();
        if (!ended)
            appPrint(logSystem(), "vesk end now: not everything ended in time");
        return ended;
    } catch (const std::exception &error) {
        appPrint(logSystem(), QStringLiteral("vesk end now: ") + QString::fromUtf8(error.what()));
        return false;
    }
}

} // namespace velmorant
