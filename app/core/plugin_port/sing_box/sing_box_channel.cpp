/*
 * Turns a server's sing-box configuration into the texts the engines start with, and hands them to
 * the command layer. startTexts takes one of two paths. A whole configuration goes through
 * wholeStartText, which works on the parsed document; anything else is completed by the injector
 * in remoteStartText and then prepared on the record by startText. On either path a cloned plug-in
 * is wired in front of the server, addPluginText adds the plug-in's own text, and
 * requireOwnListeners checks the listeners. toggleEngines stores the encrypted text and ports in
 * the shared process records, toggles sing-box, then starts or kills the plug-in.
 */
#include "core/plugin_port/sing_box/sing_box_channel.h"

#include "core/plugin_port/dns_presets.h"
#include "core/json/parse.h"
#include "core/plugin_port/engine_config_filter.h"
#include "core/plugin_port/sing_box/inbound/direct_inbound.h"
#include "core/plugin_port/sing_box/plugin/mieru_config.h"
#include "core/plugin_port/sing_box/sing_config_style.h"
#include "core/plugin_port/v2ray/v2_config_injector.h"
#include "core/utils/aes256.h"
#include "core/utils/app_print.h"
#include "core/utils/cmd/cmd_decision.h"
#include "core/utils/cmd/commands_unix.h"
#include "core/utils/cmd/process_records.h"
#include "core/utils/desktop_utils.h"
#include "data/datastores/local/shared_store.h"
#include "data/models/rp/login_rp/server_records.h"

#include <QFileDevice>
#include <QSaveFile>

#include <stdexcept>
#include <typeinfo>

namespace velmorant::SingBoxChannel {

using singbox::SingBoxCoreConfig;
using singbox::SingOutboundType;
using singbox::SingPluginOutbound;

namespace {

constexpr const char *kRemoteDnsTag = "dns-remote";
constexpr const char *kDirectDnsTag = "dns-direct";
constexpr const char *kPluginInboundTag = "c-0-mapping-3";
constexpr const char *kLoopback = "127.0.0.1";

// Only servers tagged dns-remote change. Their address becomes dnsAddressPrefix followed by the
// selected preset. With no dns section or no server list, nothing happens.
void pointRemoteDnsAtPreset(SingBoxCoreConfig &configuration)
{
    if (!configuration.dns || !configuration.dns->servers)
        return;
    const std::string address = std::string(singbox::dnsAddressPrefix) + getSelectedDnsAddress().toStdString();
    for (auto &server : *configuration.dns->servers)
        if (server.tag == kRemoteDnsTag)
            server.address = address;
}

// mieru connects to sing-box's local plug-in port, which forwards to the real server.
void pointMieruAtLocalPort(SingPluginOutbound &plugin)
{
    // Only the first server of the first profile is redirected. Its domain is dropped, its IP
    // becomes loopback, and its port bindings are replaced by one TCP binding on kPluginLocalPort.
    // The result is then stored back as the plug-in's configuration.
    if (!plugin.customConfig())
        throw std::invalid_argument("mieru plug-in without its configuration");
    singbox::MieruConfig mieru = singbox::MieruConfig::fromJson(*plugin.customConfig());
    if (!mieru.profiles || mieru.profiles->empty() || !mieru.profiles->front().servers
        || mieru.profiles->front().servers->empty())
        throw std::invalid_argument("mieru configuration without a profile or server");
    singbox::MieruServers &server = mieru.profiles->front().servers->front();
    server.domainName.reset();
    server.ipAddress = kLoopback;
    singbox::MieruPortBindings binding;
    binding.port = kPluginLocalPort;
    binding.protocol = singbox::Json("TCP");
    server.portBindings = std::vector<singbox::MieruPortBindings>{binding};
    plugin.setCustomConfig(mieru.toJson());
}

void wirePlugin(SingBoxCoreConfig &configuration, SingPluginOutbound &plugin)
{
    // Any other plug-in type, or a host or port that is missing, throws before the configuration
    // or the plug-in is touched.
    if (plugin.outboundType != SingOutboundType::mieru && plugin.outboundType != SingOutboundType::naive)
        throw std::invalid_argument("plug-in configuration that is neither mieru nor naive");
    if (!plugin.host || !plugin.port)
        throw std::invalid_argument("plug-in without its server's host and port");
    // Each direct inbound tagged c-0-mapping-3 takes the plug-in's host and port as its override
    // target. Any number of such inbounds, including none, may match.
    if (configuration.inbounds)
        for (auto &inbound : *configuration.inbounds)
            if (auto *direct = dynamic_cast<singbox::DirectInbound *>(inbound.get());
                direct && direct->tag == kPluginInboundTag) {
                direct->overrideAddress = plugin.host;
                direct->overridePort = plugin.port;
            }
    // The server host is appended only to direct-DNS rules that already list at least one domain.
    // Rules with an absent or empty domain list are left as they are.
    if (configuration.dns && configuration.dns->rules)
        for (auto &rule : *configuration.dns->rules)
            if (rule.server == kDirectDnsTag && rule.domain && !rule.domain->empty())
                rule.domain->push_back(*plugin.host);
    const bool mieru = plugin.outboundType == SingOutboundType::mieru;
    if (mieru)
        pointMieruAtLocalPort(plugin);
    // For mieru this reads the configuration just rewritten by pointMieruAtLocalPort. A naive
    // plug-in without its own configuration falls back to its record's JSON. The filtered copy
    // then replaces the stored configuration.
    json::Json own = plugin.customConfig() ? *plugin.customConfig() : plugin.toJson();
    if (mieru)
        EngineConfigFilter::mieru(own);
    else
        EngineConfigFilter::naive(own);
    plugin.setCustomConfig(std::move(own));
}

// Used with erase_if so that the adapter's inbound replaces any tunnel or mixed inbound already in
// the list, rather than joining it.
bool isTunOrMixed(const std::unique_ptr<singbox::SingInbound> &inbound)
{
    return dynamic_cast<const singbox::MixedInbound *>(inbound.get())
           || dynamic_cast<const singbox::TunInbound *>(inbound.get());
}

// Credentials inside: written whole or not at all, readable by this user only.
QCoro::Task<void> writeNaiveConfig(std::string text)
{
    // QSaveFile writes to a temporary file and commit() replaces the target, so a failed write
    // leaves any earlier naive.json intact. The owner-only permissions are set before any byte is
    // written.
    const QString path = co_await getConfigPath() + QStringLiteral("/naive.json");
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw std::runtime_error("naive.json could not be opened");
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    const QByteArray bytes = QByteArray::fromStdString(text);
    if (file.write(bytes) != bytes.size() || !file.commit())
        throw std::runtime_error("naive.json could not be written");
}

// A whole configuration from the server's own text: read at the gate,
// completed as the injector completes it, given the adapter's inbound and
// written, its text read and written once.
EngineConfigFilter::StartText wholeStartText(const SingBoxCoreConfig &own, SingPluginOutbound *plugin)
{
    json::Json whole = V2ConfigInjector::singBoxDocument(own.customOutbounds, true);
    try {
        V2ConfigInjector::injectRequirementToFullConfigSingbox(whole);
    } catch (const std::exception &error) {
        // As the injector: the server's own configuration starts (a failed completion changed nothing).
        appPrint(logConnection(), QStringLiteral("vesk ") + QString::fromUtf8(error.what()));
        appPrint(logConnection(), "vesk no singbox routing rule found");
    }
    // completed has no inbounds and no dns, so wirePlugin here only checks and rewrites the
    // plug-in's own configuration; the inbound and DNS steps find nothing to change.
    SingBoxCoreConfig completed; // a completed whole configuration is its text alone
    if (plugin)
        wirePlugin(completed, *plugin);
    // The adapter inbound goes into the parsed document itself, with a flag telling the injector
    // whether a plug-in runs.
    V2ConfigInjector::injectSingboxInbound(whole, SharedStore::getInterfaceAdapter(), plugin != nullptr);
    return EngineConfigFilter::singBoxStart(std::move(whole));
}

QCoro::Task<void> toggleEngines(StartTexts texts)
{
    // The direction is fixed before the toggle: a sing-box PID other than -1 means it runs and
    // this call stops it. The plug-in PID is captured now so it can be compared after the toggle.
    const bool stopping = CommandsUnix::records().singPID != -1;
    const bool mieru = texts.pluginType == SingOutboundType::mieru;
    const int pluginBefore = mieru ? CommandsUnix::records().mieruPID : CommandsUnix::records().naivePID;
    // The encrypted text and the ports are set in the shared records before toggleSingBox is
    // awaited; that call is told only whether a plug-in exists.
    CommandsUnix::records().encryptedSingBoxConfig = Aes256::encrypt(QString::fromStdString(texts.singBox.text()));
    CommandsUnix::records().singBoxPorts = texts.singBox.ports();
    co_await CmdDecision::toggleSingBox(texts.plugin.has_value());
    // Without a plug-in, the sing-box toggle is the whole job, whether starting or stopping.
    if (!texts.plugin)
        co_return;
    if (stopping) {
        // Only the plug-in this connection ran, and only if it still runs: a toggle
        // here would start a new one when it has already gone with the engine, or
        // end the next connection's when a reconnect started it meanwhile.
        const int pluginNow = mieru ? CommandsUnix::records().mieruPID : CommandsUnix::records().naivePID;
        // Example: mieru PID 500 before and 500 after means the same plug-in still runs and is
        // killed. -1 before, or a changed PID such as 612, leaves it alone.
        if (pluginBefore != -1 && pluginNow == pluginBefore) {
            if (mieru)
                co_await CmdDecision::killMieru();
            else
                co_await CmdDecision::killNaive();
        }
        co_return;
    }
    // On start, mieru receives its text encrypted through the records, while naive receives it as
    // naive.json on disk; each is written before its toggle.
    CommandsUnix::records().pluginPorts = texts.plugin->ports();
    if (texts.pluginType == SingOutboundType::mieru) {
        CommandsUnix::records().encryptedPluginConfig = Aes256::encrypt(QString::fromStdString(texts.plugin->text()));
        co_await CmdDecision::toggleMieru();
    } else {
        co_await writeNaiveConfig(texts.plugin->text());
        co_await CmdDecision::toggleNaive();
    }
}

// sing-box and its plug-in hand traffic to each other only; in proxy mode the
// system proxy names the plug-in's port, or sing-box's own mixed inbound.
void requireOwnListeners(const StartTexts &texts)
{
    // Stays empty unless the stored mode is PROXY. In that mode it names the plug-in's proxy port
    // when a plug-in runs, and sing-box's proxy port otherwise.
    std::optional<int> systemProxy;
    if (SharedStore::getInterfaceAdapter() == InterfaceAdapterMode::PROXY)
        systemProxy = texts.plugin ? CommandsUnix::kPluginProxyPort : CommandsUnix::kSingBoxProxyPort;
    if (texts.plugin)
        EngineConfigFilter::requireOwnListeners({&texts.singBox, &*texts.plugin}, systemProxy);
    else
        EngineConfigFilter::requireOwnListeners({&texts.singBox}, systemProxy);
}

void addPluginText(StartTexts &texts, const SingPluginOutbound *plugin)
{
    if (!plugin)
        return;
    // A converted plug-in writes its own configuration.
    const bool mieru = plugin->outboundType == SingOutboundType::mieru;
    const bool converted = mieru || plugin->outboundType == SingOutboundType::naive;
    // The stored configuration is used only for an object whose dynamic type is exactly
    // SingPluginOutbound, of mieru or naive type, that has one. Every other case writes the record
    // through toJson. Any type other than mieru goes through naiveStart.
    json::Json own = typeid(*plugin) == typeid(SingPluginOutbound) && converted && plugin->customConfig()
                         ? *plugin->customConfig()
                         : plugin->toJson();
    texts.plugin =
        mieru ? EngineConfigFilter::mieruStart(std::move(own)) : EngineConfigFilter::naiveStart(std::move(own));
    texts.pluginType = plugin->outboundType;
}

} // namespace

void putAdapterInbound(SingBoxCoreConfig &configuration, bool isFullConfig, bool pluginGiven)
{
    // Tunnel and mixed inbounds are removed first in every mode. A full configuration then leaves
    // placement to the injector. Tunnel mode appends a TunInbound only when the list already
    // exists. Other modes create the list if needed and append a MixedInbound.
    const InterfaceAdapterMode mode = SharedStore::getInterfaceAdapter();
    if (configuration.inbounds)
        std::erase_if(*configuration.inbounds, isTunOrMixed);
    if (isFullConfig) {
        V2ConfigInjector::injectSingboxInbound(configuration, mode, pluginGiven);
        return;
    }
    if (mode == InterfaceAdapterMode::TUNNEL) {
        if (configuration.inbounds)
            configuration.inbounds->push_back(std::make_unique<singbox::TunInbound>(singbox::getTunConfig(true)));
        return;
    }
    if (!configuration.inbounds)
        configuration.inbounds.emplace();
    configuration.inbounds->push_back(std::make_unique<singbox::MixedInbound>(singbox::getMixedInbound()));
}

void prepare(SingBoxCoreConfig &configuration, bool isFullConfig, SingPluginOutbound *plugin)
{
    // The order is fixed: filter the records, point DNS, wire the plug-in into inbounds and DNS
    // rules, and only then put in the adapter's inbound.
    EngineConfigFilter::singBoxRecords(configuration);
    pointRemoteDnsAtPreset(configuration);
    if (plugin)
        wirePlugin(configuration, *plugin);
    putAdapterInbound(configuration, isFullConfig, plugin != nullptr);
}

EngineConfigFilter::StartText startText(SingBoxCoreConfig &configuration, bool isFullConfig, SingPluginOutbound *plugin)
{
    if (!isFullConfig) {
        // The service's outbound list, read once at the gate.
        std::optional<json::Json> outbounds;
        // The outbound list is taken from customOutbounds before prepare runs. toJson then uses it
        // instead of reading customOutbounds again.
        if (configuration.customOutbounds)
            outbounds = V2ConfigInjector::singBoxDocument(configuration.customOutbounds, false);
        prepare(configuration, false, plugin);
        SingBoxCoreConfig::WriteOptions options;
        options.isPlugin = plugin != nullptr;
        return EngineConfigFilter::singBoxStart(configuration.toJson(options, std::move(outbounds)));
    }
    // As prepare() and the whole configuration's writer, with its text read and written once.
    pointRemoteDnsAtPreset(configuration);
    if (plugin)
        wirePlugin(configuration, *plugin);
    if (configuration.inbounds)
        std::erase_if(*configuration.inbounds, isTunOrMixed);
    json::Json whole = V2ConfigInjector::singBoxDocument(configuration.customOutbounds, true);
    V2ConfigInjector::injectSingboxInbound(whole, SharedStore::getInterfaceAdapter(), plugin != nullptr);
    EngineConfigFilter::StartText text = EngineConfigFilter::singBoxStart(std::move(whole));
    // The run text replaces customOutbounds, so after the call the configuration holds the
    // document sing-box starts with.
    configuration.customOutbounds = text.text();
    return text;
}

namespace {

// The server's own configuration completed with the account's routing, then prepared and written.
EngineConfigFilter::StartText remoteStartText(VpnService &server, bool full,
                                              const std::optional<GlobalSingBoxServiceConfig> &globals,
                                              SingPluginOutbound *plugin)
{
    // The server's readiness and traffic-usage flags go to the injector together with the
    // account's routing in globals.
    const ServerFlags flags{server.isReadyToApply, server.needToSendTrafficUsage};
    SingBoxCoreConfig configuration = V2ConfigInjector::applySingBoxRemoteConfig(server.config, flags, globals);
    return startText(configuration, full, plugin);
}

} // namespace

StartTexts startTexts(VpnService &server, const std::optional<GlobalSingBoxServiceConfig> &globals)
{
    // An unset isReadyToApply counts as not full.
    const bool full = server.isReadyToApply.value_or(false);
    const DomainRuleSnapshot rules; // the user's rules, read once
    // A copy: the glue rewrites the plug-in, the server keeps its own.
    const std::unique_ptr<singbox::SingOutbound> copy =
        server.config.singPluginConfig ? server.config.singPluginConfig->clone() : nullptr;
    // Null when there is no plug-in, or when the clone is not a SingPluginOutbound; in both cases
    // no plug-in is wired, written or started.
    auto *plugin = dynamic_cast<SingPluginOutbound *>(copy.get());
    // The whole path runs only when the server is full and carries its core config. A full server
    // without one takes the remote path with full still true, so startText follows its full
    // branch.
    StartTexts texts{full && server.config.singboxCoreConfig ? wholeStartText(*server.config.singboxCoreConfig, plugin)
                                                             : remoteStartText(server, full, globals, plugin),
                     std::nullopt, std::nullopt};
    // The plug-in text comes from the copy after wiring has rewritten it, and the listener check
    // sees both texts.
    addPluginText(texts, plugin);
    requireOwnListeners(texts);
    return texts;
}

// Taken by value, so the coroutine frame owns the server for as long as the engines are awaited.
QCoro::Task<void> toggleSingBox(VpnService server)
{
    StartTexts texts = startTexts(server, dashboardSingBoxServiceConfig());
    co_await toggleEngines(std::move(texts));
}

// Not a coroutine: the configuration is changed in place before the call
// returns, and only the texts (owned by the task) are awaited on.
QCoro::Task<void> toggleSingBox(SingBoxCoreConfig &configuration, bool isFullConfig, SingPluginOutbound *plugin)
{
    // All throwing preparation runs here, before any await, so a bad configuration fails before
    // either engine is toggled.
    StartTexts texts{startText(configuration, isFullConfig, plugin), std::nullopt, std::nullopt};
    addPluginText(texts, plugin);
    requireOwnListeners(texts);
    return toggleEngines(std::move(texts));
}

} // namespace velmorant::SingBoxChannel
