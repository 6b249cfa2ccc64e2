#include "commands_unix.h"

#include "core/plugin_port/engine_event_channels.h"
#include "core/plugin_port/sing_box/sing_config_style.h"
#include "core/localization/localization.h"
#include "core/utils/app_print.h"
#include "core/utils/common_util.h"
#include "core/utils/cmd/blocking_batch.h"
#include "core/utils/cmd/engine_config_folder.h"
#include "core/utils/cmd/engine_output.h"
#include "core/utils/cmd/engine_trust.h"
#include "core/utils/cmd/local_ports.h"
#include "core/utils/cmd/process_records.h"
#include "core/utils/cmd/run_command.h"
#include "core/utils/cmd/sudo_run.h"
#include "core/utils/desktop_utils.h"
#include "core/utils/detached_task.h"
#include "data/datastores/local/session.h"
#include "data/datastores/local/shared_store.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <utility>
#include <vector>

namespace velmorant {

static_assert(CommandsUnix::kSingBoxProxyPort == singbox::mixedProxyPort);

// One started engine process, for the handling of its output and its end.
struct EngineRun {
    QString name;       // the executable name, as killall knows it
    bool main = false;  // its start line or failure decides the connection (sing-box of the family, Xray)
    int pid = -1;
    bool started = false;       // it reported its start
    bool failurePosted = false; // its failure line posted 41
    bool ending = false;        // being ended by name: its end posts nothing
    QPointer<QProcess> process;
    bool privileged = true; // started under sudo
    quint64 generation = 0; // the connection it was started for
    QString configFile;     // its configuration, until it has read it
};

namespace {

// An engine's configuration on its way in: a file only this user may read, in
// a folder only this user may open, never on a command line. The engine runs
// as root and reads it at its start.
QString writeConfigFile(const QString &text)
{
    QTemporaryFile file(QDir(engineConfigFolder()).filePath(QStringLiteral("config-XXXXXX"))); // 0600
    file.setAutoRemove(false);
    const QByteArray bytes = text.toUtf8();
    if (!file.open() || file.write(bytes) != bytes.size() || !file.flush()) {
        file.remove();
        throw std::runtime_error("the engine configuration could not be written");
    }
    return file.fileName();
}

// An engine reads its configuration before it prints anything: its first
// output (or its end) is the time for the file to go.
void dropConfigFile(EngineRun &run)
{
    if (!run.configFile.isEmpty())
        QFile::remove(std::exchange(run.configFile, QString()));
}

std::vector<std::shared_ptr<EngineRun>> &engineRuns()
{
    return CommandsUnix::records().engines;
}

using OutputHandler = std::function<void(EngineRun &, const QString &)>;

// Work that nobody awaits reports its own failure.
QCoro::Task<void> endAll(QStringList names, bool clearsProxy)
{
    for (const QString &name : names)
        co_await CommandsUnix::killing(name, clearsProxy);
}

// Ends the named engines one after another, in the background.
void endInBackground(const QStringList &names, bool clearsProxy = true)
{
    startDetached(logSystem(), endAll(names, clearsProxy), QStringLiteral("ending ") + names.join(QLatin1Char(',')));
}

// The run belongs to the connection that runs now, and that connection is
// neither stopping nor ending already.
bool isCurrent(const EngineRun &run)
{
    return run.generation == CommandsUnix::records().run.generation && !CommandsUnix::records().run.over && !run.ending;
}

// The running connection ended without being asked to (a failure line, the
// end of an engine it needs): `state` is posted, the named engines are ended
// and the network put back (proxy off, saved DNS) exactly as a stop would.
void endedByItself(const QStringList &others, V2rayState state)
{
    ConnectionRun &connection = CommandsUnix::records().run;
    connection.over = true;
    connection.started.clear();
    postState(state);
    if (!others.isEmpty())
        endInBackground(others, false); // the proxy goes below, once
    startDetached(logSystem(), CommandsUnix::restoreNetwork(), QStringLiteral("restoring the network"));
}

// An Xray connection is over: its traffic poll ends with it, before anything
// else, so that no statistics query reaches an engine that is going.
void xrayEndedByItself(const QString &other, V2rayState state)
{
    Q_EMIT CommandsUnix::records().notifier.trafficStop();
    endedByItself({other}, state);
}

void logBlock(const QString &prefix, const QString &block)
{
    Q_EMIT CommandsUnix::records().notifier.engineOutput(block);
    appPrint(logSystem(), prefix + block);
}

bool proxyMode()
{
    return SharedStore::getInterfaceAdapter() == InterfaceAdapterMode::PROXY;
}

QPointer<QProcess> newOwnedProcess()
{
    // Owned by the application until it ends: one still running at exit is stopped then.
    auto *process = new QProcess(QCoreApplication::instance());
    QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
    return process;
}

// Whether the main engine of the running connection has reported its start.
bool mainStarted()
{
    for (const auto &run : engineRuns())
        if (run->main && run->generation == CommandsUnix::records().run.generation && run->started)
            return true;
    return false;
}

// An engine that ends by itself while its record holds it clears the record.
// When the running connection needed it (its engine, its plug-in, Xray's
// companion) the connection is over: 32 when it never reported its start (a
// refused password, a broken engine), else 41, unless a failure line already
// ended it; the rest of it is ended and the network put back.
void engineEnded(const std::shared_ptr<EngineRun> &run)
{
    dropConfigFile(*run);
    std::erase(engineRuns(), run);
    int &record = CommandsUnix::recordOf(run->name);
    if (record != run->pid)
        return;
    record = -1;
    appPrint(logSystem(), QStringLiteral("vesk %1 ended by itself").arg(run->name));
    // Ended as the application goes (its processes are stopped with it): no
    // new work may start then.
    if (QCoreApplication::closingDown())
        return;
    const bool xrayConnection = CommandsUnix::records().xrayPID != -1 || run->name == QLatin1String("xray");
    if (!isCurrent(*run))
        return;
    const V2rayState state = (run->main ? run->started : mainStarted()) ? V2rayState::stopped : V2rayState::startFailed;
    if (xrayConnection) {
        // Xray's companion, by name: it may have been starting just now.
        xrayEndedByItself(run->name == QLatin1String("xray") ? QStringLiteral("sing-box") : QStringLiteral("xray"),
                          state);
        return;
    }
    QStringList others;
    for (const QString &name : {QStringLiteral("sing-box"), QStringLiteral("mieru"), QStringLiteral("naive")})
        if (name != run->name && CommandsUnix::recordOf(name) != -1)
            others << name;
    endedByItself(others, state);
}

// Reads both streams in the blocks in which they arrive, one character per byte.
std::shared_ptr<EngineRun> watchEngine(QProcess *process, const QString &name, bool main, const QString &outPrefix,
                                       const QString &errPrefix, OutputHandler onOutput, OutputHandler onError)
{
    auto run = std::make_shared<EngineRun>();
    run->name = name;
    run->main = main;
    run->pid = static_cast<int>(process->processId());
    run->process = process;
    run->generation = CommandsUnix::records().run.generation;
    engineRuns().push_back(run);
    QObject::connect(process, &QProcess::readyReadStandardOutput, process, [process, run, outPrefix, onOutput] {
        dropConfigFile(*run);
        const QString block = QString::fromLatin1(process->readAllStandardOutput());
        logBlock(outPrefix, block);
        if (onOutput)
            onOutput(*run, block);
    });
    onErrorOutput(process, process, [run, errPrefix, onError](const QByteArray &bytes) {
        dropConfigFile(*run);
        const QString block = QString::fromLatin1(bytes);
        logBlock(errPrefix, block);
        if (onError)
            onError(*run, block);
    });
    QObject::connect(process, &QProcess::finished, process, [run] { engineEnded(run); });
    return run;
}

void handleSingBox(EngineRun &run, const QString &block)
{
    if (!isCurrent(run))
        return; // a stopped or older connection reports nothing any more
    switch (singBoxOutput(block)) {
    case EngineOutput::started:
        run.started = true;
        postState(V2rayState::connected);
        break;
    case EngineOutput::failed:
        run.failurePosted = true;
        endedByItself({QStringLiteral("sing-box"), QStringLiteral("mieru"), QStringLiteral("naive")},
                      V2rayState::stopped);
        break;
    case EngineOutput::nothing:
        break;
    }
}

void handleXray(EngineRun &run, const QString &block)
{
    if (!isCurrent(run))
        return;
    switch (xrayOutput(block)) {
    case EngineOutput::started:
        run.started = true;
        postState(V2rayState::connected);
        startDetached(logSystem(), CommandsUnix::toggleDesktopTun(true), QStringLiteral("toggleDesktopTun"));
        break;
    case EngineOutput::failed:
        run.failurePosted = true;
        // The companion goes by name even if it was never recorded.
        xrayEndedByItself(QStringLiteral("sing-box"), V2rayState::stopped);
        break;
    case EngineOutput::nothing:
        break;
    }
}

void handlePlugin(EngineRun &run, EngineOutput output)
{
    if (!isCurrent(run))
        return;
    if (output == EngineOutput::started) {
        run.started = true;
    } else if (output == EngineOutput::failed) {
        run.failurePosted = true;
        endedByItself({QStringLiteral("sing-box"), run.name}, V2rayState::stopped);
    }
}

// The plug-ins start straight from the engine folder, without sudo and with
// the inherited environment.
QCoro::Task<QPointer<QProcess>> startDirect(QString program, QStringList arguments, QString workingDirectory)
{
    QPointer<QProcess> process = newOwnedProcess();
    process->setWorkingDirectory(workingDirectory);
    if (!co_await startProcess(process, program, arguments)) {
        if (process)
            process->deleteLater();
        co_return QPointer<QProcess>();
    }
    co_return process;
}

// What a start saw of the connection as it began.
struct StartWatch {
    quint64 generation = 0;
    bool over = false;
};

StartWatch startWatch()
{
    return {CommandsUnix::records().run.generation, CommandsUnix::records().run.over};
}

// A stop (or the connection's own end) came since `before`, and no newer
// connection began.
bool stoppedMeanwhile(StartWatch before)
{
    const ConnectionRun &now = CommandsUnix::records().run;
    return !before.over && now.generation == before.generation && now.over;
}

// A stop came while this start was under way: the engine it started is ended at once.
QCoro::Task<void> endIfStoppedMeanwhile(StartWatch before, QString name)
{
    if (!stoppedMeanwhile(before))
        co_return;
    appPrint(logSystem(), QStringLiteral("vesk %1 started after its connection was stopped; ending it").arg(name));
    co_await CommandsUnix::killing(name, false);
}

// The engine's path once it passed its check for a start as root; empty when
// it failed (the check has told the user).
QCoro::Task<QString> trustedEngine(QString name)
{
    const EngineVerdict verdict = co_await checkInstalledEngine(std::move(name));
    co_return verdict.trust == EngineTrust::trusted ? verdict.path : QString();
}

// Every port the engines about to start will listen on (the lists of the
// records that name them) is free for this user, and no two of them name one
// port; else the user is told which port is taken and nothing is started.
bool portsFree(std::initializer_list<const std::vector<int> *> lists)
{
    const std::optional<int> taken = firstTakenPort(std::span(lists.begin(), lists.size()));
    if (!taken)
        return true;
    appPrint(logSystem(), QStringLiteral("vesk the local port %1 is in use; the connection is not started").arg(*taken));
    Q_EMIT CommandsUnix::records().notifier.startRefused(
        Localization::tr(QStringLiteral("portTaken"), {Localization::digits(QString::number(*taken))}));
    return false;
}

// A plug-in's port is taken: its connection is refused. The sing-box start
// beside it, still in its checks, then starts nothing; one that runs already
// is ended and the network put back.
void pluginRefused()
{
    if (CommandsUnix::records().singPID == -1)
        CommandsUnix::startRefused({});
    else
        endedByItself({QStringLiteral("sing-box")}, V2rayState::startFailed);
}

QCoro::Task<void> startSingBox(bool companion, QString engine)
{
    const StartWatch before = startWatch();
    const QString config = writeConfigFile(CommandsUnix::records().encryptedSingBoxConfig);
    const QPointer<QProcess> process = co_await CommandsUnix::startNewProcessTerminal(
        CommandsUnix::tunnelParams(engine, config), QFileInfo(engine).path());
    if (!process) {
        QFile::remove(config);
        throw std::runtime_error("sing-box could not be started");
    }
    CommandsUnix::records().singPID = static_cast<int>(process->processId());
    CommandsUnix::records().run.started.push_back(&ProcessRecords::singPID);
    const QString prefix = QStringLiteral("sing stdout ");
    std::shared_ptr<EngineRun> run;
    if (companion) {
        run = watchEngine(process, QStringLiteral("sing-box"), false, prefix, prefix, {}, {});
        appPrint(logSystem(),
                 QStringLiteral("Tunnel started with pid ") + QString::number(CommandsUnix::records().singPID));
    } else {
        run = watchEngine(process, QStringLiteral("sing-box"), true, prefix, prefix, handleSingBox, handleSingBox);
        appPrint(logSystem(),
                 QStringLiteral("sing started with pid ") + QString::number(CommandsUnix::records().singPID));
    }
    run->configFile = config;
    co_await endIfStoppedMeanwhile(before, QStringLiteral("sing-box"));
}

} // namespace

namespace {

AdminPassword *&adminPasswordHolder()
{
    static AdminPassword *holder = nullptr;
    return holder;
}

ProcessRecords *&recordsHolder()
{
    static ProcessRecords *holder = nullptr;
    return holder;
}

QString adminPassword()
{
    AdminPassword *holder = adminPasswordHolder();
    return holder ? holder->adminPassword() : QString();
}

QCoro::Task<QPointer<QProcess>> startUnderSudo(QStringList arguments, std::optional<QString> workingDirectory,
                                               bool engineEnvironment, bool keepInputOpen)
{
    // A password sudo refused is not tried again: every try counts towards a lock-out.
    if (passwordKnownRefused(adminPassword()))
        co_return QPointer<QProcess>();
    QPointer<QProcess> process = newOwnedProcess();
    if (engineEnvironment) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        const QString engineFolder = installedEngineFolder();
        environment.insert(QStringLiteral("XRAY_LOCATION_ASSET"), engineFolder);
        environment.insert(QStringLiteral("XRAY_LOCATION_CONFIG"), engineFolder);
        process->setProcessEnvironment(environment);
    }
    if (workingDirectory)
        process->setWorkingDirectory(*workingDirectory);

    if (!arguments.isEmpty() && arguments.first() == QLatin1String("-S"))
        arguments.removeFirst();
    if (!co_await startSudo(process, arguments, adminPassword(), keepInputOpen)) {
        if (process)
            process->deleteLater();
        co_return QPointer<QProcess>();
    }
    co_return process;
}

} // namespace

void CommandsUnix::setAdminPassword(AdminPassword *password)
{
    if (adminPasswordHolder() && password)
        throw std::logic_error("the command layer has an administrator password already");
    adminPasswordHolder() = password;
}

void CommandsUnix::setRecords(ProcessRecords *records)
{
    if (recordsHolder() && records)
        throw std::logic_error("the command layer has process records already");
    recordsHolder() = records;
}

ProcessRecords &CommandsUnix::records()
{
    if (!recordsHolder())
        throw std::logic_error("the command layer was handed no process records");
    return *recordsHolder();
}

QCoro::Task<QPointer<QProcess>> CommandsUnix::startNewProcessTerminal(QStringList arguments,
                                                                      std::optional<QString> workingDirectory)
{
    return startUnderSudo(std::move(arguments), std::move(workingDirectory), true, false);
}

QCoro::Task<QPointer<QProcess>> CommandsUnix::startInteractiveUnderSudo(QStringList arguments, QString workingDirectory)
{
    return startUnderSudo(std::move(arguments), std::move(workingDirectory), false, true);
}

QStringList CommandsUnix::tunnelParams(const QString &engine, const QString &configFile)
{
    return {QStringLiteral("-S"), engine,    QStringLiteral("run"), QStringLiteral("-e"),
            QStringLiteral("-c"), configFile};
}

QStringList CommandsUnix::xrayParams(const QString &engine, const QString &configFile)
{
    return tunnelParams(engine, configFile);
}

QStringList CommandsUnix::taskKillParams(const QString &name)
{
    return {QStringLiteral("-S"), QStringLiteral("killall"), QStringLiteral("-9"), name};
}

int &CommandsUnix::recordOf(const QString &name)
{
    if (name == QLatin1String("xray"))
        return CommandsUnix::records().xrayPID;
    if (name == QLatin1String("mieru"))
        return CommandsUnix::records().mieruPID;
    if (name == QLatin1String("naive"))
        return CommandsUnix::records().naivePID;
    if (name == QLatin1String("sing-box"))
        return CommandsUnix::records().singPID;
    throw std::invalid_argument("no engine record for " + name.toStdString());
}

void CommandsUnix::markStarted(const QString &name)
{
    const int pid = recordOf(name);
    for (const auto &run : engineRuns())
        if (run->name == name && run->pid == pid)
            run->started = true;
}

void CommandsUnix::beginConnection()
{
    ConnectionRun &connection = CommandsUnix::records().run;
    ++connection.generation;
    connection.started.clear();
    connection.over = false;
}

QCoro::Task<bool> CommandsUnix::sudoReady()
{
    const SudoCheck check = co_await sudoCheck();
    co_return check == SudoCheck::accepted || check == SudoCheck::notAsked;
}

QCoro::Task<SudoCheck> CommandsUnix::sudoCheck()
{
    const QString password = adminPassword();
    if (!passwordKnownRefused(password)) {
        // Awaited apart from the switch: GCC mishandles an await in its condition.
        const SudoCheck check = co_await checkSudoPassword(password, CommandsUnix::records().timings.sudoCheckMs);
        switch (check) {
        case SudoCheck::accepted:
        case SudoCheck::notAsked:
            co_return check;
        case SudoCheck::failed:
            appPrint(logSystem(), "vesk sudo did not answer the administrator password check; nothing started");
            co_return check;
        case SudoCheck::notAllowed:
        case SudoCheck::expired: {
            // The password may well be right: it is kept, and the user told what stands in the way.
            const bool expired = check == SudoCheck::expired;
            appPrint(logSystem(), expired
                                      ? "vesk sudo: the account's password has expired; nothing started"
                                      : "vesk sudo: this account may not run administrator commands; nothing started");
            Q_EMIT CommandsUnix::records().notifier.startRefused(Localization::tr(
                expired ? QStringLiteral("sudoPasswordExpired") : QStringLiteral("sudoAccountNotAllowed")));
            co_return check;
        }
        case SudoCheck::refused:
            break;
        }
        appPrint(logSystem(), "vesk sudo refused the administrator password; it is cleared and asked for again");
        if (AdminPassword *holder = adminPasswordHolder())
            holder->setAdminPassword(QString());
        startDetached(logSystem(), SharedStore::setSudoPass(QString()), QStringLiteral("clearing the refused password"));
    }
    Q_EMIT CommandsUnix::records().notifier.passwordRefused();
    co_return SudoCheck::refused;
}

void CommandsUnix::startRefused(const QStringList &others)
{
    ConnectionRun &connection = CommandsUnix::records().run;
    connection.over = true;
    connection.started.clear();
    postState(V2rayState::startFailed);
    if (!others.isEmpty())
        endInBackground(others, false);
}

QCoro::Task<void> CommandsUnix::restoreNetwork(bool withProxy)
{
    // Both take their place in the queue before anything is awaited.
    std::optional<QCoro::Task<void>> proxy;
    if (withProxy && proxyMode())
        proxy.emplace(clearProxy());
    QCoro::Task<void> dns = switchDns(false);
    if (proxy)
        co_await std::move(*proxy);
    co_await std::move(dns);
}

QCoro::Task<void> CommandsUnix::toggleSingBox(bool withPlugin)
{
    postState(V2rayState::connecting);
    if (CommandsUnix::records().singPID != -1) {
        CommandsUnix::records().run.over = true;
        toggleDns(false);
        co_await killing(QStringLiteral("sing-box"));
        postState(V2rayState::stopped);
        co_return;
    }
    beginConnection();
    const StartWatch begun = startWatch();
    // Nothing changes on the system (no sudo, DNS or proxy) unless the engine passes its check.
    const QString engine = co_await trustedEngine(QStringLiteral("sing-box"));
    bool ready = !engine.isEmpty();
    if (ready)
        ready = co_await sudoReady();
    // The plug-in started beside this one found its port taken (or ended): the connection is over already.
    if (stoppedMeanwhile(begun))
        co_return;
    if (ready)
        ready = portsFree({&CommandsUnix::records().singBoxPorts});
    if (!ready) {
        // The plug-in toggled beside this start goes with it.
        QStringList plugins;
        if (CommandsUnix::records().mieruPID != -1)
            plugins << QStringLiteral("mieru");
        if (CommandsUnix::records().naivePID != -1)
            plugins << QStringLiteral("naive");
        startRefused(plugins);
        co_return;
    }
    toggleDns(true);
    co_await startSingBox(false, engine);
    if (proxyMode())
        startDetached(logSystem(),
                      setProxy(withPlugin ? kPluginProxyPort : kSingBoxProxyPort, QStringLiteral("sing-box")),
                      QStringLiteral("setProxy"));
}

QCoro::Task<void> CommandsUnix::toggleXray()
{
    postState(V2rayState::connecting);
    if (CommandsUnix::records().xrayPID != -1) {
        CommandsUnix::records().run.over = true;
        Q_EMIT CommandsUnix::records().notifier.trafficStop();
        toggleDns(false);
        co_await killing(QStringLiteral("xray"));
        co_await killing(QStringLiteral("sing-box"));
        postState(V2rayState::stopped);
        co_return;
    }
    beginConnection();
    // Both engines of the connection are checked before anything changes on the system.
    const QString engine = co_await trustedEngine(QStringLiteral("xray"));
    bool ready = !engine.isEmpty();
    if (ready && !proxyMode())
        ready = !(co_await trustedEngine(QStringLiteral("sing-box"))).isEmpty();
    if (ready)
        ready = co_await sudoReady();
    // The companion runs in tunnel mode only; it starts once Xray reports, and is checked again then.
    if (ready)
        ready = portsFree(
            {&CommandsUnix::records().xrayPorts, proxyMode() ? nullptr : &CommandsUnix::records().singBoxPorts});
    if (!ready) {
        startRefused(QStringList());
        co_return;
    }
    const StartWatch before = startWatch();
    Q_EMIT CommandsUnix::records().notifier.trafficStart();
    toggleDns(true);
    const QString config = writeConfigFile(CommandsUnix::records().encryptedXrayConfig);
    const QPointer<QProcess> process =
        co_await startNewProcessTerminal(xrayParams(engine, config), QFileInfo(engine).path());
    if (!process) {
        QFile::remove(config);
        Q_EMIT CommandsUnix::records().notifier.trafficStop();
        throw std::runtime_error("Xray could not be started");
    }
    CommandsUnix::records().xrayPID = static_cast<int>(process->processId());
    CommandsUnix::records().run.started.push_back(&ProcessRecords::xrayPID);
    watchEngine(process, QStringLiteral("xray"), true, QStringLiteral("Xray stdout "), QStringLiteral("Xray stderr "),
                handleXray, {})
        ->configFile = config;
    appPrint(logSystem(), QStringLiteral("Xray started with pid ") + QString::number(CommandsUnix::records().xrayPID));
    co_await endIfStoppedMeanwhile(before, QStringLiteral("xray"));
}

QCoro::Task<void> CommandsUnix::toggleDesktopTun(bool on)
{
    appPrint(logSystem(), "logReceived: Starting tunnel");
    if (proxyMode()) {
        if (on)
            startDetached(logSystem(), setProxy(kPluginProxyPort, QStringLiteral("xray")), QStringLiteral("setProxy"));
        else
            startDetached(logSystem(), clearProxy(), QStringLiteral("clearProxy"));
        co_return;
    }
    if (on) {
        // Xray may end while its companion's file is read (over several turns):
        // then there is no connection left to start it for.
        const StartWatch before = startWatch();
        const QString engine = co_await trustedEngine(QStringLiteral("sing-box"));
        if (stoppedMeanwhile(before))
            co_return;
        if (engine.isEmpty())
            throw std::runtime_error("the companion sing-box failed its check");
        // Xray reported some time after the start's check: a port taken meanwhile fails the start.
        if (!portsFree({&CommandsUnix::records().singBoxPorts})) {
            xrayEndedByItself(QStringLiteral("xray"), V2rayState::startFailed);
            co_return;
        }
        co_await startSingBox(true, engine);
    } else
        co_await killing(QStringLiteral("sing-box"));
}

QCoro::Task<void> CommandsUnix::toggleMieru()
{
    if (CommandsUnix::records().mieruPID != -1) {
        co_await killing(QStringLiteral("mieru"));
        co_return;
    }
    if (!portsFree({&CommandsUnix::records().pluginPorts})) {
        pluginRefused();
        co_return;
    }
    const StartWatch before = startWatch();
    const QString dir = getCurrentExeDir();
    const QString config = writeConfigFile(CommandsUnix::records().encryptedPluginConfig);
    const QStringList arguments{QStringLiteral("runEncrypted"), config};
    const QPointer<QProcess> process = co_await startDirect(dir + QStringLiteral("/mieru"), arguments, dir);
    if (!process) {
        QFile::remove(config);
        throw std::runtime_error("mieru could not be started");
    }
    CommandsUnix::records().mieruPID = static_cast<int>(process->processId());
    CommandsUnix::records().run.started.push_back(&ProcessRecords::mieruPID);
    const auto run = watchEngine(
        process, QStringLiteral("mieru"), false, QStringLiteral("Mieru stdout "), QStringLiteral("Mieru stderr "),
        [](EngineRun &mieru, const QString &block) { handlePlugin(mieru, mieruOutput(block)); }, {});
    run->privileged = false;
    run->configFile = config;
    appPrint(logSystem(), QStringLiteral("Mieru started with pid ") + QString::number(CommandsUnix::records().mieruPID));
    co_await endIfStoppedMeanwhile(before, QStringLiteral("mieru"));
}

QCoro::Task<void> CommandsUnix::toggleNaive()
{
    if (CommandsUnix::records().naivePID != -1) {
        co_await killing(QStringLiteral("naive"));
        // The start glue writes naive.json for a stop too: it goes with the plug-in.
        QFile::remove(co_await getConfigPath() + QStringLiteral("/naive.json"));
        co_return;
    }
    const StartWatch before = startWatch();
    const QString dir = getCurrentExeDir();
    const QString config = co_await getConfigPath() + QStringLiteral("/naive.json");
    if (!portsFree({&CommandsUnix::records().pluginPorts})) {
        QFile::remove(config); // the glue wrote it for this start: credentials inside
        pluginRefused();
        co_return;
    }
    const QStringList arguments{config};
    const QPointer<QProcess> process = co_await startDirect(dir + QStringLiteral("/naive"), arguments, dir);
    if (!process) {
        QFile::remove(config);
        throw std::runtime_error("naive could not be started");
    }
    CommandsUnix::records().naivePID = static_cast<int>(process->processId());
    CommandsUnix::records().run.started.push_back(&ProcessRecords::naivePID);
    const auto run = watchEngine(
        process, QStringLiteral("naive"), false, QStringLiteral("Naive stdout "), QStringLiteral("Naive stderr "),
        [](EngineRun &naive, const QString &block) { handlePlugin(naive, naiveOutput(block)); }, {});
    run->privileged = false;
    run->configFile = config;
    appPrint(logSystem(), QStringLiteral("Naive started with pid ") + QString::number(CommandsUnix::records().naivePID));
    co_await endIfStoppedMeanwhile(before, QStringLiteral("naive"));
}

namespace {

// What an end by name found running under the name.
struct Ending {
    QPointer<QProcess> recorded; // the process of the engine's record
    bool anyRun = false;
    bool privileged = false;
    // Every process under the name is this program's own child, killed already.
    bool ownChildrenOnly() const { return anyRun && !privileged; }
};

// What runs under the name now is being ended: its end is no news. The
// plug-ins are this program's own children and end even when sudo refuses.
Ending beginEnding(const QString &name, int ended)
{
    Ending ending;
    for (const auto &run : engineRuns()) {
        if (run->name != name)
            continue;
        run->ending = true;
        dropConfigFile(*run);
        if (run->pid == ended)
            ending.recorded = run->process;
        ending.anyRun = true;
        ending.privileged = ending.privileged || run->privileged;
        if (!run->privileged && run->process)
            run->process->kill();
    }
    return ending;
}

} // namespace

void CommandsUnix::endEnginesNow(BlockingBatch &batch)
{
    for (const char *engine : {"xray", "mieru", "naive", "sing-box"}) {
        const QString name = QString::fromLatin1(engine);
        const Ending ending = beginEnding(name, recordOf(name));
        batch.watch(ending.recorded);
        if (!ending.ownChildrenOnly())
            startUnderSudoNow(batch, taskKillParams(name));
        recordOf(name) = -1;
    }
}

QProcess *CommandsUnix::startUnderSudoNow(BlockingBatch &batch, const QStringList &arguments)
{
    if (passwordKnownRefused(adminPassword()))
        return nullptr;
    QStringList command = arguments;
    if (!command.isEmpty() && command.first() == QLatin1String("-S"))
        command.removeFirst();
    return batch.startUnderSudo(command, adminPassword());
}

QCoro::Task<void> CommandsUnix::killing(QString name, bool clearsProxy)
{
    constexpr int kEndMs = 1000;
    const int ended = recordOf(name);
    const Ending ending = beginEnding(name, ended);
    const QPointer<QProcess> &recorded = ending.recorded;
    if (ending.ownChildrenOnly()) {
        // Killed above: a killall by name would run on after this stop and end
        // the plug-in that a reconnect starts meanwhile.
        if (recorded)
            co_await waitForProcessEnd(recorded, kEndMs);
        if (recordOf(name) == ended)
            recordOf(name) = -1;
        co_return;
    }
    // killall finds an engine by its name only: one that sudo has not yet
    // turned into the engine (a stop right after a start) is missed, so
    // killall runs again while the recorded process outlives it.
    constexpr int kRounds = 3;
    for (int round = 1; round <= kRounds; ++round) {
        try {
            const QPointer<QProcess> killall = co_await startNewProcessTerminal(taskKillParams(name));
            if (!killall)
                throw std::runtime_error("killall could not be started");
            // Cleared only once killall is done, so a start that follows cannot be hit by it.
            co_await waitForProcessEnd(killall, CommandsUnix::records().timings.killallMs);
            appPrint(logSystem(), QStringLiteral("Process with ID %1 killed successfully. %1").arg(name));
        } catch (const std::exception &error) {
            appPrint(
                logSystem(),
                QStringLiteral("Failed to kill the process with ID %1: %2").arg(name, QString::fromUtf8(error.what())));
            break;
        }
        if (round == kRounds || !recorded || recorded->state() == QProcess::NotRunning)
            break;
        co_await waitForProcessEnd(recorded, kEndMs);
        if (!recorded || recorded->state() == QProcess::NotRunning)
            break;
    }
    // A start while killall ran (a reconnect) recorded its own process: it
    // keeps its record and its proxy.
    if (recordOf(name) != -1 && recordOf(name) != ended)
        co_return;
    recordOf(name) = -1;
    if (clearsProxy && name == QLatin1String("sing-box") && proxyMode())
        startDetached(logSystem(), clearProxy(), QStringLiteral("clearProxy"));
}

} // namespace velmorant
