/*
 * Starts or stops the OpenConnect client on the controller's request. The server address is
 * checked here only when no client is recorded, since a recorded client means the toggle stops it.
 * The toggle is then left to run on its own, so this task completes before any connection or stop
 * has happened.
 */
#include "core/plugin_port/openconnect/open_connect_channel.h"

#include "core/plugin_port/openconnect/commands_oc_linux.h"
#include "core/utils/app_print.h"
#include "core/utils/cmd/commands_unix.h"
#include "core/utils/cmd/process_records.h"
#include "core/utils/detached_task.h"

#include <stdexcept>

namespace velmorant::OpenConnectChannel {

QCoro::Task<void> startVPN(VpnService server)
{
    const auto text = [](const std::optional<std::string> &value) {
        return QString::fromStdString(value.value_or(std::string()));
    };
    // This placeholder is only for the log; toggleOpenConnect sends defaultSni() to the client.
    const QString sni = server.config.sni ? text(server.config.sni) : QStringLiteral("(default SNI)");
    appPrint(logConnection(),
             QStringLiteral("vesk OpenConnect server %1 sni %2 pfs %3")
                 .arg(text(server.id), sni,
                      server.config.requiredPfs.value_or(false) ? QStringLiteral("true") : QStringLiteral("false")));
    // Refused here, where the controller hears it; a stop needs no address.
    if (CommandsUnix::records().ocPID == -1 && !CommandsOCLinux::isServerAddress(text(server.address)))
        throw std::invalid_argument("the OpenConnect server's address is not a host name or IP address");
    // This is not awaited because toggleOpenConnect completes only once the client has ended.
    startDetached(logConnection(), CommandsOCLinux::toggleOpenConnect(std::move(server)),
                  QStringLiteral("OpenConnect toggle"));
    co_return;
}

} // namespace velmorant::OpenConnectChannel
