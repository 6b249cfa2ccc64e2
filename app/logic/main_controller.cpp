#include "logic/main_controller.h"

#include "core/plugin_port/engine_config_filter.h"

#include "core/dependency_container.h"
#include "core/plugin_port/app_channel.h"
#include "core/plugin_port/core_ping.h"
#include "core/plugin_port/engine_event_channels.h"
#include "core/plugin_port/openconnect/commands_oc_linux.h"
#include "core/plugin_port/openconnect/open_connect_channel.h"
#include "core/plugin_port/sing_box/sing_box_channel.h"
#include "core/plugin_port/v2ray/v2ray_channel.h"
#include "core/plugin_port/wireguard_warp/ww_channel.h"
#include "core/utils/app_print.h"
#include "core/utils/cmd/cmd_decision.h"
#include "core/utils/cmd/commands_unix.h"
#include "core/utils/cmd/process_records.h"
#include "core/utils/desktop_utils.h"
#include "core/utils/detached_task.h"
#include "core/utils/memory_release.h"
#include "core/utils/signal_wait.h"
#include "data/datastores/local/shared_store.h"
#include "data/datastores/local/singletons.h"

#include <algorithm>

#include <QCoreApplication>
#include <QPointer>
#include <QRandomGenerator>
#include <QTimer>

#include <nlohmann/json.hpp>

#include <stdexcept>
#include <utility>

namespace velmorant {

namespace {

const QString kStartTimeKey = QStringLiteral("vpnStartTime");

bool isOff(ReqStatus status)
{
    return status == ReqStatus::INITIAL || status == ReqStatus::FAILED;
}

// The state a status stands for in each family.
OpenConnectState openConnectStateFor(ReqStatus status)
{
    switch (status) {
    case ReqStatus::LOADING:
        return OpenConnectState::connecting;
    case ReqStatus::SUCCESS:
        return OpenConnectState::connected;
    case ReqStatus::INITIAL:
    case ReqStatus::FAILED:
        break;
    }
    return OpenConnectState::disconnected;
}

V2rayState v2rayStateFor(ReqStatus status)
{
    switch (status) {
    case ReqStatus::INITIAL:
        return V2rayState::stopped;
    case ReqStatus::LOADING:
        return V2rayState::connecting;
    case ReqStatus::SUCCESS:
        return V2rayState::connected;
    case ReqStatus::FAILED:
        break;
    }
    return V2rayState::startFailed;
}

// Servers are named by id (else name) in the debug output, nothing more of them.
QString idOrName(const VpnService &server)
{
    return QString::fromStdString(server.id.value_or(server.name.value_or("?")));
}

// The text of a failure that is safe to print: a parser's text can quote the
// configuration it read, which holds credentials.
QString safeText(const std::exception &error)
{
    if (dynamic_cast<const nlohmann::json::exception *>(&error))
        return QStringLiteral("configuration unreadable");
    return QString::fromUtf8(error.what());
}

} // namespace

bool &isVpnConnected()
{
    static bool connected = false;
    return connected;
}

bool isUserLogin()
{
    return !SharedStore::getEncryptedToken().isEmpty();
}

MainController::MainController(AppRepository appRepository, ProcessRecords &records)
    : m_repository(std::move(appRepository)), m_records(&records)
{
    QPointer<MainController> self(this);
    m_openConnectListener = OpenConnectChannel::pressureConnectionStream().listen([self](int code) {
        if (self)
            self->handleOpenConnectCode(code);
    });
    m_v2rayReceived = V2rayChannel::pressureConnectionStream().posted();
    m_v2rayListener = V2rayChannel::pressureConnectionStream().listen([self](int code) {
        if (self) {
            ++self->m_v2rayReceived; // every code posted from now on reaches this listener, in order
            self->handleV2rayCode(code);
        }
    });
}

MainController::~MainController()
{
    // The channels outlive every controller (they are never destroyed).
    OpenConnectChannel::pressureConnectionStream().cancel(m_openConnectListener);
    V2rayChannel::pressureConnectionStream().cancel(m_v2rayListener);
}

void MainController::updateListeners()
{
    if (std::exchange(m_updatePending, true))
        return;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_updatePending = false;
            Q_EMIT changed();
        },
        Qt::QueuedConnection);
}

QCoro::Task<void> MainController::onInit()
{
    if (auto protocol = SharedStore::getSelectedProtocol())
        m_selectedProtocol = std::move(protocol);
    if (auto server = SharedStore::getSelectedVpnService())
        setVpnService(*server);
    if (std::optional<LoginRp> dashboard = SharedStore::getDashboard()) {
        if (isComplete(*dashboard))
            handleDashboardStates(std::move(*dashboard));
        else
            m_loginRp = std::move(dashboard);
    }
    try {
        co_await AppChannel::vpnConnected();
    } catch (const std::exception &error) {
        appPrint(logConnection(), QStringLiteral("vpnConnected: ") + QString::fromUtf8(error.what()));
    }
}

QCoro::Task<void> MainController::toggleVpn(ToggleVpnOptions options)
{
    const bool off = isOff(m_vpnStatus);
    const bool external = options.customService.has_value();
    if (!options.isFastServerFirstTime && SharedStore::getIsCurrentConfigFastest()
        && !SharedStore::getIsCurrentConfigBalancerFastest() && !external && off) {
        Q_EMIT open(QStringLiteral("/FAST_CONNECT_ROUTE"), Opening::push);
        co_return;
    }
    if (SharedStore::getIsCurrentConfigBalancerFastest() && !external && off) {
        const CheckingConnectionOptions checking{.internetProviderType = std::nullopt, .navigate = false};
        startDetached(logConnection(), prepareForCheckingConnection(checking), QStringLiteral("balancer search"));
        co_return;
    }
    if (m_isPlanExpired && off) {
        appPrint(logConnection(), "vesk the plan has expired: no connection");
        co_return;
    }
    if (options.forceStop && off) {
        appPrint(logConnection(), "vesk nothing to stop");
        co_return;
    }
    if (off) {
        const VpnService *chosen = external               ? &*options.customService
                                   : m_selectedVpnService ? &*m_selectedVpnService
                                                          : nullptr;
        if (chosen && refusedAsTooLarge(*chosen))
            co_return;
    }
    std::optional<VpnService> target = external ? std::move(options.customService) : m_selectedVpnService;
    if (!off && m_running)
        target = m_running;
    if (!target) {
        appPrint(logConnection(), "vesk no server selected");
        if (!off) { // nothing known runs: only the status goes off
            changeVpnStatusOutSideEvents(ReqStatus::INITIAL);
            m_isTimerRunning = false;
            updateListeners();
        }
        co_return;
    }

    if (off)
        m_seams.iconvQuestion.askOnce(); // not awaited: the start goes on beside the question
    else
        m_failureNotice = false; // an end asked for is no failure
    m_forceStop = options.forceStop;
    m_reconnect = options.reconnect;
    changeVpnStatusOutSideEvents(off ? ReqStatus::LOADING : ReqStatus::INITIAL);
    m_isTimerRunning = false;
    updateListeners();

    if (off) {
        if (m_stopInFlight) {
            // The engines' records still hold the stopping connection: a toggle now would stop again.
            m_startAfterStop = true;
            m_pendingWatched = watched(*target);
            m_pendingStart = std::move(target);
            co_return;
        }
        m_running = target;
        m_watched = watched(*target);
    } else if (m_startAfterStop) {
        // The start that waited for the stop is called off; the stop goes on.
        m_startAfterStop = false;
        m_pendingStart.reset();
        m_pendingWatched.reset();
        co_return;
    } else if (m_stopInFlight) {
        appPrint(logConnection(), "vesk a stop is already under way");
        co_return;
    } else {
        const ProtocolType family = target->protocolType.value_or(ProtocolType::unknown);
        if (family == ProtocolType::ww_protocol || family == ProtocolType::unknown) {
            m_running.reset(); // no engine runs for these
            m_watched.reset();
            co_return;
        }
        m_stopInFlight = true;
        // Only a code posted from now on can be this stop's report.
        m_stopPostedAfter = V2rayChannel::pressureConnectionStream().posted();
        m_watched.reset(); // the engines now end on purpose
    }
    // Not awaited: it reports through the event channels.
    startDetached(logConnection(), start(std::move(*target), off), QStringLiteral("connection start"));
}

QCoro::Task<bool> MainController::waitForStartupRepair(quint64 asked)
{
    if (!CmdDecision::startupRepairRunning())
        co_return true;
    QPointer<MainController> self(this);
    appPrint(logConnection(), "vesk the start waits for the start-up clean-up to end");
    co_await CmdDecision::afterStartupRepair();
    // A stop, another start or the program's end came meanwhile: they act for themselves.
    co_return self &&asked == m_startsAsked;
}

QCoro::Task<void> MainController::start(VpnService server, bool starting)
{
    QPointer<MainController> self(this);
    const quint64 asked = ++m_startsAsked;
    // The clean-up of an earlier run ends engines by name and puts the DNS
    // back: a connection begun while it runs would be undone by it.
    if (starting) {
        const bool stands = co_await waitForStartupRepair(asked); // awaited apart: GCC and awaits in conditions
        if (!stands)
            co_return;
    }
    const QString name = idOrName(server);
    if (starting) {
        m_failureNotice = true;
        Q_EMIT withdrawToasts(connectionEndTopic()); // an earlier connection's end is old news
    }
    if (!starting && m_records->xrayPID == -1 && m_records->singPID == -1 && m_records->mieruPID == -1
        && m_records->naivePID == -1 && m_records->ocPID == -1) {
        // The engines ended by themselves before this stop (their code may
        // have come first): the family's toggle would start them again.
        appPrint(logConnection(), QStringLiteral("vesk stop of server %1: no engine runs any more").arg(name));
        co_await stopEverything();
        if (!self)
            co_return;
        if (server.protocolType == ProtocolType::openconnect_protocol)
            postState(OpenConnectState::disconnected);
        else
            postState(V2rayState::stopped);
        co_return;
    }
    bool refused = false;
    try {
        co_await dispatch(std::move(server), starting);
        co_return;
    } catch (const EngineConfigFilter::RefusedConfiguration &error) {
        refused = true;
        appPrint(logConnection(), QStringLiteral("vesk %1 of server %2 refused: %3")
                                      .arg(starting ? QStringLiteral("start") : QStringLiteral("stop"), name,
                                           QString::fromUtf8(error.what())));
    } catch (const std::exception &error) {
        appPrint(logConnection(),
                 QStringLiteral("vesk %1 of server %2 failed: %3")
                     .arg(starting ? QStringLiteral("start") : QStringLiteral("stop"), name, safeText(error)));
    }
    if (!self)
        co_return;
    if (starting) {
        // The server's configuration itself is at fault: told in its own words.
        if (refused)
            announceFailure("serverConfigurationRefused");
        // Nothing was started, so no engine will ever report.
        m_running.reset();
        m_watched.reset();
        postState(V2rayState::startFailed);
        co_return;
    }
    co_await stopEverything();
    if (self)
        postState(V2rayState::stopped);
}

QCoro::Task<void> MainController::dispatch(VpnService server, bool starting)
{
    const ProtocolType family = server.protocolType.value_or(ProtocolType::unknown);
    const ProcessRecords *const records = m_records; // the controller may go while a plug-in ends
    switch (family) {
    case ProtocolType::openconnect_protocol:
        m_activeProtocolType = family;
        co_await OpenConnectChannel::startVPN(server);
        co_return;
    case ProtocolType::v2ray_protocol: {
        m_activeProtocolType = family;
        co_await V2rayChannel::toggleV2rayVpn(std::move(server));
        co_return;
    }
    case ProtocolType::ww_protocol:
        m_activeProtocolType = family;
        co_await WWChannel::toggleWWProtocol(server.config.wwConfig);
        throw std::runtime_error("WireGuard servers do not run on the desktop");
    case ProtocolType::singbox_protocol:
    case ProtocolType::mieru_protocol:
    case ProtocolType::naive_protocol: {
        m_activeProtocolType = ProtocolType::singbox_protocol;
        // The stop before may still be ending a plug-in: its toggle would then stop, not start.
        if (starting && records->mieruPID != -1)
            co_await CmdDecision::killMieru();
        if (starting && records->naivePID != -1)
            co_await CmdDecision::killNaive();
        co_await SingBoxChannel::toggleSingBox(std::move(server));
        co_return;
    }
    case ProtocolType::unknown:
        break;
    }
    throw std::runtime_error("unknown protocol family");
}

QCoro::Task<void> MainController::stopEverything()
{
    // A start still under way ends what it starts from now on.
    ProcessRecords *const records = m_records; // the controller may go while the engines end
    records->run.over = true;
    co_await CmdDecision::endEveryEngine(false);
    if (records->ocPID != -1)
        co_await CommandsOCLinux::stop(false);
    // Once, after everything queued before it: the proxy off, the saved DNS back.
    co_await CommandsUnix::restoreNetwork();
}

QCoro::Task<bool> MainController::shutdown(std::chrono::milliseconds bound)
{
    ++m_startsAsked; // a start still waiting to begin does not
    m_reconnect = false;
    m_failureNotice = false;
    m_startAfterStop = false;
    m_pendingStart.reset();
    m_pendingWatched.reset();
    m_watched.reset();
    m_isTimerRunning = false;
    changeVpnStatusOutSideEvents(ReqStatus::INITIAL);
    updateListeners();
    m_shutdownDone = false;
    startDetached(logConnection(), runShutdown(), QStringLiteral("shutdown"));
    if (!m_shutdownDone)
        co_await nextEmission(this, &MainController::shutdownFinished, bound);
    co_return m_shutdownDone;
}

QCoro::Task<void> MainController::runShutdown()
{
    QPointer<MainController> self(this);
    try {
        co_await stopEverything();
    } catch (const std::exception &error) {
        appPrint(logConnection(), QStringLiteral("vesk shutdown: ") + QString::fromUtf8(error.what()));
    }
    if (!self)
        co_return;
    m_running.reset();
    m_watched.reset();
    m_stopInFlight = false;
    m_shutdownDone = true;
    Q_EMIT shutdownFinished();
}

void MainController::clearStartTime()
{
    SharedStore::set(kStartTimeKey, QString()); // in memory at once, the disk follows
    m_isTimerRunning = false;
}

void MainController::handleV2rayCode(int code)
{
    m_forceStop = false;
    const std::optional<V2rayState> state = v2rayStateOf(code);
    if (!state)
        return; // a number of no state changes nothing more
    const bool repeated = state == m_v2rayConnectionState;
    if (!repeated)
        noticeV2rayEnd(*state);
    const bool stopReported = *state == V2rayState::stopped || *state == V2rayState::startFailed;
    bool stopEnded = false;
    if (stopReported && m_activeProtocolType != ProtocolType::openconnect_protocol) {
        // A code posted before the stop was asked for (the watchdog's 41 ahead
        // of its own stop) does not end it: one start or stop at a time.
        stopEnded = m_stopInFlight && m_v2rayReceived > m_stopPostedAfter;
        if (stopEnded)
            m_stopInFlight = false;
        m_running.reset();
        m_watched.reset();
        // Also when the code repeats the one the toggle stored.
        if (*state == V2rayState::stopped && stopEnded)
            isVpnConnected() = false;
    }
    if (!repeated) {
        switch (*state) {
        case V2rayState::connecting:
            changeVpnStatusOutSideEvents(ReqStatus::LOADING, std::nullopt, state);
            clearStartTime();
            updateListeners();
            appPrint(logConnection(), "MSG_STATE_START");
            break;
        case V2rayState::stopped:
            changeVpnStatusOutSideEvents(ReqStatus::INITIAL, std::nullopt, state);
            clearStartTime();
            updateListeners();
            if (std::exchange(m_reconnect, false))
                QTimer::singleShot(0, this,
                                   [this] { startDetached(logConnection(), toggleVpn(), QStringLiteral("reconnect")); });
            appPrint(logConnection(), "MSG_STATE_STOP_SUCCESS");
            isVpnConnected() = false;
            break;
        case V2rayState::startFailed:
            changeVpnStatusOutSideEvents(ReqStatus::FAILED, std::nullopt, state);
            clearStartTime();
            updateListeners();
            appPrint(logConnection(), "MSG_STATE_START_FAILURE");
            break;
        case V2rayState::connected:
            if (m_vpnStatus != ReqStatus::SUCCESS) {
                changeVpnStatusOutSideEvents(ReqStatus::SUCCESS, std::nullopt, state);
                SharedStore::set(kStartTimeKey, m_seams.clock->now().toString(Qt::ISODateWithMs));
                startCounterAndKeepSelection();
            }
            appPrint(logConnection(), "MSG_MEASURE_DELAY_SUCCESS");
            isVpnConnected() = true;
            break;
        }
    }
    if (stopEnded)
        updateListeners(); // also when the code repeats the stored one
    if (stopEnded && m_startAfterStop)
        QTimer::singleShot(0, this, [this] { startAfterStop(); });
}

void MainController::startAfterStop()
{
    if (!std::exchange(m_startAfterStop, false) || !m_pendingStart || m_stopInFlight)
        return;
    std::optional<VpnService> target = std::exchange(m_pendingStart, std::nullopt);
    changeVpnStatusOutSideEvents(ReqStatus::LOADING);
    m_isTimerRunning = false;
    updateListeners();
    m_running = target;
    m_watched = std::exchange(m_pendingWatched, std::nullopt);
    startDetached(logConnection(), start(*target, true), QStringLiteral("connection start"));
}

void MainController::handleOpenConnectCode(int code)
{
    const std::optional<OpenConnectState> state = openConnectStateOf(code);
    if (!state || *state == m_openConnectState || m_activeProtocolType != ProtocolType::openconnect_protocol)
        return;
    switch (*state) {
    case OpenConnectState::connecting:
        changeVpnStatusOutSideEvents(ReqStatus::LOADING, state);
        clearStartTime();
        updateListeners();
        appPrint(logConnection(), "Vesk OpenConnectStates.STATE_CONNECTING");
        break;
    case OpenConnectState::disconnected:
        noticeOpenConnectEnd();
        changeVpnStatusOutSideEvents(ReqStatus::INITIAL, state);
        clearStartTime();
        updateListeners();
        m_forceStop = false;
        m_stopInFlight = false;
        m_running.reset();
        m_watched.reset();
        if (std::exchange(m_reconnect, false))
            startDetached(logConnection(), toggleVpn(), QStringLiteral("reconnect"));
        appPrint(logConnection(), "Vesk OpenConnectStates.STATE_DISCONNECTED");
        isVpnConnected() = false;
        break;
    case OpenConnectState::connected:
        changeVpnStatusOutSideEvents(ReqStatus::SUCCESS, state);
        if (!m_isTimerRunning)
            SharedStore::set(kStartTimeKey, m_seams.clock->now().toString(Qt::ISODateWithMs));
        startCounterAndKeepSelection();
        appPrint(logConnection(), "Vesk OpenConnectStates.STATE_CONNECTED");
        isVpnConnected() = true;
        break;
    }
}

void MainController::changeVpnStatusOutSideEvents(ReqStatus status, std::optional<OpenConnectState> openConnectStates,
                                                  std::optional<V2rayState> v2rayConnectionStates)
{
    m_vpnStatus = status;
    if (openConnectStates)
        m_openConnectState = *openConnectStates;
    if (v2rayConnectionStates)
        m_v2rayConnectionState = *v2rayConnectionStates;
    if (openConnectStates || v2rayConnectionStates)
        return;
    if (m_activeProtocolType == ProtocolType::openconnect_protocol)
        m_openConnectState = openConnectStateFor(status);
    else
        m_v2rayConnectionState = v2rayStateFor(status);
}

QString MainController::formatElapsed(qint64 seconds)
{
    return QStringLiteral("%1:%2:%3")
        .arg(seconds / 3600)
        .arg((seconds % 3600) / 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

void MainController::timer(std::optional<QString> loopId, std::optional<QString> newId)
{
    QString id = loopId.value_or(QString());
    if (newId) {
        m_timerLoopId = *newId;
        id = *newId;
        m_shownSecond = -1;
    }
    // The stored start is local time: read in full (time zone and all) once
    // per start, each step then counts in milliseconds since the epoch.
    const QString startText = SharedStore::get(kStartTimeKey).value_or(QString());
    if (newId || startText != m_startText) {
        m_startText = startText;
        const QDateTime start = QDateTime::fromString(startText, Qt::ISODateWithMs);
        m_startMs = start.isValid() ? std::optional<qint64>(start.toMSecsSinceEpoch()) : std::nullopt;
        if (!m_startMs)
            appPrint(logConnection(), "vesk the connection's start time is absent or unreadable");
    }
    if (!m_isTimerRunning) {
        m_connectionTime = QStringLiteral("0:00:00");
        return;
    }
    const std::optional<qint64> start = m_startMs;
    // The text turns over on the start's own second boundaries: whole seconds
    // since the start, not since this loop happened to run.
    const qint64 passedMs = start ? std::max<qint64>(0, m_seams.clock->nowMs() - *start) : 0;
    qint64 nextMs = (passedMs / 1000 + 1) * 1000;
    // A system timer may fire a little before its time: the step then shows
    // the coming second, and the next one waits for the second after it
    // instead of stepping to the same text a few milliseconds later.
    if (start && m_shownSecond * 1000 > passedMs && m_shownSecond * 1000 - passedMs < 1000)
        nextMs = (m_shownSecond + 1) * 1000;
    QPointer<MainController> self(this);
    m_tick = m_seams.clock->startTimer(static_cast<int>(nextMs - passedMs), false, [self, id, start, nextMs] {
        if (!self)
            return;
        if (self->m_isTimerRunning && id == self->m_timerLoopId) {
            // A late turn of the loop shows the time it is now.
            const qint64 nowMs = start ? self->m_seams.clock->nowMs() - *start : 0;
            self->m_shownSecond = std::max(nextMs, nowMs) / 1000;
            self->m_connectionTime = formatElapsed(self->m_shownSecond);
            self->updateListeners();
            self->timer(id);
        } else {
            self->m_connectionTime = QStringLiteral("0:00:00");
        }
    });
}

WatchedConnection MainController::watched(const VpnService &server) const
{
    // Without a selected group the family is unknown: nothing is checked.
    return m_selectedProtocol ? WatchedConnection::of(*m_selectedProtocol, server)
                              : WatchedConnection::of(Protocols{}, server);
}

WatchdogSource watchdogSourceOf(MainController &controller)
{
    const QPointer<MainController> self(&controller);
    WatchdogSource source;
    // A connection that ended by itself is being cleaned up by the command layer already.
    // The records outlive the controller: the source may be asked after it went.
    const ProcessRecords *records = &controller.records();
    source.isConnected = [self, records] { return self && isVpnConnected() && !records->run.over; };
    source.started = [records] { return records->run.started; };
    source.connection = [self] { return self ? self->watchedConnection() : std::nullopt; };
    source.toggleVpn = [self] {
        if (!self)
            return;
        self->noticeEngineGone();
        startDetached(logConnection(), self->toggleVpn(), QStringLiteral("watchdog stop"));
    };
    return source;
}

void MainController::startCounterAndKeepSelection()
{
    if (!m_isTimerRunning) {
        m_isTimerRunning = true;
        timer(std::nullopt, QString::number(QRandomGenerator::global()->bounded(10000)));
        // What starting the engine allocated once (configurations, their
        // encryption, the commands' output) is free again after the quiet span.
        m_freedMemory.request();
    }
    updateListeners();
    if (m_selectedVpnService)
        SharedStore::setSelectedVpnService(*m_selectedVpnService);
    if (m_selectedProtocol)
        SharedStore::setSelectedProtocol(*m_selectedProtocol);
}

void MainController::setVpnService(const VpnService &service)
{
    SharedStore::setSelectedVpnService(service);
    m_selectedVpnService = service;
    updateListeners();
}

void MainController::setProtocol(const Protocols &protocol)
{
    // A group without any server is never selected: there is nothing to connect.
    const VpnService *first = firstServerOf(protocol);
    if (!first) {
        appPrint(logConnection(), "vesk a group without servers is not selected");
        return;
    }
    const VpnService server = *first;
    m_selectedProtocol = protocol;
    SharedStore::setSelectedProtocol(protocol);
    setVpnService(server);
    updateListeners();
}

void MainController::cleanControllerVars()
{
    resetPingingThings();
    m_isPlanExpired = false;
    m_forceStop = false;
    m_reconnect = false;
    m_isDashboardLoaded = false;
    m_pendingReconnect = false;
    m_cancelPinging = false;
    m_serverListOpenCount = 0;
    m_selectedServerPing = 0;
    m_password = QString();
    m_username = QString();
    m_currentPassword = QString();
    m_newPassword = QString(); // a typed password does not outlive the sign-in
    m_confirmNewPassword = QString();
}

const Data *currentDashboard()
{
    if (!DependencyContainer::isRegistered<MainController>())
        return nullptr;
    const auto &reply = DependencyContainer::find<MainController>().loginRp();
    return reply && reply->data ? &*reply->data : nullptr;
}

std::optional<QString> dashboardRenewLink()
{
    const Data *data = currentDashboard();
    if (!data || !data->appData)
        return std::nullopt;
    for (const AppData &entry : *data->appData) {
        if (entry.name == "Account renewal")
            return QString::fromStdString(entry.value.value_or(std::string()));
    }
    return std::nullopt;
}

} // namespace velmorant
