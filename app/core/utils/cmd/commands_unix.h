#pragma once

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QProcess>
#include <QStringList>

#include <optional>

namespace velmorant {

// The macOS commands behind the engine command layer: the engines as child
// processes (sing-box and Xray under sudo, the mieru and naive plug-ins
// without), their output turned into the codes of "v2ray_events", ending
// engines by name, and the system DNS and proxy switching. Everything runs on
// the event loop; the process records (process_records.h) decide whether a
// toggle starts or stops.
class CommandsUnix {
public:
    // Starts sudo as "sudo -S -k -p ''" followed by the arguments (a leading
    // "-S" of theirs is that same option), without a shell, from the tool
    // folder, with the engine folder in XRAY_LOCATION_ASSET and
    // XRAY_LOCATION_CONFIG, and writes the administrator password and a line
    // end to its standard input, which is then closed: sudo always takes the
    // password itself and nothing of it reaches the command. The process frees
    // itself when it ends; null when sudo could not be started. Nothing of the
    // call is printed.
    static QCoro::Task<QPointer<QProcess>> startNewProcessTerminal(QStringList arguments,
                                                                   std::optional<QString> workingDirectory = {});
    // The same start for a program that talks on its standard input after
    // sudo took the password (the OpenConnect client): the input stays open,
    // and the environment is the inherited one alone.
    static QCoro::Task<QPointer<QProcess>> startInteractiveUnderSudo(QStringList arguments, QString workingDirectory);

    // Start the engine when its record is -1, else stop it. The sing-box and
    // Xray toggles post 3 first, a stop then 41. `withPlugin`: a mieru or naive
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

    // A new connection begins: work still going for an older one becomes
    // stale (connectionRun(), process_records.h).
    static void beginConnection();
    // Puts the network back after a connection: in proxy mode (and
    // `withProxy`) the system proxy off, then the saved DNS. Both take their
    // place in the queue at once; completes when both have run.
    static QCoro::Task<void> restoreNetwork(bool withProxy = true);

    static QStringList tunnelParams();
    static QStringList xrayParams();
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
    // Points every service's SOCKS proxy at 127.0.0.1 `port`; posts 61 when
    // `engine`'s record is still set and a service took it, else stops that
    // engine's connection and posts 41.
    static QCoro::Task<void> setProxy(int port, QString engine);
    // Switches every service's web, secure web and SOCKS proxies off.
    static QCoro::Task<void> clearProxy();

    // The SOCKS ports the system proxy names: the plug-ins' and Xray's, and
    // sing-box's own mixed inbound.
    static constexpr int kPluginProxyPort = 10808;
    static constexpr int kSingBoxProxyPort = 2080;

    // The record of an engine by executable name ("sing-box", "xray", "mieru", "naive").
    static int &recordOf(const QString &name);
    // Counts the engine's running process as started (it has reported, or its
    // system proxy is set).
    static void markStarted(const QString &name);
};

} // namespace velmorant
