#include "core/plugin_port/v2ray/v2ray_channel.h"

#include "core/plugin_port/sing_box/sing_box_channel.h"
#include "core/plugin_port/sing_box/sing_config_style.h"
#include "core/plugin_port/v2ray/v2_config_injector.h"
#include "core/utils/aes256.h"
#include "core/utils/cmd/cmd_decision.h"
#include "core/utils/cmd/commands_unix.h"
#include "core/utils/cmd/process_records.h"
#include "data/models/rp/login_rp/config_extensions.h"
#include "data/datastores/local/shared_store.h"
#include "data/models/rp/login_rp/server_records.h"

#include <stdexcept>

namespace velmorant::V2rayChannel {

singbox::SingBoxCoreConfig companionFor(bool noProxy)
{
    singbox::SingBoxCoreConfig companion = noProxy ? singbox::SingConfigStyle::buildSingBoxForV2rayDns()
                                                   : singbox::SingConfigStyle::buildSingBoxConfig(true);
    SingBoxChannel::putAdapterInbound(companion, false, false);
    return companion;
}

StartTexts startTexts(VpnService &server, const std::optional<GlobalV2rayServiceConfig> &globals)
{
    if (!server.config.v2rayCoreConfig)
        throw std::logic_error("the server has no Xray configuration");
    const DomainRuleSnapshot rules; // both texts take the same rules, read once
    std::optional<json::Json> document;
    if (const auto &text = server.config.v2rayCoreConfig->customOutbounds)
        document = V2ConfigInjector::xrayDocument(*text);
    const bool noProxy = !(document && ConfigExts::hasProxyOutbound(*document));
    const ServerFlags flags{server.isReadyToApply, server.needToSendTrafficUsage};
    XrayStart start = V2ConfigInjector::applyStyles(server.config, flags, globals, std::move(document));
    // The companion holds nothing of the service's, but is handed on as any start text.
    StartTexts texts{EngineConfigFilter::singBoxStart(companionFor(noProxy).toJson()), std::move(start).text()};
    // The companion runs in tunnel mode only; in proxy mode the system proxy names Xray's port.
    if (SharedStore::getInterfaceAdapter() == InterfaceAdapterMode::PROXY)
        EngineConfigFilter::requireOwnListeners({&texts.xray}, CommandsUnix::kPluginProxyPort);
    else
        EngineConfigFilter::requireOwnListeners({&texts.companion, &texts.xray}, std::nullopt);
    return texts;
}

QCoro::Task<void> toggleV2rayVpn(VpnService server)
{
    // Both texts first: a failure leaves the ones of the running connection in place.
    const StartTexts texts = startTexts(server, dashboardV2rayServiceConfig());
    ProcessRecords &records = CommandsUnix::records();
    records.encryptedSingBoxConfig = Aes256::encrypt(QString::fromStdString(texts.companion.text()));
    records.singBoxPorts = texts.companion.ports();
    records.encryptedXrayConfig = Aes256::encrypt(QString::fromStdString(texts.xray.text()));
    records.xrayPorts = texts.xray.ports();
    co_await CmdDecision::toggleVpnXray();
}

} // namespace velmorant::V2rayChannel
