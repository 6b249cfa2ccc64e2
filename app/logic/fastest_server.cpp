// The fastest-server search of MainController: the delay search over the
// selected group's servers tested for the user's provider, the engine's own
// balancer over all of them (the core rule), and the single-server test.
#include "logic/main_controller.h"

#include "core/localization/localization.h"
#include "core/plugin_port/core_ping.h"
#include "core/utils/app_print.h"
#include "core/utils/detached_task.h"
#include "core/utils/signal_wait.h"
#include "data/datastores/local/shared_store.h"


#include <algorithm>
#include <cmath>

namespace velmorant {

namespace {

// The candidate cap: makeTempFromAllServices keeps the first ten tested servers in dashboard
// order, so a group with 14 tested servers has only its first 10 delay-tested.
constexpr int kMaxCandidates = 10;
// The wait after the stop has cleared the engines and before the first delay test; it is held in
// m_searchStart or m_singleStart, so resetting that member cancels it.
constexpr int kPauseBeforeTestsMs = 1000;

// Null when there is no reply or the reply has no data; every caller checks before using it.
const Data *dashboardOf(const std::optional<LoginRp> &reply)
{
    return reply && reply->data ? &*reply->data : nullptr;
}

// The first "speed_check_type" entry of the metadata decides.
bool isCoreRule(const Data *dashboard)
{
    // Without a dashboard, without metadata, or with no such entry, the per-server delay search
    // runs instead of the balancer.
    if (!dashboard || !dashboard->metaData)
        return false;
    for (const AppData &entry : *dashboard->metaData)
        if (entry.name == "speed_check_type")
            return entry.value == "observatory";
    return false;
}

// These families are removed from the candidates before any test runs, so they are never
// delay-tested or put in the balancer.
bool hasNoDelayTest(const VpnService &server)
{
    switch (server.protocolType.value_or(ProtocolType::unknown)) {
    case ProtocolType::openconnect_protocol:
    case ProtocolType::naive_protocol:
    case ProtocolType::ww_protocol:
    case ProtocolType::mieru_protocol:
        return true;
    default:
        return false;
    }
}

// Only a JSON true under the provider's icon code counts: with {"x": true} and code "x" the server
// is tested, but a missing code, a non-object map or {"x": "true"} exclude it.
bool isTestedFor(const VpnService &server, const ISP &isp)
{
    if (!server.testIsps || !server.testIsps->is_object() || !isp.iconCode)
        return false;
    const auto entry = server.testIsps->find(*isp.iconCode);
    return entry != server.testIsps->end() && entry->is_boolean() && entry->get<bool>();
}

// Used for log lines: the name, else the id, else "?".
QString nameOrId(const VpnService &server)
{
    return QString::fromStdString(server.name.value_or(server.id.value_or("?")));
}

// The provider's name in the current language, taken from its langs object; it is empty when
// anything is missing, and the noCompatibleConnectionFound toast uses it.
QString ispName(const std::optional<ISP> &isp)
{
    if (!isp || !isp->langs || !isp->langs->is_object())
        return {};
    const auto name = isp->langs->find(Localization::currentLocale().languageCode.toStdString());
    return name != isp->langs->end() && name->is_string() ? QString::fromStdString(name->get<std::string>()) : QString();
}

// Ends a test and frees it once its own handler has returned.
void dropTest(QPointer<CorePing> &test)
{
    if (!test)
        return;
    test->cancel();
    // Both delay handlers call this from inside the test's own callback, so the object is only
    // scheduled for deletion, and the pointer is cleared so a second call does nothing.
    test->deleteLater();
    test.clear();
}

} // namespace

// A provider passed in is saved to the store, otherwise the stored one is read; the search then
// runs with no single server, so it is a full search.
QCoro::Task<void> MainController::prepareForCheckingConnection(CheckingConnectionOptions options)
{
    const bool coreRule = isCoreRule(dashboardOf(m_loginRp));
    std::optional<ISP> isp = std::move(options.internetProviderType);
    if (isp)
        SharedStore::setInternetProviderType(*isp);
    else
        isp = SharedStore::getInternetProviderType();
    // Providers are compared by icon code only: a new provider object with the same code as the
    // current one leaves the current object in place.
    const auto codeOf = [](const std::optional<ISP> &provider) { return provider ? provider->iconCode : std::nullopt; };
    if (codeOf(isp) != codeOf(m_internetProviderType))
        m_internetProviderType = std::move(isp);
    // An empty vpnService makes handleServerRealPingDelay take the full-search track rather than
    // the single-server test.
    const RealPingDelayOptions search{.handleWithCoreRule = coreRule, .navigate = options.navigate, .vpnService = {}};
    co_await handleServerRealPingDelay(search);
}

// Two tracks share this code: a single test, when vpnService is set, uses m_singleId, m_singleTest
// and m_singleStart, and a full search uses m_searchId, m_searchTest and m_searchStart. Each call
// bumps the id of its own track, so callbacks of an older call of the same kind return early.
QCoro::Task<void> MainController::handleServerRealPingDelay(RealPingDelayOptions options)
{
    QPointer<MainController> self(this);
    const bool single = options.vpnService.has_value();
    quint64 id = 0;
    if (single) {
        // A single test leaves a running search alone: only an older single test is dropped.
        id = ++m_singleId;
        dropTest(m_singleTest);
        m_singleStart.reset();
    } else {
        id = ++m_searchId;
        dropTest(m_searchTest);
        m_searchStart.reset();
        m_searchRunning = false;
        resetPingingThings();
        // resetPingingThings has just emptied the list, so this always rebuilds it from the
        // current dashboard, group and provider.
        makeTempFromAllServices();
        std::erase_if(m_pingCandidates, hasNoDelayTest);
        // Nothing left to test: the toast names the provider, no screen opens, and m_searchRunning
        // stays false from the reset above.
        if (m_pingCandidates.empty()) {
            Q_EMIT toast(Toast::error, Localization::tr(QStringLiteral("noCompatibleConnectionFound"),
                                                        {ispName(m_internetProviderType)}));
            co_return;
        }
        // Only the delay search shows the progress route and counts as running; the core rule goes
        // straight to the balancer.
        if (!options.handleWithCoreRule)
            Q_EMIT open(QStringLiteral("/FAST_CONNECT2_ROUTE"), Opening::push);
        m_searchRunning = !options.handleWithCoreRule;
    }
    m_cancelPinging = false;
    updateListeners();

    // With a connection up or starting, the toggle stops it first; that stop is not awaited here,
    // because waitForStop watches for it.
    if (m_vpnStatus == ReqStatus::SUCCESS || m_vpnStatus == ReqStatus::LOADING)
        startDetached(logConnection(), toggleVpn(), QStringLiteral("stop"));
    // False when a newer call of the same kind or cancelSearch bumped the id, or when the
    // controller is gone; self is checked again after the suspension.
    if (!co_await waitForStop(id, single) || !self)
        co_return;

    // The core rule builds the engine's balancer from the candidates without testing any of them;
    // a single test never takes this path.
    if (options.handleWithCoreRule && !single) {
        connectBalancer(options.navigate.value_or(true));
        co_return;
    }
    // The pause goes into its track's member, so a newer call of the same kind resets it and the
    // first test, at index 0, never starts.
    std::unique_ptr<PollTimer> &pause = single ? m_singleStart : m_searchStart;
    pause = m_seams.clock->startTimer(
        kPauseBeforeTestsMs, false, [this, id, server = std::move(options.vpnService)] { getRealPing(id, 0, server); });
}

// Resumes on each emission of changed and checks again; when no stop is running it returns at
// once. The result tells whether this call is still the latest of its track.
QCoro::Task<bool> MainController::waitForStop(quint64 searchId, bool single)
{
    QPointer<MainController> self(this);
    const auto current = [&] { return self && searchId == (single ? m_singleId : m_searchId); };
    // The toggle decides between start and stop by the engines' records: the
    // new engines start only once the stop has cleared them.
    while (current() && isStopping())
        co_await nextEmission(this, &MainController::changed);
    co_return current();
}

// The shown delay reads 0 until handleSingleDelay writes a measured one.
void MainController::awaitServerDelay()
{
    m_selectedServerPing = 0;
    updateListeners();
}

void MainController::cancelSearch()
{
    // A waitForStop loop of the search also ends on this, and its call returns without testing.
    ++m_searchId; // a result still on its way is dropped
    dropTest(m_searchTest);
    m_searchStart.reset();
    m_searchRunning = false;
    m_cancelPinging = true;
    resetPingingThings();
    updateListeners();
}

void MainController::resetPingingThings()
{
    m_pingProgress = 0;
    m_pingedCount = 0;
    m_pingCandidates.clear();
}

// Builds the list only when it is empty, from the groups with the same icon as the selected group
// and only the servers tested for the chosen provider. A missing dashboard, group or provider
// throws, is logged and leaves the list empty, which the search then reports as no compatible
// connection.
void MainController::makeTempFromAllServices()
{
    if (m_pingCandidates.empty()) {
        try {
            const Data *dashboard = dashboardOf(m_loginRp);
            if (!dashboard || !dashboard->services)
                throw std::runtime_error("no dashboard");
            if (!m_selectedProtocol)
                throw std::runtime_error("no protocol group selected");
            if (!m_internetProviderType)
                throw std::runtime_error("no internet provider chosen");
            for (const Protocols &group : *dashboard->services) {
                if (group.icon != m_selectedProtocol->icon || !group.countries)
                    continue;
                for (const CountryServices &country : *group.countries)
                    for (const VpnService &server : serversOf(country))
                        if (isTestedFor(server, *m_internetProviderType))
                            m_pingCandidates.push_back(server.deepCopy());
            }
        } catch (const std::exception &error) {
            appPrint(logConnection(), QStringLiteral("fastest server candidates: ") + QString::fromUtf8(error.what()));
        }
    }
    m_pingedCount = 0;
    m_pingProgress = 0;
    // Truncation keeps dashboard order; the progress denominator is the truncated size.
    if (m_pingCandidates.size() > kMaxCandidates)
        m_pingCandidates.resize(kMaxCandidates);
}

void MainController::getRealPing(quint64 searchId, int next, std::optional<VpnService> vpnService)
{
    // Without a dashboard nothing is tested; a full search is only marked as no longer running.
    if (!m_isDashboardLoaded) {
        if (!vpnService)
            m_searchRunning = false;
        return;
    }
    if (vpnService) {
        // A copy is captured so the handler can log the server after the optional has been moved
        // into the test.
        const VpnService server = *vpnService;
        m_singleTest = new CorePing([this, searchId, server](int delay) { handleSingleDelay(searchId, server, delay); },
                                    *m_seams.clock, this);
        startDetached(logConnection(), m_singleTest->getRealPingAService(std::move(*vpnService)),
                      QStringLiteral("single delay test"));
        return;
    }
    // An index outside the list ends the chain quietly.
    if (next < 0 || std::size_t(next) >= m_pingCandidates.size())
        return;
    // Tests run one at a time: each result's handler starts the test of the next index.
    m_searchTest = new CorePing([this, searchId, next](int delay) { handleSearchDelay(searchId, next, delay); },
                                *m_seams.clock, this);
    startDetached(logConnection(), m_searchTest->getRealPingAService(m_pingCandidates[std::size_t(next)]),
                  QStringLiteral("delay test"));
}

void MainController::handleSearchDelay(quint64 searchId, int next, int delay)
{
    if (searchId != m_searchId)
        return; // a cancelled or older search
    dropTest(m_searchTest);
    // With the cancel flag set, the search ends and its progress is cleared without choosing or
    // connecting a server.
    if (m_cancelPinging) {
        m_searchRunning = false;
        resetPingingThings();
        updateListeners();
        return;
    }
    if (std::size_t(next) >= m_pingCandidates.size())
        return;
    m_pingedCount += 1;
    // For example, the third result out of 10 candidates gives 0.3; the clamp keeps the value
    // within 0 to 1.
    m_pingProgress = std::clamp(m_pingedCount / double(m_pingCandidates.size()), 0.0, 1.0);
    updateListeners();
    VpnService &candidate = m_pingCandidates[std::size_t(next)];
    appPrint(logConnection(), nameOrId(candidate) + QStringLiteral(" : ") + QString::number(delay));
    candidate.ping = delay;
    // The chain continues until the last index has reported; only then is a server chosen.
    if (std::size_t(next) + 1 < m_pingCandidates.size()) {
        getRealPing(searchId, next + 1, std::nullopt);
        return;
    }

    m_searchRunning = false;
    try {
        // Every negative delay is a failed test, not a fast server.
        std::erase_if(m_pingCandidates, [](const VpnService &server) { return server.ping.value_or(-1) < 0; });
        // When every test failed, the home screen opens with an error toast and nothing connects.
        if (m_pingCandidates.empty()) {
            Q_EMIT open(homeRoute(), Opening::replaceAll);
            Q_EMIT toast(Toast::error, Localization::tr(QStringLiteral("noFastConnectionFound")));
            return;
        }
        // A stable sort keeps dashboard order among equal delays: delays 120, 80 and 80 put the
        // second candidate first, then the third.
        std::stable_sort(m_pingCandidates.begin(), m_pingCandidates.end(),
                         [](const VpnService &a, const VpnService &b) { return *a.ping < *b.ping; });
        for (const VpnService &server : m_pingCandidates)
            appPrint(logConnection(), nameOrId(server) + QStringLiteral(" : ") + QString::number(*server.ping));
        // A copy, because setSortedVpnService erases the front entry it would otherwise refer to.
        const VpnService fastest = m_pingCandidates.front();
        setSortedVpnService(fastest);
        ToggleVpnOptions connect;
        connect.isFastServerFirstTime = true;
        startDetached(logConnection(), toggleVpn(connect), QStringLiteral("connect to the fastest"));
        Q_EMIT open(homeRoute(), Opening::replaceAll);
    } catch (const std::exception &error) {
        appPrint(logConnection(), QStringLiteral("fastest server choice: ") + QString::fromUtf8(error.what()));
    }
}

// Drops the front candidate, then looks the server up by id in the dashboard and selects that
// listing and its group. It also marks the configuration as fastest but not as balancer-built;
// when the id is not found, the selection is unchanged.
void MainController::setSortedVpnService(const VpnService &fastest)
{
    if (!m_pingCandidates.empty())
        m_pingCandidates.erase(m_pingCandidates.begin());
    const Data *dashboard = dashboardOf(m_loginRp);
    if (dashboard && dashboard->services) {
        // With several listings of the server, the last one in dashboard order stays selected.
        for (const Protocols &group : *dashboard->services)
            for (const CountryServices &country : group.countries.value_or(std::vector<CountryServices>{}))
                for (const VpnService &server : serversOf(country))
                    if (server.id == fastest.id) {
                        SharedStore::setSelectedVpnService(server);
                        m_selectedVpnService = server;
                        m_selectedProtocol = group;
                        SharedStore::setIsCurrentConfigFastest(true);
                        SharedStore::setIsCurrentConfigBalancerFastest(false);
                    }
    }
    updateListeners();
}

// Delays above 5 are divided by 2.5 and rounded: 100 gives 40, 7 gives 3 and 6 gives 2, while 5 or
// less and any negative result pass unchanged.
int MainController::singleTestDelay(int measured)
{
    return measured > 5 ? int(std::lround(measured / 2.5)) : measured;
}

void MainController::handleSingleDelay(quint64 searchId, const VpnService &server, int delay)
{
    if (searchId != m_singleId)
        return; // a test of another server followed
    dropTest(m_singleTest);
    // The stored and logged value is the scaled one, not the measured one.
    m_selectedServerPing = singleTestDelay(delay);
    appPrint(logConnection(), nameOrId(server) + QStringLiteral(" : ") + QString::number(m_selectedServerPing));
    updateListeners();
}

// Builds one Xray configuration holding every eligible candidate's proxy outbound behind the
// engine's balancer and connects to it; any malformed member stops the whole attempt without
// connecting.
void MainController::connectBalancer(bool navigate)
{
    std::vector<VpnService> members;
    for (const VpnService &candidate : m_pingCandidates)
        if (candidate.protocolType != ProtocolType::singbox_protocol && candidate.isReadyToApply == false)
            members.push_back(candidate);
    if (members.empty()) {
        appPrint(logConnection(), "vesk no server suits the engine's balancer");
        return;
    }
    // The base is the first member with a rule id, or the first member when none has one.
    const auto based = std::find_if(members.begin(), members.end(),
                                    [](const VpnService &server) { return server.config.ruleId.has_value(); });
    const std::size_t baseIndex = based == members.end() ? 0 : std::size_t(based - members.begin());

    json::Json collected = json::Json::array();
    std::vector<std::string> ids;
    json::Json baseOutbounds;
    // Each member's outbounds tagged "proxy" are renamed "proxy-<id>"; those of non-base members
    // are appended to the base's list. With members A as base and B, the base list holds its own
    // outbounds with proxy-A, then proxy-B. A member without a proxy outbound gets no selector
    // entry.
    for (std::size_t index = 0; index < members.size(); ++index) {
        const VpnService &member = members[index];
        const SharedOptional<json::Json> &outbounds = member.authorizationString;
        if (!outbounds || !outbounds->is_array()) {
            appPrint(logConnection(),
                     QStringLiteral("vesk server %1: its outbounds are not a list").arg(nameOrId(member)));
            return;
        }
        json::Json own = *outbounds;
        bool tagged = false;
        for (json::Json &outbound : own) {
            if (!outbound.is_object()) {
                appPrint(logConnection(),
                         QStringLiteral("vesk server %1: an outbound is not an object").arg(nameOrId(member)));
                return;
            }
            if (outbound.value("tag", json::Json()) != "proxy")
                continue;
            outbound["tag"] = "proxy-" + member.id.value_or("");
            // The base keeps its own in its list: appended again its tag would repeat.
            if (index != baseIndex)
                collected.push_back(outbound);
            tagged = true;
        }
        if (tagged)
            ids.push_back(member.id.value_or(""));
        if (index == baseIndex)
            baseOutbounds = std::move(own);
    }
    for (const json::Json &outbound : collected)
        baseOutbounds.push_back(outbound);

    const Data *dashboard = dashboardOf(m_loginRp);
    const std::optional<v2ray::PingConfig> pingConfig = dashboard ? dashboard->pingConfig : std::nullopt;
    std::vector<std::string> selector;
    for (const std::string &id : ids)
        selector.push_back("proxy-" + id);
    v2ray::Balancer balancer;
    balancer.tag = "balancer";
    balancer.selector = selector;
    // The strategy comes from the dashboard's ping config, with leastPing when none is given.
    balancer.strategy.type = pingConfig && pingConfig->balancer_strategy_type ? *pingConfig->balancer_strategy_type
                                                                              : std::string("leastPing");
    if (ids.size() >= 2) // every member but the last can be drawn
        balancer.fallbackTag = "proxy-" + ids[std::size_t(m_seams.balancerRandom.bounded(int(ids.size() - 1)))];

    // Every change below goes to this copy, which is then selected and connected as customService.
    VpnService base = members[baseIndex];
    if (!base.config.v2rayCoreConfig) {
        appPrint(logConnection(), QStringLiteral("vesk server %1: no Xray configuration").arg(nameOrId(base)));
        return;
    }
    v2ray::V2rayCoreConfig &xray = *base.config.v2rayCoreConfig;
    // Without routing, no balancer is set, though the observatory and the merged outbounds are
    // still written.
    if (xray.routing)
        xray.routing->balancers = std::vector<v2ray::Balancer>{balancer};
    v2ray::BurstObservatory observatory;
    observatory.subjectSelector = selector;
    observatory.pingConfig = v2ray::PingConfig::forRunning(pingConfig);
    xray.burstObservatory = std::move(observatory);
    // The merged list is stored as JSON text.
    xray.customOutbounds = baseOutbounds.dump();

    setVpnService(base);
    ToggleVpnOptions connect;
    connect.customService = base;
    startDetached(logConnection(), toggleVpn(connect), QStringLiteral("connect to the balancer"));
    // The store marks the configuration as both fastest and balancer-built, unlike
    // setSortedVpnService.
    SharedStore::setIsCurrentConfigFastest(true);
    SharedStore::setIsCurrentConfigBalancerFastest(true);
    if (navigate)
        Q_EMIT open(homeRoute(), Opening::replaceAll);
}

} // namespace velmorant
