#include "core/plugin_port/openconnect/commands_oc_linux.h"

#include "core/plugin_port/engine_event_channels.h"
#include "core/utils/app_print.h"
#include "core/utils/cmd/commands_unix.h"
#include "core/utils/cmd/process_records.h"
#include "core/utils/cmd/run_command.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QTimer>

#include <stdexcept>

namespace velmorant {

namespace {

QCoro::Task<void> endClient()
{
    const QStringList arguments{QStringLiteral("-S"), QStringLiteral("killall"), QStringLiteral("-TERM"),
                                QStringLiteral("openconnect")};
    if (!co_await CommandsUnix::startNewProcessTerminal(arguments))
        appPrint("vesk OpenConnect kill: killall could not be started");
}

QCoro::Task<void> routeUnderSudo(QString action, QString gateway)
{
    const QStringList arguments{QStringLiteral("-S"), QStringLiteral("route"), action, QStringLiteral("default"), gateway};
    const QPointer<QProcess> route = co_await CommandsUnix::startNewProcessTerminal(arguments);
    if (!route)
        throw std::runtime_error("route could not be started");
    co_await waitForProcessEnd(route, commandTimings().networkSettingMs);
}

// The delete, then once it has ended the add.
QCoro::Task<void> rewriteRoute(QString gateway)
{
    try {
        co_await routeUnderSudo(QStringLiteral("delete"), gateway);
        co_await routeUnderSudo(QStringLiteral("add"), gateway);
    } catch (const std::exception &error) {
        appPrint(QStringLiteral("restoreIpTable: ") + QString::fromUtf8(error.what()));
    }
}

} // namespace

QStringList CommandsOCLinux::defaultGateways(const QString &routingTable)
{
    static const QRegularExpression address(QStringLiteral("([0-9]{1,3}\\.){3}[0-9]{1,3}"));
    QStringList gateways;
    for (const QString &line : routingTable.split(QLatin1Char('\n'))) {
        if (!line.startsWith(QLatin1String("default")))
            continue;
        for (auto found = address.globalMatch(line); found.hasNext();)
            gateways << found.next().captured(0);
    }
    return gateways;
}

QCoro::Task<void> CommandsOCLinux::restoreIpTable()
{
    try {
        // netstat runs alone from the tool folder and its table is read here:
        // no shell pipeline, so no tool of it is looked up on PATH.
        const QStringList arguments{QStringLiteral("-nr")};
        const CommandResult table = co_await runCommand(QStringLiteral("netstat"), arguments, commandTimings().networkSettingMs);
        for (const QString &gateway : defaultGateways(table.standardOutput))
            rewriteRoute(gateway);
    } catch (const std::exception &error) {
        appPrint(QStringLiteral("restoreIpTable: ") + QString::fromUtf8(error.what()));
    }
}

void CommandsOCLinux::kill(bool restoreIpTableFlag)
{
    connectionEventStreamOpenConnect().post(EngineCode::ocDisconnected);
    ocPID() = -1;
    endClient();
    if (restoreIpTableFlag)
        restoreIpTable();
    QTimer::singleShot(commandTimings().ocDnsRestoreDelayMs, QCoreApplication::instance(),
                       [] { CommandsUnix::toggleDns(false); });
}

} // namespace velmorant
