// Why a connection ended that nobody stopped, told to the user.
#include "logic/main_controller.h"

#include "core/localization/localization.h"
#include "core/plugin_port/engine_event_channels.h"
#include "core/plugin_port/openconnect/commands_oc_linux.h"
#include "core/utils/app_print.h"

namespace velmorant {

void MainController::announceFailure(const char *key)
{
    if (!std::exchange(m_failureNotice, false))
        return;
    appPrint(logConnection(), QStringLiteral("vesk the connection ended without a stop: ") + QLatin1String(key));
    Q_EMIT toast(Toast::error, Localization::tr(QLatin1String(key)), connectionEndTopic());
}

void MainController::noticeV2rayEnd(V2rayState state)
{
    // A start that failed before any engine ran reports 32 whatever the family;
    // the OpenConnect client's own end comes on its channel.
    const bool failed = state == V2rayState::startFailed;
    if (!failed && (state != V2rayState::stopped || m_activeProtocolType == ProtocolType::openconnect_protocol))
        return;
    announceFailure(failed || m_vpnStatus != ReqStatus::SUCCESS ? "connectionNotStarted" : "connectionEnded");
}

void MainController::noticeOpenConnectEnd()
{
    const CommandsOCLinux::ClientEnd end =
        std::exchange(CommandsOCLinux::lastClientEnd, CommandsOCLinux::ClientEnd::none);
    announceFailure(end == CommandsOCLinux::ClientEnd::hostUnresolved ? "serverNameNotFound" : "vpnClientEnded");
}

void MainController::noticeEngineGone()
{
    announceFailure("connectionEnded");
}

} // namespace velmorant
