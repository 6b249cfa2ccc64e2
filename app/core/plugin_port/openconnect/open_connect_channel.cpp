#include "core/plugin_port/openconnect/open_connect_channel.h"

#include "core/utils/app_print.h"

#include <stdexcept>

namespace velmorant::OpenConnectChannel {

QCoro::Task<void> startVPN(VpnService server)
{
    const auto text = [](const std::optional<std::string> &value) {
        return QString::fromStdString(value.value_or(std::string()));
    };
    const QString sni = server.config.sni ? text(server.config.sni) : QStringLiteral("(default SNI)");
    appPrint(QStringLiteral("vesk OpenConnect server %1 sni %2 pfs %3")
                 .arg(text(server.id), sni,
                      server.config.requiredPfs.value_or(false) ? QStringLiteral("true") : QStringLiteral("false")));
    throw std::logic_error("the OpenConnect process control is not available yet");
    co_return;
}

} // namespace velmorant::OpenConnectChannel
