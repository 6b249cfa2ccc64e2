/*
 * Builds a signed-in app session for benchmarks and supplies the timing tools that measure it.
 * prepare starts a TLS account service, either in this process or in a child running serveMain,
 * scripted with the dashboard from productDashboard; it then sets up storage, engines and
 * credentials, and startSignedIn shows the root view and waits for a home screen over a loaded
 * dashboard. All timings share one clock through nowNs, and spinFor records every loop turn of 1
 * ms or more so longestTurnMs and busiestTurnCpuMs can query a window later. PaintWatch,
 * EventTally and restFor observe paints, events and per-thread wake-ups, and figures() carries the
 * results out on the original stdout.
 */
#include "product_session.h"
#include "proc_tasks.h"

#include "core/utils/memory_release.h"

#include "composition/app.h"
#include "composition/binding.h"
#include "core/config/http_config.h"
#include "core/config/local_storage.h"
#include "core/dependency_container.h"
#include "core/localization/localization.h"
#include "core/navigation/navigator.h"
#include "core/plugin_port/platform.h"
#include "core/widgets/cached_network_svg_image.h"
#include "core/utils/cmd/process_records.h"
#include "data/datastores/app_service.h"
#include "data/datastores/local/shared_store.h"
#include "core/utils/cmd/commands_unix.h"
#include "data/datastores/local/session.h"
#include "data/datastores/local/singletons.h"
#include "logic/main_controller.h"
#include "logic/tray_menu.h"
#include "ui/screens/home/home_screen.h"
#include "ui/screens/splash/splash_screen.h"
#include "ui/widgets/dialog_host.h"

#include "account_service/account_service_standin.h"
#include "services/preferences_plugin.h"

#include "support/engine_folder.h"
#include "support/fake_platform_services.h"
#include "support/no_session_bus.h"
#include "support/standin_tools.h"
#include "support/task_runner.h"
#include "support/test_certificates.h"
#include "support/test_key_material.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>
#include <QTest>

#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <optional>

namespace velmorant::bench {

using velmorant::testing::runTask;
using velmorant::testing::TestKeys;

namespace {

// Every scripted route is this prefix plus its own tail, for example "/v2.0/client/dashboard".
const QString kApi = QStringLiteral("/v2.0/client");

// The timer starts on the first call from any helper, so every nowNs value counts from that moment
// and values from different helpers can be compared.
QElapsedTimer &clock()
{
    static QElapsedTimer timer = [] {
        QElapsedTimer started;
        started.start();
        return started;
    }();
    return timer;
}

// The replies a signed-in home screen asks for besides the dashboard.
void scriptService(tools::AccountServiceStandin &service, const QByteArray &dashboard)
{
    // The dashboard goes out through setPayloadReply together with the test settings key and IV.
    // The other routes get fixed status and JSON body pairs.
    service.setPayloadReply(kApi + QStringLiteral("/dashboard"), dashboard, TestKeys::settingsKey().toUtf8(),
                            TestKeys::settingsIv().toUtf8());
    service.setReply(kApi + QStringLiteral("/app-updates"), {200, R"({"data": {"version": "2.4.0"}})"});
    service.setReply(kApi + QStringLiteral("/notifications"), {200, R"({"notifications": []})"});
    service.setReply(kApi + QStringLiteral("/refresh-status"), {200, R"({"message": "Okay"})"});
    service.setReply(kApi + QStringLiteral("/update-traffic-usage"), {200, R"({"message": "Okay"})"});
}

// The service in this process, noting when it hands over a dashboard.
class TimedService : public tools::AccountServiceStandin {
public:
    // Set to nowNs after each dashboard request is handled, so a later request overwrites it. It
    // stays 0 until the first one.
    qint64 dashboardReplyNs = 0;

protected:
    bool handleRequest(const QHttpServerRequest &request, QTcpSocket *socket) override
    {
        // The base handler runs first, so the timestamp is taken after the reply is handled.
        // requests().back() is read as the request just handled.
        const bool handled = AccountServiceStandin::handleRequest(request, socket);
        if (requests().back().path.endsWith(QLatin1String("/dashboard")))
            dashboardReplyNs = nowNs();
        return handled;
    }
};

// An Xray server of share-link form pointing at the loopback.
json::Json xrayServer(int index, const std::string &city)
{
    // The id also closes the share link after '#'. The port is 20000 + index % 20000, so index 3
    // gets 20003 and index 20003 wraps to 20003 as well.
    const std::string id = "srv-" + std::to_string(index);
    json::Json server = {{"id", id},
                         {"name", city + " " + std::to_string(index)},
                         {"protocol_type", "v2ray_protocol"},
                         {"authorization_string", "vless://0b9c3f62-1c52-4d64-9a5e-2d3c47a1f0aa@127.0.0.1:"
                                                      + std::to_string(20000 + index % 20000)
                                                      + "?encryption=none&type=tcp#" + id}};
    // Only indexes 1, 5, 9 and so on get a status colour and two tags. index % 8 picks the colour:
    // indexes 1 and 9 take the first colour, indexes 5 and 13 the second.
    if (index % 4 == 1) {
        server["status_color"] = index % 8 == 1 ? "#2EA043" : "#D32F2F";
        server["tags"] = json::Json::array({json::Json{{"translations", {{"en", "Streaming"}, {"fa", "استریم"}}}},
                                            json::Json{{"translations", {{"en", "Gaming"}, {"fa", "بازی"}}}}});
    }
    return server;
}

struct CountryRow {
    const char *code;
    const char *english;
    const char *persian;
    const char *city;
};

// productDashboard cycles through these rows, so any number of countries reuses these twelve codes
// and icons.
constexpr std::array<CountryRow, 12> kCountries = {{
    {"DEU", "Germany", "آلمان", "Frankfurt"},
    {"NLD", "Netherlands", "هلند", "Amsterdam"},
    {"FRA", "France", "فرانسه", "Paris"},
    {"GBR", "United Kingdom", "انگلستان", "London"},
    {"USA", "United States", "آمریکا", "New York"},
    {"CAN", "Canada", "کانادا", "Toronto"},
    {"FIN", "Finland", "فنلاند", "Helsinki"},
    {"SWE", "Sweden", "سوئد", "Stockholm"},
    {"TUR", "Turkey", "ترکیه", "Istanbul"},
    {"ARE", "United Arab Emirates", "امارات", "Dubai"},
    {"JPN", "Japan", "ژاپن", "Tokyo"},
    {"SGP", "Singapore", "سنگاپور", "Singapore"},
}};

} // namespace

// Unless VELMORANT_BENCH_VERBOSE is set, this duplicates stdout, points descriptor 1 at /dev/null
// so that everything else the program prints is silenced, and writes the figures to the duplicate.
// When verbose is set or dup fails, it writes straight to stdout. The static makes this happen
// once per process, and the QFile is kept for the whole run.
QTextStream &figures()
{
    static QFile *file = [] {
        auto *out = new QFile;
        const int own = qEnvironmentVariableIsSet("VELMORANT_BENCH_VERBOSE") ? -1 : dup(STDOUT_FILENO);
        if (own < 0) {
            out->open(stdout, QIODevice::WriteOnly | QIODevice::Unbuffered);
            return out;
        }
        // Flushed before dup2 so that text already buffered for stdout reaches the real output and
        // not /dev/null.
        std::fflush(stdout);
        const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        dup2(null, STDOUT_FILENO);
        close(null);
        out->open(own, QIODevice::WriteOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle);
        return out;
    }();
    static QTextStream stream(file);
    return stream;
}

// pid 0 reads this process. For a line such as "VmRSS:   5120 kB", mid(6) and trimmed give "5120
// kB" and the first word gives 5120. The result is -1 if the file is unreadable or has no such
// line.
long residentKb(qint64 pid)
{
    QFile status(pid ? QStringLiteral("/proc/%1/status").arg(pid) : QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    return -1;
}

qint64 nowNs()
{
    return clock().nsecsElapsed();
}

// CPU time of the calling thread only, so differences taken on the main thread leave out the work
// of other threads.
qint64 threadCpuNs()
{
    timespec used{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &used);
    return static_cast<qint64>(used.tv_sec) * 1'000'000'000 + used.tv_nsec;
}

namespace {
// Each turn spinFor ran, the newest last.
struct SpunTurn {
    qint64 start;
    qint64 end;
    qint64 cpuNs; // the main thread's CPU time in it
};
// One history shared by spinFor, which appends to it, and longestTurnMs and busiestTurnCpuMs,
// which read it.
std::vector<SpunTurn> &spunTurns()
{
    static std::vector<SpunTurn> turns;
    return turns;
}
} // namespace

// DeferredDelete events are sent explicitly so that objects queued with deleteLater are destroyed
// within this turn. The return value is the turn's wall time in milliseconds.
double loopTurn()
{
    const qint64 start = nowNs();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return static_cast<double>(nowNs() - start) / 1e6;
}

// done is tested before every turn and once more at the end, and that last value is returned. A
// done that never becomes true turns this into a plain wait of timeoutMs. The timeout is only
// checked between turns, so a long turn can overrun it.
bool spinFor(const std::function<bool()> &done, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < timeoutMs) {
        const qint64 start = nowNs();
        const qint64 cpu = threadCpuNs();
        // Idle passes are many and short: only a turn that could matter is kept.
        if (loopTurn() < 1.0)
            continue;
        // When the history passes a million turns it is emptied whole, so a later query loses
        // every turn recorded before that point.
        if (spunTurns().size() > 1'000'000)
            spunTurns().clear();
        spunTurns().push_back({start, nowNs(), threadCpuNs() - cpu});
    }
    return done();
}

// A turn counts if it overlaps the window at all. A turn from 5 to 12 ms with a window of 10 to 20
// ms adds its full 7 ms. The result is 0 when no recorded turn of 1 ms or more overlaps.
double longestTurnMs(qint64 fromNs, qint64 toNs)
{
    qint64 longest = 0;
    for (const SpunTurn &turn : spunTurns())
        if (turn.end > fromNs && turn.start < toNs)
            longest = std::max(longest, turn.end - turn.start);
    return static_cast<double>(longest) / 1e6;
}

// Uses the same overlap rule as longestTurnMs but reports the largest main-thread CPU time of one
// turn.
double busiestTurnCpuMs(qint64 fromNs, qint64 toNs)
{
    qint64 most = 0;
    for (const SpunTurn &turn : spunTurns())
        if (turn.end > fromNs && turn.start < toNs)
            most = std::max(most, turn.cpuNs);
    return static_cast<double>(most) / 1e6;
}

// values is taken by copy, so the caller's order is kept. The index rounds fraction × (n − 1):
// with 5 values, 0.5 gives 2.5, which becomes index 2 (the middle value), and 0.95 gives 4.3,
// which becomes index 4 (the largest). An empty input gives 0.
double quantile(std::vector<double> values, double fraction)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const auto index = static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(index, values.size() - 1)];
}

// countries is raised to at least 1. Country c uses row c % 12, and from c = 12 onward its names
// get " c" appended so they stay distinct; c = 13 becomes "Netherlands 13". Servers are dealt
// round-robin, so 40 servers over 12 countries give countries 0 to 3 four servers each and the
// rest three.
json::Json productDashboard(int servers, int countries)
{
    countries = std::max(1, countries);
    json::Json countryList = json::Json::array();
    for (int c = 0; c < countries; ++c) {
        const CountryRow &row = kCountries[static_cast<std::size_t>(c) % kCountries.size()];
        const std::string suffix = c < static_cast<int>(kCountries.size()) ? "" : " " + std::to_string(c);
        countryList.push_back({{"id", "c-" + std::to_string(c)},
                               {"code", row.code},
                               {"icon_path", std::string("https://icons.test/") + row.code + ".svg"},
                               {"country_name_translations", {{"en", row.english + suffix}, {"fa", row.persian + suffix}}},
                               {"servers", json::Json::array()}});
    }
    for (int i = 0; i < servers; ++i) {
        // The reference stays valid because countryList is not resized inside this loop.
        json::Json &country = countryList[static_cast<std::size_t>(i % countries)];
        const CountryRow &row = kCountries[static_cast<std::size_t>(i % countries) % kCountries.size()];
        country["servers"].push_back(xrayServer(i, row.city));
    }
    // Fixed account, plan and app fields. Only "Services" depends on the arguments.
    json::Json dashboard = json::Json::parse(R"json({
      "token": "tok-bench",
      "User": {"id": "u-bench", "username": "dana", "name": "Dana Example", "is_child_protection_enabled": false},
      "activePlan": {
        "created_at": "1403-01-01 10:00:00", "expire_date": "1499-01-31 10:00:00",
        "plan_traffic_amount": 40, "full_used_amount": 10, "total_remaining_traffic": 30,
        "total_remaining_days": 200, "is_plan_traffic_amount_unlimited": false,
        "traffic_amount_unit_translations": {"en": "GB", "fa": "گیگ"},
        "title_translations": {"en": "Gold", "fa": "طلایی"}
      },
      "in_queue_plans": [],
      "appData": [{"name": "Account renewal", "value": "https://shop.example/renew"}],
      "backgroundPattren": "World",
      "sim_isps": [{"icon_code": "MCI", "langs": {"en": "Hamrah-e Aval", "fa": "همراه اول"}},
                   {"icon_code": "MTN", "langs": {"en": "Irancell", "fa": "ایرانسل"}}]
    })json");
    // All countries sit under one service group. countryList is moved in and not used afterwards.
    dashboard["Services"] = json::Json::array(
        {json::Json{{"id", "g-xray"}, {"name", "Xray"}, {"icon", "xray"}, {"countries", std::move(countryList)}}});
    return dashboard;
}

// --- ProductSession ---

struct ProductSession::Parts {
    velmorant::testing::ScopedKeyMaterial keys;
    QTemporaryDir root;
    QTemporaryDir engines;
    velmorant::testing::StandinTools tools;
    velmorant::testing::TestCertificateAuthority authority;
    std::shared_ptr<host::PreferencesFileStore> prefs;
    std::shared_ptr<velmorant::testing::FakeDirectories> directories;
    embedder::Messenger messenger;
    // Null when the service runs in the child process, which makes dashboardReplyNs return 0.
    std::unique_ptr<TimedService> service;
    QProcess child;
    // Stays 0 if the service failed to start or the child printed no usable line, and prepare
    // stops on that.
    quint16 port = 0;
    velmorant::Session session; // the one the bench's program run uses
    velmorant::ProcessRecords records; // the same
};

// Only stores the options and creates the parts; nothing starts until prepare.
ProductSession::ProductSession(SessionOptions options)
    : m_options(std::move(options)), m_parts(std::make_unique<Parts>())
{
}

// Disconnects while MainController is still registered, then drops the view, navigation, platform,
// storage boxes, container and static hooks. A process that builds several sessions, as the
// server-list bench does for each shape, therefore starts each one from empty state.
ProductSession::~ProductSession()
{
    if (DependencyContainer::isRegistered<MainController>()
        && (main().vpnStatus() == ReqStatus::SUCCESS || main().vpnStatus() == ReqStatus::LOADING))
        disconnect();
    m_view.reset();
    Navigator::instance().reset();
    SplashScreen::disarmWatchdog();
    Platform::detach();
    AppService::httpClient.reset();
    LocalStorageProvider::appBox.reset();
    LocalStorageProvider::notificationsBox.reset();
    LocalStorageProvider::directedDomainBox.reset();
    LocalStorageProvider::prefs.reset();
    DependencyContainer::reset();
    CachedNetworkSVGImage::imageFileSource() = nullptr;
    CommandsUnix::setAdminPassword(nullptr);
    CommandsUnix::setRecords(nullptr);
    passwordStepFinished() = false;
    updateChecked() = false;
    // Kills the service child and waits for it for up to 5 s.
    if (m_parts->child.state() != QProcess::NotRunning) {
        m_parts->child.kill();
        m_parts->child.waitForFinished(5000);
    }
    // A short wait so that deleteLater objects and child exits are handled before the parts are
    // destroyed.
    spinFor([] { return false; }, 50); // late deletions and child ends
}

bool ProductSession::prepare()
{
    Parts &parts = *m_parts;
    if (!parts.authority.isValid()) {
        m_error = QStringLiteral("no certificate authority: ") + parts.authority.error();
        return false;
    }
    // The dashboard is serialised once and used by either service path.
    const QByteArray dashboard = QByteArray::fromStdString(m_options.dashboard.dump());
    // The child is this same executable started with --serve, the certificate, the key and the
    // dashboard file. Output is read until a newline or until the child ends, for at most 20 s.
    // The port is the last word of "listening N"; a missing or garbled line gives 0.
    if (m_options.serviceInChild) {
        QFile file(parts.root.filePath(QStringLiteral("dashboard.json")));
        if (!file.open(QIODevice::WriteOnly) || file.write(dashboard) != dashboard.size()) {
            m_error = QStringLiteral("cannot write the dashboard file");
            return false;
        }
        file.close();
        parts.child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        parts.child.start(QCoreApplication::applicationFilePath(),
                          {QStringLiteral("--serve"), parts.authority.serverCertificateFile(),
                           parts.authority.serverKeyFile(), file.fileName()});
        QByteArray line;
        spinFor(
            [&] {
                // Blocks for at most 20 ms on each check, so the spin does not run tight while the
                // child starts.
                parts.child.waitForReadyRead(20);
                line += parts.child.readAllStandardOutput();
                return line.contains('\n') || parts.child.state() == QProcess::NotRunning;
            },
            20000);
        parts.port = static_cast<quint16>(line.trimmed().split(' ').last().toUInt());
    } else {
        parts.service = std::make_unique<TimedService>();
        scriptService(*parts.service, dashboard);
        parts.port = parts.service->startTls(parts.authority.serverCertificateFile(), parts.authority.serverKeyFile());
    }
    if (parts.port == 0) {
        m_error = QStringLiteral("the account service did not start");
        return false;
    }

    // The preferences file as the host keeps it, the folders under one root.
    QDir(parts.root.path()).mkpath(QStringLiteral("support"));
    // The preferences file and the folders all live under the temporary root, so the session never
    // touches a user's own files.
    parts.prefs = std::make_shared<host::PreferencesFileStore>(
        parts.root.filePath(QStringLiteral("support/shared_preferences.json")));
    parts.directories = std::make_shared<velmorant::testing::FakeDirectories>(parts.root.path());
    parts.messenger.publishService(parts.prefs);
    parts.messenger.publishService(parts.directories);
    // Attached without a view for now; startSignedIn attaches again with the shown window.
    Platform::attach(&parts.messenger, nullptr);
    velmorant::testing::leaveTheDesktopSessionBusAlone();
    runTask(LocalStorageProvider::init());
    runTask(Localization::ensureInitialized());

    // Country pictures as the image cache holds them after a first run.
    CachedNetworkSVGImage::imageFileSource() = [](QString) -> QCoro::Task<QByteArray> {
        co_return QByteArray(
            R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 30 30">)"
            R"(<rect width="30" height="10" fill="#1f4fb5"/><rect y="10" width="30" height="10" fill="#fff"/>)"
            R"(<rect y="20" width="30" height="10" fill="#d12c2c"/></svg>)");
    };

    // Engines from the build, the macOS tools from their stand-ins.
    testing::placeEngines(parts.engines.path(), {"sing-box", "xray", "mieru", "naive"});
    qputenv("VELMORANT_ENGINE_FOLDER", QFile::encodeName(parts.engines.path()));
    runTask(SharedStore::set(QStringLiteral("integrationPathKey"), parts.engines.path()));
    parts.tools.setSudoPassword(QStringLiteral("adm1n"));
    parts.tools.setNetworkServices({QStringLiteral("Wi-Fi")});
    parts.tools.setDnsServers(QStringLiteral("Wi-Fi"), {QStringLiteral("1.1.1.1")});
    if (m_options.realXray)
        parts.tools.scriptEngine(QStringLiteral("xray"), {QStringLiteral("v2ray")});

    // A user who signed in before: token and administrator password stored.
    qputenv("VELMORANT_API_CA_FILE", parts.authority.caCertificateFile().toLocal8Bit());
    qputenv("VELMORANT_REMOTE_HOST_URL", "https://127.0.0.1:9/api-host.txt");
    // Points the client at the loopback port of the service started above.
    parts.session.setRemoteBase(QStringLiteral("localhost:%1").arg(parts.port));
    parts.session.setToken(QStringLiteral("tok-bench"));
    // The token is stored both in the session and in SharedStore, as for a user who signed in
    // before.
    SharedStore::setEncryptedToken(parts.session.token());
    runTask(SharedStore::setSudoPass(QStringLiteral("adm1n")));
    parts.session.setAdminPassword(QStringLiteral("adm1n"));
    CommandsUnix::setAdminPassword(&parts.session);
    CommandsUnix::setRecords(&parts.records);
    // Runs last because it takes the session and records set up above.
    runTask(AppBinding::initControllers(&parts.session, &parts.records));
    return true;
}

// Navigation is reset, then a 400 × 760 window is shown and the root view runs in it. Success
// needs a home screen over a loaded dashboard within timeoutMs; on failure m_error holds the
// current route and the dashboard status.
bool ProductSession::startSignedIn(int timeoutMs)
{
    Navigator::instance().reset();
    m_view = std::make_unique<QWidget>();
    m_view->resize(400, 760);
    m_view->show();
    spreadFreeingCost(); // as the library's entry does
    Platform::attach(&m_parts->messenger, m_view.get());
    runRootView(m_view.get(), m_parts->session, m_parts->records.notifier);
    const bool home = spinFor([] { return shownHome() != nullptr && main().isDashboardLoaded(); }, timeoutMs);
    if (!home)
        m_error = QStringLiteral("no home screen over a loaded dashboard; route %1, dashboard status %2")
                      .arg(Navigator::instance().currentRoute())
                      .arg(static_cast<int>(main().dashboardStatus()));
    return home;
}

App *ProductSession::shell()
{
    return qobject_cast<App *>(AppState::globalContext());
}

MainController &ProductSession::main()
{
    return DependencyContainer::find<MainController>();
}

HomeScreen *ProductSession::shownHome()
{
    App *app = shell();
    return app ? qobject_cast<HomeScreen *>(app->shownScreen()) : nullptr;
}

qint64 ProductSession::dashboardReplyNs() const
{
    // 0 when the service runs in the child or no dashboard has been handed over yet.
    return m_parts->service ? m_parts->service->dashboardReplyNs : 0;
}

const ProcessRecords &ProductSession::records() const
{
    return m_parts->records;
}

// Open dialogs are closed first so the click reaches the connect circle. Success needs vpnStatus
// SUCCESS and an xray process id other than -1.
bool ProductSession::connectFromHome(int timeoutMs)
{
    HomeScreen *home = shownHome();
    if (!home) {
        m_error = QStringLiteral("no home screen to connect from");
        return false;
    }
    shell()->dialogHost()->closeAll();
    QWidget *circle = home->connectButton()->circle();
    QTest::mouseClick(circle, Qt::LeftButton, {}, circle->rect().center());
    const bool connected =
        spinFor([this] { return main().vpnStatus() == ReqStatus::SUCCESS && m_parts->records.xrayPID != -1; }, timeoutMs);
    if (!connected)
        m_error = QStringLiteral("not connected; status %1").arg(static_cast<int>(main().vpnStatus()));
    return connected;
}

bool ProductSession::disconnect(int timeoutMs)
{
    // Waits until the status has left LOADING and the xray process id is back to -1.
    runTask(main().shutdown(std::chrono::seconds(10)));
    return spinFor([this] { return main().vpnStatus() != ReqStatus::LOADING && m_parts->records.xrayPID == -1; },
                   timeoutMs);
}

// Expects arguments 1 to 3 to be the certificate, the key and the dashboard file. It returns 2 for
// too few arguments or an unreadable file and 1 if TLS fails to start; otherwise it prints the
// line prepare parses and runs the event loop until it is killed.
int ProductSession::serveMain(const QStringList &arguments)
{
    if (arguments.size() < 4)
        return 2;
    // The parent's key file when it names one: this child ends by a kill, so a
    // folder of its own would stay behind in the temporary folder.
    std::optional<velmorant::testing::ScopedKeyMaterial> keys;
    if (!qEnvironmentVariableIsSet(KeyProvider::kPathVariable))
        keys.emplace();
    QFile file(arguments.at(3));
    if (!file.open(QIODevice::ReadOnly))
        return 2;
    tools::AccountServiceStandin service;
    scriptService(service, file.readAll());
    const quint16 port = service.startTls(arguments.at(1), arguments.at(2));
    if (port == 0)
        return 1;
    QTextStream(stdout) << "listening " << port << Qt::endl;
    return QCoreApplication::exec();
}

// --- restFor ---

namespace {

// This process's tasks and those of what it started, but for the service
// child (this same program).
std::map<QString, TaskCounters> countTasks()
{
    // Children whose executable is this same program, the service child, are left out of the
    // count.
    const QString self = QFile::symLinkTarget(QStringLiteral("/proc/self/exe"));
    std::map<QString, TaskCounters> out;
    collectTasks(QCoreApplication::applicationPid(), out, [&self](qint64 child) {
        return QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(child)) == self;
    });
    return out;
}

// Paints, timers and posted calls the main thread handles, by receiver.
class EventTally : public QObject {
public:
    // Filters every object in the application from construction to destruction. Keys look like
    // "paint Class/objectName", with an empty tail for an unnamed object.
    EventTally() { QCoreApplication::instance()->installEventFilter(this); }
    ~EventTally() override { QCoreApplication::instance()->removeEventFilter(this); }
    std::map<QString, long long> counts;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        static const std::pair<QEvent::Type, const char *> kinds[] = {{QEvent::Paint, "paint"},
                                                                      {QEvent::Timer, "timer"},
                                                                      {QEvent::MetaCall, "queued call"},
                                                                      {QEvent::UpdateRequest, "update request"},
                                                                      {QEvent::SockAct, "socket"}};
        const auto *kind = std::find_if(std::begin(kinds), std::end(kinds),
                                        [event](const auto &entry) { return entry.first == event->type(); });
        if (kind == std::end(kinds))
            return false;
        ++counts[QStringLiteral("%1 %2/%3")
                     .arg(QLatin1String(kind->second), QLatin1String(watched->metaObject()->className()),
                          watched->objectName())];
        // Always false, so counting never stops an event.
        return false;
    }
};

} // namespace

// Runs a nested loop for ms with a precise timer and subtracts task counters taken before from
// those taken after. A task that appears only afterwards counts from zero. Tasks of other
// processes go into the engine totals; this process's threads are split into main, pooled and
// other.
RestFigures restFor(int ms)
{
    EventTally tally;
    const std::map<QString, TaskCounters> before = countTasks();
    QElapsedTimer span;
    span.start();
    QEventLoop loop;
    QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
    const std::map<QString, TaskCounters> after = countTasks();

    // One clock tick in milliseconds. With 100 ticks per second that is 10 ms, the resolution of
    // every CPU figure here.
    const double tickMs = 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
    RestFigures figures;
    figures.seconds = static_cast<double>(span.elapsed()) / 1000.0;
    for (const auto &[task, end] : after) {
        const auto start = before.find(task);
        const long long wakeUps = end.wakeUps - (start == before.end() ? 0 : start->second.wakeUps);
        const double cpuMs =
            static_cast<double>(end.cpuTicks - (start == before.end() ? 0 : start->second.cpuTicks)) * tickMs;
        if (end.pid != QCoreApplication::applicationPid()) {
            figures.engineWakeUps += wakeUps;
            figures.engineCpuMs += cpuMs;
            continue;
        }
        figures.cpuMs += cpuMs;
        if (end.first)
            figures.mainWakeUps += wakeUps;
        else if (end.name.startsWith(QLatin1String("Thread (pooled)"))) {
            figures.poolWakeUps += wakeUps;
            // Counts pooled threads that woke at least once.
            figures.poolThreads += wakeUps > 0 ? 1 : 0;
        } else
            figures.otherWakeUps += wakeUps;
        auto &entry = figures.byThread[end.first ? QStringLiteral("main") : end.name];
        entry.first += wakeUps;
        entry.second += cpuMs;
    }
    figures.events = std::move(tally.counts);
    // The ending timer is the bench's own.
    figures.mainWakeUps = std::max(0LL, figures.mainWakeUps - 1);
    return figures;
}

// --- PaintWatch ---

PaintWatch::PaintWatch(std::function<bool(QWidget *)> match) : m_match(std::move(match))
{
    QCoreApplication::instance()->installEventFilter(this);
}

PaintWatch::~PaintWatch()
{
    QCoreApplication::instance()->removeEventFilter(this);
}

bool PaintWatch::eventFilter(QObject *watched, QEvent *event)
{
    // Only the first matching paint is timed; m_firstNs keeps that value until the watch is reset.
    // The filter returns false, so the paint still happens.
    if (event->type() == QEvent::Paint && m_firstNs == 0 && watched->isWidgetType()
        && m_match(static_cast<QWidget *>(watched)))
        m_firstNs = nowNs();
    return false;
}

bool enterPrivateNetwork(QString *error)
{
    // Needs the right to create a network namespace. In the new namespace the loopback starts
    // down.
    if (unshare(CLONE_NEWNET) != 0) {
        *error = QStringLiteral("cannot make a network namespace: ") + QString::fromLocal8Bit(strerror(errno));
        return false;
    }
    const int control = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    const bool up = control >= 0 && ioctl(control, SIOCGIFFLAGS, &request) == 0
                    && (request.ifr_flags |= IFF_UP, ioctl(control, SIOCSIFFLAGS, &request) == 0);
    if (control >= 0)
        close(control);
    if (!up)
        *error = QStringLiteral("cannot bring the loopback interface up: ") + QString::fromLocal8Bit(strerror(errno));
    return up;
}

// Returns an exit code when the program should end now and nullopt when it should go on. Help
// returns 0 before any namespace is created, and a failed namespace returns 1.
std::optional<int> startBenchProcess(int argc, char *argv[], const char *usage)
{
    if (argc > 1 && (QByteArray(argv[1]) == "-h" || QByteArray(argv[1]) == "--help")) {
        std::printf("usage: %s\n", usage);
        return 0;
    }
    // A network of its own: nothing it does reaches past this machine's loopback.
    QString networkError;
    if (!enterPrivateNetwork(&networkError)) {
        std::fprintf(stderr, "%s\n", qPrintable(networkError));
        return 1;
    }
    return std::nullopt;
}

} // namespace velmorant::bench
