#include "core/plugin_port/openconnect/commands_oc_linux.h"

#include "core/plugin_port/engine_event_channels.h"
#include "core/utils/app_print.h"
#include "core/utils/cmd/commands_unix.h"
#include "core/utils/cmd/process_records.h"

#include <QCoreApplication>
#include <QTimer>

namespace velmorant {

namespace {

QCoro::Task<void> endClient()
{
    const QStringList arguments{QStringLiteral("-S"), QStringLiteral("killall"), QStringLiteral("-TERM"),
                                QStringLiteral("openconnect")};
    if (!co_await CommandsUnix::startNewProcessTerminal(arguments))
        appPrint("vesk OpenConnect kill: killall could not be started");
}

} // namespace

void CommandsOCLinux::kill(bool restoreIpTableFlag)
{
    connectionEventStreamOpenConnect().post(EngineCode::ocDisconnected);
    ocPID() = -1;
    endClient();
    if (restoreIpTableFlag)
        appPrint("vesk OpenConnect kill: the default routes are not rewritten in this build");
    QTimer::singleShot(commandTimings().ocDnsRestoreDelayMs, QCoreApplication::instance(),
                       [] { CommandsUnix::toggleDns(false); });
}

} // namespace velmorant
