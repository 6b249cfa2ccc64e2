#pragma once

#include "core/plugin_port/engine_config_filter.h"
#include "core/utils/cmd/sudo_run.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QProcess>
#include <QStringList>

#include <optional>

namespace velmorant {

class AdminPassword;
class BlockingBatch;
struct NetworkLeftovers;
struct ProcessRecords;

// The macOS commands behind the engine command layer: the engines as child
// processes (sing-box and Xray under sudo, the mieru and naive plug-ins
// without), their output turned into the codes of "v2ray_events", ending
// engines by name, and the system DNS and proxy switching. Everything runs on
// the event loop; the process records (process_records.h) decide whether a
// toggle starts or stops.
class CommandsUnix {
public:
    // Where the administrator password is read for every sudo start and
    // cleared when sudo refuses it: the session's, set once by the
    // composition root (a second one throws std::logic_error, null clears).
    // Without one, sudo is given no password.
    static void setAdminPassword(AdminPassword *password);
    // The process records of the run (process_records.h), which every entry
    // point of the command layer reads and writes: the root's, handed once
    // as the password is (a second one throws std::logic_error, null clears).
    static void setRecords(ProcessRecords *records);
    // The handed records; throws std::logic_error when none was handed.
    static ProcessRecords &records();

    // Starts sudo (startSudo, sudo_run.h) with the administrator password
    // followed by the arguments (a leading "-S" of theirs is that same
    // option), without a shell, with the installed engine folder
    // (installedEngineFolder) in XRAY_LOCATION_ASSET and XRAY_LOCATION_CONFIG. The process frees itself when it ends;
    // null when sudo could not be started or the password is known to be refused. Nothing of the call is printed.
    static QCoro::Task<QPointer<QProcess>> startNewProcessTerminal(QStringList arguments,
                                                                   std::optional<QString> workingDirectory = {});
    // The same start for a program that talks on its standard input (the
    // OpenConnect client): the input stays open, and the environment is the
    // inherited one alone.
    static QCoro::Task<QPointer<QProcess>> startInteractiveUnderSudo(QStringList arguments, QString workingDirectory);

    // Start the engine when its record is -1, else stop it. The sing-box and
    // Xray toggles post 3 first, a stop then 41. A start runs the engine from
    // the installed engine folder only once it passed its check
    // (checkInstalledEngine); else it posts 32 and changes nothing. `withPlugin`: a mieru or naive
    // plug-in carries the sing-box connection (proxy mode then names the
    // plug-in's port, else sing-box's own mixed inbound).
    static QCoro::Task<void> toggleSingBox(bool withPlugin = false);
    static QCoro::Task<void> toggleXray();
    static QCoro::Task<void> toggleMieru();
    static QCoro::Task<void> toggleNaive();
    // The second half of an Xray connection: the companion sing-box (tunnel
    // mode) or the system proxy (proxy mode).
    static QCoro::Task<void> toggleDesktopTun(bool on);

    // Ends every process of that executable name and waits (bounded) for
    // killall to finish, then clears the engine's record ("sing-box" in proxy
    // mode also clears the system proxy unless `clearsProxy` is false). Never
    // throws.
    static QCoro::Task<void> killing(QString name, bool clearsProxy = true);

    // For a program that must end now (CmdDecision::endNow): every engine
    // ended by name as endEveryEngine does (the plug-ins, this program's own
    // children, killed at once), the ends started in `batch`, the records cleared.
    static void endEnginesNow(BlockingBatch &batch);
    // Starts sudo in `batch` as startNewProcessTerminal does; null when it
    // could not be started or the password is known to be refused.
    static QProcess *startUnderSudoNow(BlockingBatch &batch, const QStringList &arguments);

    // Before a privileged start: sudo takes the administrator password (or
    // asks for none). A refused one is cleared, here and where it is stored,
    // and asked for again through the passwordRefused hook; while no other
    // one is given, no sudo call is made with it (the hook still runs). An
    // account that may not use sudo, or whose password has expired, keeps the
    // password and is told so (startRefused).
    static QCoro::Task<bool> sudoReady();
    // The same, answering how sudo stood: accepted or not asked (ready),
    // refused (asked again), or what else kept it from running.
    static QCoro::Task<SudoCheck> sudoCheck();
    // A start that sudoReady stopped: posts 32 and ends the named engines
    // started beside it.
    static void startRefused(const QStringList &others);

    // A new connection begins: work still going for an older one becomes
    // stale (ProcessRecords::run, process_records.h).
    static void beginConnection();
    // Puts the network back after a connection: in proxy mode (and
    // `withProxy`) the system proxy off, then the saved DNS. Both take their
    // place in the queue at once; completes when both have run.
    static QCoro::Task<void> restoreNetwork(bool withProxy = true);

    // The engines' command lines: the checked engine (engine_trust.h) and the
    // encrypted configuration in a file.
    static QStringList tunnelParams(const QString &engine, const QString &configFile);
    static QStringList xrayParams(const QString &engine, const QString &configFile);
    static QStringList taskKillParams(const QString &name);

    // System DNS and proxy (system_network_settings.cpp). The changes run
    // through one queue, one operation after another.
    // Starts the DNS switch (on: save and point every service at the chosen
    // resolver; off: restore) and returns at once.
    static void toggleDns(bool on);
    // The same switch, completing when it has run.
    static QCoro::Task<void> switchDns(bool on);
    // No DNS or proxy change is going or waiting its turn.
    static bool networkSettingsIdle();
    // Completes once every DNS or proxy change queued before the call has run.
    static QCoro::Task<void> afterNetworkSettings();
    // Points every service's SOCKS proxy at 127.0.0.1 `port`; posts 61 when
    // `engine`'s record is still set and a service took it, else stops that
    // engine's connection and posts 41.
    static QCoro::Task<void> setProxy(int port, QString engine);
    // Switches every service's web, secure web and SOCKS proxies off.
    static QCoro::Task<void> clearProxy();
    // What a connection left changed that nothing has put back: the SOCKS
    // proxies this program sets and the resolvers it recorded setting
    // (velmorantDnsSet/<service>) that the system still has, read through
    // networksetup without sudo. Nothing when it cannot be read.
    static QCoro::Task<NetworkLeftovers> networkLeftovers();

    // The same settings for an end that cannot wait for the queue
    // (CmdDecision::endNow), as networksetup's arguments: the enabled
    // services of its listing; a service's DNS servers back as saved before
    // the connection (none when never saved); each of its proxies off.
    static QStringList servicesOf(const QString &listing);
    static std::optional<QStringList> savedDnsSetting(const QString &service);
    static QList<QStringList> proxyOffSettings(const QString &service);

    // The SOCKS ports the system proxy names: the plug-ins' and Xray's, and
    // sing-box's own mixed inbound.
    static constexpr int kPluginProxyPort = EngineConfigFilter::kHandOverPort;
    static constexpr int kSingBoxProxyPort = 2080;

    // The record of an engine by executable name ("sing-box", "xray", "mieru", "naive").
    static int &recordOf(const QString &name);
    // Counts the engine's running process as started (it has reported, or its
    // system proxy is set).
    static void markStarted(const QString &name);
};

} // namespace velmorant
