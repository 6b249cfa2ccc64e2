#include "core/plugin_port/v2ray/v2ray_channel.h"

#include "core/plugin_port/sing_box/sing_box_channel.h"
#include "core/plugin_port/sing_box/sing_config_style.h"
#include "core/utils/aes256.h"
#include "core/utils/cmd/cmd_decision.h"
#include "core/utils/cmd/commands_unix.h"
#include "core/utils/cmd/process_records.h"

namespace velmorant::V2rayChannel {

singbox::SingBoxCoreConfig companionFor(bool noProxy)
{
    singbox::SingBoxCoreConfig companion = noProxy ? singbox::SingConfigStyle::buildSingBoxForV2rayDns()
                                                   : singbox::SingConfigStyle::buildSingBoxConfig(true);
    SingBoxChannel::putAdapterInbound(companion, false, false);
    return companion;
}

StartTexts startTexts(const v2ray::V2rayCoreConfig &configuration, bool noProxy)
{
    StartTexts texts;
    texts.companion = companionFor(noProxy).runText({});
    texts.xray = configuration.runText();
    return texts;
}

QCoro::Task<void> toggleV2rayVpn(v2ray::V2rayCoreConfig configuration, bool noProxy)
{
    // Both texts first: a failure leaves the ones of the running connection in place.
    const StartTexts texts = startTexts(configuration, noProxy);
    CommandsUnix::records().encryptedSingBoxConfig = Aes256::encrypt(QString::fromStdString(texts.companion));
    CommandsUnix::records().encryptedXrayConfig = Aes256::encrypt(QString::fromStdString(texts.xray));
    co_await CmdDecision::toggleVpnXray();
}

} // namespace velmorant::V2rayChannel
