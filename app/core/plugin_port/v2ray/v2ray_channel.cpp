#include "core/plugin_port/v2ray/v2ray_channel.h"

#include "core/plugin_port/sing_box/sing_box_channel.h"
#include "core/plugin_port/sing_box/sing_config_style.h"
#include "core/utils/aes256.h"
#include "core/utils/cmd/cmd_decision.h"
#include "core/utils/cmd/process_records.h"

namespace velmorant::V2rayChannel {

singbox::SingBoxCoreConfig companionFor(bool noProxy)
{
    singbox::SingBoxCoreConfig companion = noProxy ? singbox::SingConfigStyle::buildSingBoxForV2rayDns()
                                                   : singbox::SingConfigStyle::buildSingBoxConfig(true);
    SingBoxChannel::putAdapterInbound(companion, false, false);
    return companion;
}

QCoro::Task<void> toggleV2rayVpn(v2ray::V2rayCoreConfig configuration, bool noProxy)
{
    // Both texts first: a failure leaves the ones of the running connection in place.
    const QString companionText = QString::fromStdString(companionFor(noProxy).toJson({}).dump());
    const QString xrayText = QString::fromStdString(configuration.toJson(true).dump());
    encryptedSingBoxConfig() = Aes256::encrypt(companionText);
    encryptedXrayConfig() = Aes256::encrypt(xrayText);
    co_await CmdDecision::toggleVpnXray();
}

} // namespace velmorant::V2rayChannel
