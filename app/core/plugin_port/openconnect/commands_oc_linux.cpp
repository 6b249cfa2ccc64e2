#include "core/plugin_port/openconnect/commands_oc_linux.h"

#include "core/plugin_port/engine_event_channels.h"
#include "core/utils/app_print.h"
#include "core/utils/application_end.h"
#include "core/utils/cmd/blocking_batch.h"
#include "core/utils/cmd/commands_unix.h"
#include "core/utils/cmd/engine_trust.h"
#include "core/utils/cmd/process_records.h"
#include "core/utils/cmd/run_command.h"
#include "core/utils/cmd/sudo_run.h"
#include "core/utils/detached_task.h"
#include "core/utils/extensions.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QRegularExpression>

#include <arpa/inet.h>

#include <climits>
#include <list>
#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

namespace velmorant {

QPointer<QProcess> CommandsOCLinux::process;
CommandsOCLinux::ClientEnd CommandsOCLinux::lastClientEnd = CommandsOCLinux::ClientEnd::none;

namespace {

QString text(const std::optional<std::string> &value)
{
    return value ? QString::fromStdString(*value) : QStringLiteral("NULL");
}

// A line end inside would answer a later prompt too.
QString singleLine(const std::optional<std::string> &value)
{
    QString line = QString::fromStdString(value.value_or(std::string()));
    line.remove(QLatin1Char('\r'));
    line.remove(QLatin1Char('\n'));
    return line;
}

// One started client. Its prompts are answered once each: the server asking
// again means it refused the log-in.
struct ClientSession {
    QPointer<QProcess> process;
    int pid = -1;
    QString username;
    QString password;
    bool usernameGiven = false;
    bool passwordGiven = false;
    bool hostUnresolved = false; // the client said its server's name did not resolve

    // A stopped client may still print while it ends: it decides nothing then.
    bool isCurrent() const { return pid != -1 && CommandsUnix::records().ocPID == pid; }
};

void answer(ClientSession &session, const QString &line)
{
    if (session.process)
        session.process->write((line + QLatin1Char('\n')).toUtf8());
}

void answerOnce(ClientSession &session, bool &given, const QString &line)
{
    if (!given) {
        given = true;
        answer(session, line);
        return;
    }
    appPrint(logConnection(), "vesk OpenConnect: the server asked for the log-in again; stopping the client");
    CommandsOCLinux::kill();
}

void handlingLogs(ClientSession &session, const QByteArray &chunk)
{
    const QString output = QString::fromLatin1(chunk);
    Q_EMIT CommandsUnix::records().notifier.engineOutput(output);
    appPrint(logConnection(), QStringLiteral("OPENCONNECT: ") + output);
    if (!session.isCurrent())
        return;
    if (output.contains(QLatin1String("getaddrinfo failed")))
        session.hostUnresolved = true;
    // The administrator password goes to sudo's own prompt alone: no output
    // of the client or its server is ever answered with it.
    if (output.contains(QLatin1String("Enter 'yes' to accept")))
        answer(session, QStringLiteral("no"));
    else if (output.contains(QLatin1String("Password:")))
        answerOnce(session, session.passwordGiven, session.password);
    else if (output.contains(QLatin1String("Username:")))
        answerOnce(session, session.usernameGiven, session.username);
    else if (output.contains(QLatin1String("Configured as")))
        postState(OpenConnectState::connected);
}

void clientEnded(const ClientSession &session)
{
    if (!session.isCurrent())
        return; // stopped before, or a newer client runs
    CommandsUnix::records().ocPID = -1;
    appPrint(logConnection(), "vesk OpenConnect client ended");
    CommandsOCLinux::lastClientEnd =
        session.hostUnresolved ? CommandsOCLinux::ClientEnd::hostUnresolved : CommandsOCLinux::ClientEnd::ended;
    if (QCoreApplication::closingDown())
        return; // stopped with the application: no new work then
    CommandsUnix::records().run.over = true;
    CommandsUnix::records().run.started.clear();
    postState(OpenConnectState::disconnected);
    // Its routing script has run by now: the user's DNS comes back at once.
    startDetached(logConnection(), CommandsUnix::restoreNetwork(false), QStringLiteral("OpenConnect end"));
}

void printConnection(const VpnService &server)
{
    const QString sni = server.config.sni ? QString::fromStdString(*server.config.sni)
                                          : QStringLiteral("default ") + CommandsOCLinux::defaultSni();
    appPrint(logConnection(),
             QStringLiteral("\nADDRESS: ") + text(server.address) + QStringLiteral("\nUSERNAME: ")
                 + text(server.username) + QStringLiteral("\nSNI: ") + sni + QStringLiteral("\nServerCert: ")
                 + text(server.config.serverCertKey) + QStringLiteral("\nPFS: ")
                 + (server.config.requiredPfs.value_or(false) ? QStringLiteral("true") : QStringLiteral("false")));
}

// Ends the client by name; with `wait`, until killall is back and the client
// recorded before (the sudo process that ran it) has ended, each bounded.
// TERM, so that the client runs its routing script's disconnect as it ends.
QStringList endClientArguments()
{
    return {QStringLiteral("-S"), QStringLiteral("killall"), QStringLiteral("-TERM"), QStringLiteral("openconnect")};
}

QCoro::Task<void> endClient(QPointer<QProcess> client, bool wait)
{
    const QStringList arguments = endClientArguments();
    const QPointer<QProcess> killall = co_await CommandsUnix::startNewProcessTerminal(arguments);
    if (!killall) {
        appPrint(logConnection(), "vesk OpenConnect kill: killall could not be started");
        co_return;
    }
    if (!wait)
        co_return;
    co_await waitForProcessEnd(killall, CommandsUnix::records().timings.killallMs);
    co_await waitForProcessEnd(client, CommandsUnix::records().timings.killallMs);
}

QCoro::Task<void> routeUnderSudo(QString action, QString gateway)
{
    const QStringList arguments{QStringLiteral("-S"), QStringLiteral("route"), action, QStringLiteral("default"),
                                gateway};
    const QPointer<QProcess> route = co_await CommandsUnix::startNewProcessTerminal(arguments);
    if (!route)
        throw std::runtime_error("route could not be started");
    co_await waitForProcessEnd(route, CommandsUnix::records().timings.networkSettingMs);
}

// The delete, then once it has ended the add.
QCoro::Task<void> rewriteRoute(QString gateway)
{
    co_await routeUnderSudo(QStringLiteral("delete"), gateway);
    co_await routeUnderSudo(QStringLiteral("add"), gateway);
}

QCoro::Task<void> reportedRewrite(QString gateway)
{
    try {
        co_await rewriteRoute(gateway);
    } catch (const std::exception &error) {
        appPrint(logConnection(), QStringLiteral("restoreIpTable %1: %2").arg(gateway, QString::fromUtf8(error.what())));
    }
}

bool isIPv4(const QString &candidate)
{
    const QByteArray bytes = candidate.toLatin1();
    in_addr address{};
    // inet_pton takes the dotted quad alone: no shorter forms, no trailing text.
    // It reads up to the first NUL, so text after one would pass unchecked.
    return !bytes.contains('\0') && inet_pton(AF_INET, bytes.constData(), &address) == 1;
}

// The DNS restores that `kill` has scheduled, until each has run; those still
// pending when the application goes are dropped with it, not after it.
std::list<std::unique_ptr<PollTimer>> &pendingRestores()
{
    static auto *const timers = [] {
        releaseWithApplication([] { pendingRestores().clear(); });
        return new std::list<std::unique_ptr<PollTimer>>;
    }();
    return *timers;
}

// The client's routing script may still put its own resolver back as it
// ends: the saved DNS follows a little later, unless a newer connection has
// set the DNS by then.
void restoreDnsLater()
{
    auto &timers = pendingRestores();
    const auto slot = timers.emplace(timers.end());
    const quint64 generation = CommandsUnix::records().run.generation;
    *slot = CommandsUnix::records().timings.clock->startTimer(
        CommandsUnix::records().timings.ocDnsRestoreDelayMs, false, [slot, generation] {
            if (CommandsUnix::records().run.generation == generation)
                CommandsUnix::toggleDns(false);
            else
                appPrint(logConnection(), "vesk a newer connection set the DNS: the late restore is dropped");
            pendingRestores().erase(slot);
        });
}

// The first steps of every stop: the code, the record, the client by name.
QPointer<QProcess> beginStop()
{
    postState(OpenConnectState::disconnected);
    CommandsUnix::records().ocPID = -1;
    CommandsUnix::records().run.over = true;
    return std::exchange(CommandsOCLinux::process, nullptr);
}

} // namespace

void CommandsOCLinux::dropPendingDnsRestores()
{
    pendingRestores().clear();
}

QString &CommandsOCLinux::defaultSni()
{
    // The name servers read from the service have always been given.
    static QString host = QStringLiteral("www.microsoft.com");
    return host;
}

bool CommandsOCLinux::isServerAddress(const QString &address)
{
    return !address.startsWith(QLatin1Char('-')) && address == address.trimmed()
           && StringExtNullable::isValidHostNameOrIP(address);
}

QCoro::Task<void> CommandsOCLinux::toggleOpenConnect(VpnService server)
{
    printConnection(server);
    postState(OpenConnectState::connecting);
    if (CommandsUnix::records().ocPID != -1) {
        kill();
        co_return;
    }
    const QString address = QString::fromStdString(server.address.value_or(std::string()));
    if (!isServerAddress(address)) {
        appPrint(logConnection(),
                 "vesk OpenConnect: the server address is not a host name or IP address; nothing started");
        throw std::invalid_argument("OpenConnect server address refused");
    }
    CommandsUnix::beginConnection();
    // The launcher and the routing script both run as root: nothing starts
    // and nothing changes on the system unless both pass their check.
    const EngineVerdict launcher = co_await checkInstalledEngine(QStringLiteral("run"));
    bool ready = launcher.trust == EngineTrust::trusted;
    EngineVerdict script;
    if (ready) {
        script = co_await checkInstalledEngine(QStringLiteral("vpnc-script"));
        ready = script.trust == EngineTrust::trusted;
    }
    if (ready)
        ready = co_await CommandsUnix::sudoReady();
    if (!ready) {
        CommandsUnix::records().run.over = true;
        postState(OpenConnectState::disconnected);
        co_return;
    }
    CommandsUnix::toggleDns(true);
    lastClientEnd = ClientEnd::none;

    auto session = std::make_shared<ClientSession>();
    session->username = singleLine(server.username);
    session->password = singleLine(server.password);
    const QString dir = QFileInfo(launcher.path).path();
    const QString sni = server.config.sni ? QString::fromStdString(*server.config.sni) : defaultSni();
    const QStringList arguments{QStringLiteral("-S"),
                                launcher.path,
                                address,
                                QStringLiteral("--user=") + session->username,
                                QStringLiteral("--sni=") + sni,
                                QStringLiteral("--servercert=") + singleLine(server.config.serverCertKey),
                                QStringLiteral("--script=") + script.path};
    const QPointer<QProcess> started = co_await CommandsUnix::startInteractiveUnderSudo(arguments, dir);
    if (!started)
        throw std::runtime_error("the OpenConnect client could not be started");
    session->process = started;
    session->pid = static_cast<int>(started->processId());
    CommandsUnix::records().ocPID = session->pid;
    CommandsUnix::records().run.started.push_back(&ProcessRecords::ocPID);
    process = started;
    QObject::connect(started, &QProcess::readyReadStandardOutput, started,
                     [started, session] { handlingLogs(*session, started->readAllStandardOutput()); });
    onErrorOutput(started, started, [session](const QByteArray &block) { handlingLogs(*session, block); });
    QObject::connect(started, &QProcess::finished, started, [session] { clientEnded(*session); });
    co_await waitForProcessEnd(started, INT_MAX);
}

QStringList CommandsOCLinux::defaultGateways(const QString &routingTable)
{
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    QStringList gateways;
    for (const QString &line : routingTable.split(QLatin1Char('\n'))) {
        const QStringList columns = line.split(blanks, Qt::SkipEmptyParts);
        if (columns.size() >= 2 && columns[0] == QLatin1String("default") && isIPv4(columns[1]))
            gateways << columns[1];
    }
    return gateways;
}

QCoro::Task<void> CommandsOCLinux::restoreIpTable()
{
    try {
        // netstat runs alone from the tool folder and its table is read here:
        // no shell, so nothing of the table can become a command.
        const QStringList arguments{QStringLiteral("-nr")};
        const CommandResult table =
            co_await runCommand(QStringLiteral("netstat"), arguments, CommandsUnix::records().timings.networkSettingMs);
        // Side by side, each reporting its own failure; done when all are.
        std::vector<QCoro::Task<void>> rewrites;
        for (const QString &gateway : defaultGateways(table.standardOutput))
            rewrites.push_back(reportedRewrite(gateway));
        for (QCoro::Task<void> &rewrite : rewrites)
            co_await std::move(rewrite);
    } catch (const std::exception &error) {
        appPrint(logConnection(), QStringLiteral("restoreIpTable: ") + QString::fromUtf8(error.what()));
    }
}

void CommandsOCLinux::kill(bool restoreIpTableFlag)
{
    const QPointer<QProcess> client = beginStop();
    startDetached(logConnection(), endClient(client, false), QStringLiteral("OpenConnect kill"));
    if (restoreIpTableFlag)
        startDetached(logConnection(), restoreIpTable(), QStringLiteral("restoreIpTable"));
    restoreDnsLater();
}

QCoro::Task<void> CommandsOCLinux::stop(bool restoreIpTableFlag)
{
    const QPointer<QProcess> client = beginStop();
    co_await endClient(client, true);
    if (restoreIpTableFlag)
        co_await restoreIpTable();
}

QPointer<QProcess> CommandsOCLinux::endNow(BlockingBatch &batch)
{
    if (CommandsUnix::records().ocPID == -1)
        return {};
    // No code is posted: nothing of the program runs after this end.
    CommandsUnix::records().ocPID = -1;
    CommandsUnix::records().run.over = true;
    const QPointer<QProcess> client = std::exchange(process, nullptr);
    batch.watch(client);
    CommandsUnix::startUnderSudoNow(batch, endClientArguments());
    return client;
}

void CommandsOCLinux::restoreDnsSoon()
{
    restoreDnsLater();
}

} // namespace velmorant
