// Why a connection ended that nobody stopped, told to the user.
#include "logic/main_controller.h"

#include "core/localization/localization.h"
#include "core/plugin_port/engine_event_channels.h"
#include "core/plugin_port/openconnect/commands_oc_linux.h"
#include "core/plugin_port/start_size.h"
#include "core/utils/app_print.h"

namespace velmorant {

void MainController::announceFailure(const char *key)
{
    if (!std::exchange(m_failureNotice, false))
        return;
    appPrint(logConnection(), QStringLiteral("vesk the connection ended without a stop: ") + QLatin1String(key));
    Q_EMIT toast(Toast::error, Localization::tr(QLatin1String(key)), connectionEndTopic());
}

bool MainController::refusedAsTooLarge(const VpnService &server)
{
    const Data *data = m_loginRp && m_loginRp->data ? &*m_loginRp->data : nullptr;
    const StartSize::Weight weight =
        StartSize::weightOf(server, data && data->globalV2rayServiceConfig ? &*data->globalV2rayServiceConfig : nullptr,
                            data && data->globalSingboxServiceConfig ? &*data->globalSingboxServiceConfig : nullptr);
    if (StartSize::withinBound(weight))
        return false;
    appPrint(logConnection(), QStringLiteral("vesk start of server %1 refused: its configuration holds more than "
                                             "%2 values or %3 bytes")
                                  .arg(QString::fromStdString(server.id.value_or(server.name.value_or("?"))))
                                  .arg(StartSize::kBound.values)
                                  .arg(StartSize::kBound.bytes));
    m_failureNotice = false; // told here, in its own words
    Q_EMIT withdrawToasts(connectionEndTopic());
    Q_EMIT toast(Toast::error, Localization::tr(QStringLiteral("serverConfigurationTooLarge")), connectionEndTopic());
    // While a stop runs, its own code ends it: a failure code now would be taken for it.
    if (m_stopInFlight)
        return true;
    changeVpnStatusOutSideEvents(ReqStatus::LOADING, std::nullopt, V2rayState::connecting);
    m_isTimerRunning = false;
    updateListeners();
    postState(V2rayState::startFailed); // as a start that failed before any engine ran
    return true;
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
