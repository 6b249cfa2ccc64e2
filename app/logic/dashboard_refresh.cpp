// The dashboard side of MainController: fetching it, applying it, the expiry
// re-check, the device-limit path and a refused token.
#include "logic/main_controller.h"

#include "core/localization/localization.h"
#include "core/utils/app_print.h"
#include "core/utils/detached_task.h"
#include "core/utils/in_turns.h"
#include "core/utils/memory_release.h"
#include "data/datastores/local/shared_store.h"
#include "data/datastores/local/singletons.h"
#include "logic/settings_controller.h"

#include <QPointer>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>

namespace velmorant {

namespace {

// Dashboards applied so far: a write in progress gives way to a newer one.
std::uint64_t g_appliedDashboards = 0;

// Writes the applied dashboard to the store a moment after the screens have
// it (a large one takes long to write, and only the next start reads it), over
// several turns of the loop. Dropped after a sign-out or a refused token
// (`stillCurrent`: the cache was cleared), and when a newer dashboard arrives
// (its own write follows). `delay` holds the pause; a newer one replaces it.
void cacheDashboardSoon(MainController *controller, std::unique_ptr<PollTimer> &delay,
                        std::function<bool()> stillCurrent, QuietRelease &freedMemory)
{
    constexpr int delayMs = 1000; // past the frames that show a large dashboard
    const std::uint64_t applied = ++g_appliedDashboards;
    const auto current = [controller, applied, stillCurrent = std::move(stillCurrent)] {
        return applied == g_appliedDashboards && stillCurrent() && controller->isDashboardLoaded()
               && controller->loginRp();
    };
    QuietRelease *release = &freedMemory; // the controller's, which holds this timer
    delay = controller->seams().cacheClock->startTimer(delayMs, false, [controller, current, release] {
        auto write = std::make_shared<SharedStore::DashboardWrite>();
        auto step = std::make_shared<std::function<void()>>();
        *step = [controller, current, release, write, weakStep = std::weak_ptr(step)] {
            if (!current()) {
                release->request();
                return;
            }
            // The store's file is written in pieces too: a whole one at once is a
            // long write on a busy disk.
            if (!write->writeSome(*controller->loginRp(), controller->seams().cacheServersPerTurn)
                || !write->storeSome(controller->seams().cacheBytesPerTurn)) {
                if (const auto next = weakStep.lock())
                    QTimer::singleShot(0, controller, [next] { (*next)(); });
                return;
            }
            release->request(); // the reply's text, its JSON and the written copy
        };
        (*step)();
    });
}

const QString kDeviceLimitMessage = QStringLiteral("overFlowDevicesState");
constexpr int kStartRetryMs = 1000;
constexpr int kBackgroundRetryMs = 3000;

// The expiry rule: "is_expired" when sent, else an empty service list (a reply
// without one does not count).
bool countsAsExpired(const Data &data)
{
    if (data.user->isExpired)
        return *data.user->isExpired;
    return data.services && data.services->empty();
}

// Texts compare as texts, maps by their ordered JSON text; a text and a map differ.
bool authorizationChanged(const VpnService &fresh, const VpnService &current)
{
    const json::Json none;
    return fresh.authorizationString.value_or(none).dump() != current.authorizationString.value_or(none).dump();
}

} // namespace

template <class Record>
void MainController::releaseInTurns(Record &&record)
{
    m_released.add(std::forward<Record>(record));
    if (m_releasing || m_released.empty())
        return;
    m_releasing = true;
    inTurnsOf(this, [this] {
        if (!m_released.step(RecordRelease::serversPerStep))
            return false;
        m_releasing = false;
        m_freedMemory.request();
        return true;
    });
}

bool MainController::isComplete(const LoginRp &reply)
{
    return reply.data && reply.data->user;
}

void MainController::stopConnection()
{
    if (m_vpnStatus == ReqStatus::SUCCESS || m_vpnStatus == ReqStatus::LOADING) {
        ToggleVpnOptions stop;
        stop.forceStop = true;
        // Not awaited: the engines report through the event channels.
        startDetached(logConnection(), toggleVpn(stop), QStringLiteral("stop"));
    }
}

void MainController::endAccountCalls()
{
    ++m_accountEpoch;
    m_retry.reset();
    if (m_dashboardStatus == ReqStatus::LOADING)
        m_dashboardStatus = ReqStatus::INITIAL;
    if (m_manualRefreshStatus == ReqStatus::LOADING)
        m_manualRefreshStatus = ReqStatus::INITIAL;
}

void MainController::scheduleRetry(int delayMs, FetchDataOptions options)
{
    QPointer<MainController> self(this);
    // Replacing the timer drops an earlier pending retry: one chain at a time.
    m_retry = m_seams.retryClock->startTimer(delayMs, false, [self, options] {
        if (!self)
            return;
        self->m_retry.reset();
        startDetached(logAccount(), self->fetchData(options), QStringLiteral("dashboard retry"));
    });
}

QCoro::Task<void> MainController::fetchData(FetchDataOptions options)
{
    if (m_dashboardStatus == ReqStatus::LOADING && !options.forceFetch)
        co_return;
    QPointer<MainController> self(this);
    const quint64 epoch = m_accountEpoch;
    const quint64 request = ++m_dashboardRequests;
    // Named first: no temporaries inside the co_await expression.
    const OnFailure onFailure = [self, options, epoch](const BaseModel &failure) {
        if (self)
            self->dashboardFailed(failure, options, epoch);
    };
    const OnLoading onLoading = [self, options] {
        if (!self)
            return;
        if (options.showLoading)
            Q_EMIT self->loading(true);
        self->m_dashboardStatus = ReqStatus::LOADING;
        if (options.showToast) {
            self->m_manualRefreshStatus = ReqStatus::LOADING;
            self->updateListeners();
        }
    };
    const OnSuccess<LoginRp> onSuccess = [self, options, epoch, request](LoginRp &&reply) {
        if (!self)
            return;
        if (!isComplete(reply)) {
            appPrint(logAccount(), "vesk the dashboard reply lacks its data or user");
            self->dashboardFailed(BaseModel{}, options, epoch);
            return;
        }
        if (epoch != self->m_accountEpoch) { // signed out or refused meanwhile
            if (options.showLoading)
                Q_EMIT self->loading(false);
            return;
        }
        self->m_retry.reset();
        if (options.showToast) {
            self->m_manualRefreshStatus = ReqStatus::SUCCESS;
            if (options.showToastSuccess)
                Q_EMIT self->toast(Toast::success, Localization::tr(QStringLiteral("successRefresh")));
        }
        // A large reply takes many turns to read: one asked for later may be applied already.
        if (request < self->m_appliedRequest) {
            if (options.showLoading)
                Q_EMIT self->loading(false);
            self->updateListeners();
            return;
        }
        self->m_appliedRequest = request;
        self->handleDashboardStates(std::move(reply), options.showLoading, options.navigate, options.refreshServers,
                                    options.reconnectIfPossible);
    };
    co_await m_repository.fetchDashboard(onFailure, onLoading, onSuccess);
}

void MainController::dashboardFailed(const BaseModel &failure, const FetchDataOptions &options, quint64 epoch)
{
    if (epoch != m_accountEpoch) {
        // Cancelled by a sign-out or a refused token: no retry and no toast.
        if (options.showLoading)
            Q_EMIT loading(false);
        return;
    }
    m_dashboardStatus = ReqStatus::FAILED;
    if (failure.message != kDeviceLimitMessage) {
        if (options.navigate) {
            if (SharedStore::getSelectedProtocol() && m_vpnStatus == ReqStatus::SUCCESS) {
                Q_EMIT open(homeRoute(), Opening::replaceAll);
            } else if (SharedStore::getCacheVersion() != SharedStore::cacheVersionValue) {
                FetchDataOptions again;
                again.forceFetch = true;
                again.navigate = true;
                scheduleRetry(kStartRetryMs, again);
            }
        } else {
            FetchDataOptions again;
            again.navigate = false;
            scheduleRetry(kBackgroundRetryMs, again);
        }
    }
    if (options.showLoading)
        Q_EMIT loading(false);
    if (options.showToast) {
        m_manualRefreshStatus = ReqStatus::FAILED;
        updateListeners();
        Q_EMIT toast(Toast::error, Localization::tr(QStringLiteral("failedRefresh")));
    }
}

void MainController::handleDashboardStates(LoginRp reply, bool showLoading, bool navigate, bool refreshServers,
                                           bool reconnectIfPossible)
{
    if (!isComplete(reply)) {
        appPrint(logAccount(), "vesk a dashboard without its data or user is not applied");
        return;
    }
    if (showLoading)
        Q_EMIT loading(false);
    m_dashboardStatus = ReqStatus::SUCCESS;
    m_loginStatus = ReqStatus::SUCCESS;
    releaseInTurns(std::move(m_loginRp)); // the dashboard it replaces
    m_loginRp = std::move(reply);
    const Data &data = *m_loginRp->data;
    m_isDashboardLoaded = true;
    cacheDashboardSoon(
        this, m_cacheDelay, [this, epoch = m_accountEpoch] { return epoch == m_accountEpoch; }, m_freedMemory);

    isChildProtectionEnabled() = data.user->isChildProtectionEnabled.value_or(false);

    const bool expired = countsAsExpired(data);
    if (expired) {
        m_isPlanExpired = true;
        SharedStore::setIsExpire(true);
        stopConnection();
        updateListeners();
    }
    if (SharedStore::getIsExpire() && !expired)
        startDetached(logAccount(), refreshStatus(), QStringLiteral("plan status")); // one at a time

    if (!refreshServers) {
        selectFromStore(data);
        if (navigate)
            Q_EMIT open(homeRoute(), Opening::replaceAll);
        Q_EMIT loading(false);
    } else {
        try {
            reselectFromReply(data, reconnectIfPossible);
        } catch (const std::exception &error) {
            appPrint(logAccount(),
                     QStringLiteral("vesk the server list could not be applied: ") + QString::fromUtf8(error.what()));
            SharedStore::clearVpnCache(); // completes at once: the store writes in memory first
            handleDashboardStates(*m_loginRp); // a copy: `data` stays the applied dashboard
        }
    }

    if (!refreshServers || m_serverListOpenCount % 2 == 0)
        updateListeners();
    SharedStore::setCacheVersion(); // completes at once
    QString description;
    for (const AppData &entry : data.metaData.value_or(std::vector<AppData>{})) {
        if (entry.name == std::string("App Description")) {
            description = QString::fromStdString(entry.value.value_or(std::string()));
            break;
        }
    }
    SharedStore::setAppDescription(description);
    SettingsController::changeAppTheme(data.appColors);
}

void MainController::selectFromStore(const Data &data)
{
    const std::optional<VpnService> storedServer = SharedStore::getSelectedVpnService();
    if (std::optional<Protocols> storedGroup = SharedStore::getSelectedProtocol()) {
        m_selectedProtocol = std::move(storedGroup);
        if (storedServer)
            setVpnService(*storedServer);
        else if (const VpnService *first = firstServerOf(*m_selectedProtocol))
            setVpnService(*first);
        return;
    }
    if (!data.services || data.services->empty())
        return;
    m_selectedProtocol = data.services->front();
    for (const Protocols &group : *data.services) {
        if (!group.countries)
            continue;
        for (const CountryServices &country : *group.countries) {
            if (!country.servers || country.servers->empty())
                continue;
            if (storedServer)
                setVpnService(*storedServer);
            else
                m_selectedVpnService = country.servers->front();
            return;
        }
    }
}

void MainController::reselectFromReply(const Data &data, bool reconnectIfPossible)
{
    if (!m_selectedProtocol || !m_selectedVpnService)
        throw std::runtime_error("no group or server selected yet");
    if (!data.services)
        throw std::runtime_error("no group list");
    const auto found = std::find_if(data.services->begin(), data.services->end(),
                                    [this](const Protocols &group) { return group.icon == m_selectedProtocol->icon; });
    const Protocols *group = found == data.services->end() ? nullptr : &*found;
    if (!group || !group->countries || group->countries->empty())
        throw std::runtime_error("no group of the selected family");
    const VpnService *match = nullptr;
    for (const CountryServices &country : *group->countries) {
        if (!country.servers || country.servers->empty())
            throw std::runtime_error("a country without servers");
        for (const VpnService &server : *country.servers) {
            if (server.id == m_selectedVpnService->id) {
                match = &server;
                break;
            }
        }
        if (match)
            break;
    }
    // `group` and `match` point into the applied dashboard, which outlives this call.
    if (match) {
        if (authorizationChanged(*match, *m_selectedVpnService))
            reconnectWith(*match, reconnectIfPossible);
        if (m_pendingReconnect && reconnectIfPossible)
            reconnectWith(*match, reconnectIfPossible);
        setVpnService(*match);
        updateListeners();
    }
    releaseInTurns(std::move(m_selectedProtocol));
    m_selectedProtocol = *group; // shares the group's server lists
    if (!match) {
        stopConnection();
        setVpnService(*firstServerOf(*m_selectedProtocol));
    }
}

void MainController::reconnectWith(const VpnService &fresh, bool reconnectIfPossible)
{
    m_selectedVpnService = fresh;
    if (m_vpnStatus == ReqStatus::SUCCESS && reconnectIfPossible) {
        m_pendingReconnect = false;
        ToggleVpnOptions again;
        again.reconnect = true;
        // Stops; the stop's code starts the fresh configuration.
        startDetached(logConnection(), toggleVpn(again), QStringLiteral("reconnect"));
    } else {
        m_pendingReconnect = true;
    }
}

QCoro::Task<void> MainController::refreshStatus()
{
    if (m_accountRefreshStatus == ReqStatus::LOADING)
        co_return;
    m_accountRefreshStatus = ReqStatus::LOADING;
    QPointer<MainController> self(this);
    const OnFailure onFailure = [self](const BaseModel &) {
        if (!self)
            return;
        self->m_accountRefreshStatus = ReqStatus::FAILED;
        Q_EMIT self->loading(false);
    };
    const OnLoading onLoading = [self] {
        if (!self)
            return;
        self->m_accountRefreshStatus = ReqStatus::LOADING;
        Q_EMIT self->loading(true);
    };
    const OnSuccess<JustMessageRp> onSuccess = [self](const JustMessageRp &) {
        if (!self)
            return;
        Q_EMIT self->loading(false);
        self->m_isPlanExpired = false;
        SharedStore::setIsExpire(false);
        self->m_accountRefreshStatus = ReqStatus::SUCCESS;
        self->updateListeners();
    };
    co_await m_repository.refreshStatus(onFailure, onLoading, onSuccess);
}

void MainController::goForceToRestrictDevice(OverflowDevices overflow)
{
    std::erase_if(overflow.devices, [](const Devices &device) { return device.isActive == true; });
    m_retry.reset(); // the refusal is never retried
    stopConnection();
    const QString refusalToken =
        overflow.token ? QString::fromStdString(*overflow.token) : SharedStore::getEncryptedToken();
    m_repository.session().setToken(refusalToken);
    SharedStore::setEncryptedToken(refusalToken);
    m_overflowDevices = std::move(overflow);
    Q_EMIT open(QStringLiteral("/RESTRICT_DEVICES_SCREEN"), Opening::push);
}

void MainController::openAccountDevices(OverflowDevices devices)
{
    m_overflowDevices = std::move(devices);
    updateListeners();
}

void MainController::handleRejectedToken()
{
    endAccountCalls();
    m_repository.session().setToken(QString()); // no later call sends the refused token again
    stopConnection();
    startDetached(logAccount(), SharedStore::clearCache(false, true), QStringLiteral("clear cache"));
    Q_EMIT open(QStringLiteral("/"), Opening::replaceAll);
}

} // namespace velmorant
