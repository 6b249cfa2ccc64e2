// The traffic reporter on a virtual clock: the xray stand-in answers the
// statistics query (scripted counters, or a real Debian V2Ray instance), and
// the reports go through the repository to the TLS stand-in of the account
// service.
#include "logic/traffic_sender.h"

#include "account_service/account_service_standin.h"
#include "core/config/http_config.h"
#include "core/dependency_container.h"
#include "core/plugin_port/v2ray/v2_config_injector.h"
#include "core/utils/cmd/process_records.h"
#include "data/datastores/local/shared_store.h"
#include "data/datastores/local/singletons.h"
#include "logic/log_controller.h"
#include "support/virtual_clock.h"

#include "support/free_port.h"
#include "support/settings_store_fixture.h"
#include "support/spin.h"
#include "support/standin_tools.h"
#include "support/stdout_capture.h"
#include "support/test_certificates.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QNetworkProxy>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

using namespace velmorant;
using velmorant::testing::runTask;
using velmorant::testing::spinUntil;
using velmorant::tools::AccountServiceStandin;

namespace {

using velmorant::testing::freePort;
using velmorant::testing::kWait;
const QString kReportPath = QStringLiteral("/v2.0/client/update-traffic-usage");
const QString kUplink = QStringLiteral("outbound>>>proxy>>>traffic>>>uplink");
const QString kDownlink = QStringLiteral("outbound>>>proxy>>>traffic>>>downlink");

// One report's uplink and downlink amounts as read back from a request body. The defaulted
// equality lets EXPECT_EQ compare whole vectors of reports.
struct Sent {
    double up;
    double down;
    bool operator==(const Sent &) const = default;
};

// Lets gtest print a Sent in failure messages, for example "(150, 1600)".
std::ostream &operator<<(std::ostream &out, const Sent &sent)
{
    return out << "(" << sent.up << ", " << sent.down << ")";
}

class TrafficReports : public velmorant::testing::SettingsStoreTest {
protected:
    void SetUp() override
    {
        SettingsStoreTest::SetUp();
        open();
        ASSERT_TRUE(authority.isValid()) << authority.error().toStdString();
        ASSERT_NE(service.startTls(authority.serverCertificateFile(), authority.serverKeyFile()), 0);
        qputenv("VELMORANT_API_CA_FILE", authority.caCertificateFile().toLocal8Bit());
        session.setRemoteBase(QStringLiteral("localhost:%1").arg(service.port()));
        AppService::httpClient = runTask(buildHttp(&session));
        DependencyContainer::lazyPut<LogController>([] { return std::make_unique<LogController>(); });
        QFile::link(QStringLiteral(VELMORANT_BUILD_DIR "/lib/assets/macos/xray"),
                    engines.filePath(QStringLiteral("xray")));
        runTask(SharedStore::set(QStringLiteral("integrationPathKey"), engines.path()));
        sendTrafficUsage() = true;
        records.xrayPID = 4242; // the engine run the counters belong to
        answerReports(200);
        setStats(0, 0);
    }
    void TearDown() override
    {
        if (sender) {
            // Waits until no poll or report is still running before the sender is destroyed. Then
            // it puts back the global flags, the CA variable and the HTTP client for the next
            // test.
            EXPECT_TRUE(spinUntil([this] { return sender->pollsInFlight() == 0 && !sender->reportInFlight(); }, kWait));
            sender.reset();
        }
        sendTrafficUsage() = false;
        records.xrayPID = -1;
        qunsetenv("VELMORANT_API_CA_FILE");
        AppService::httpClient.reset();
        SettingsStoreTest::TearDown();
    }

    void answerReports(int status)
    {
        // A 200 status answers "saved" and any other status answers "later". The tests pass 500 to
        // make a report fail.
        service.setReply(kReportPath, {status, status == 200 ? R"({"message": "saved"})" : R"({"message": "later"})"});
    }

    // The engine's running totals, as xray prints them (64-bit values as text).
    void setStats(qint64 up, qint64 down)
    {
        // Writes the values as quoted text. For example, setStats(100, 1000) gives the uplink
        // counter the value "100".
        writeStats(QStringLiteral(R"({"stat": [{"name": "%1", "value": "%2"}, {"name": "%3", "value": "%4"}]})")
                       .arg(kUplink)
                       .arg(up)
                       .arg(kDownlink)
                       .arg(down));
    }
    void writeStats(const QString &text)
    {
        // Truncate makes each write replace the previous totals. writeStats is also used on its
        // own to write output with only one counter.
        QFile file(tools.stateDir() + QStringLiteral("/xray.stats"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text.toUtf8());
    }

    void startSender()
    {
        // Builds a sender only if none exists, so a sender a test built with its own report
        // function is kept. settle then waits for the poll that start runs.
        if (!sender)
            sender =
                std::make_unique<TrafficSender>(AppRepository(std::make_shared<AppService>(), session), records, clock);
        sender->start();
        settle();
    }
    // Moves the clock by one poll interval and waits for the poll and its report.
    void poll(int count = 1)
    {
        for (int i = 0; i < count; ++i) {
            clock.advance(TrafficSender::kPollIntervalMs);
            settle();
        }
    }
    void settle()
    {
        // Returns only when neither a poll nor a report is pending, so the checks after it see
        // their results.
        ASSERT_TRUE(spinUntil([this] { return sender->pollsInFlight() == 0 && !sender->reportInFlight(); }, kWait));
    }

    std::vector<Sent> reports() const
    {
        std::vector<Sent> sent;
        for (const auto &request : service.requests()) {
            if (request.path != kReportPath)
                continue;
            const auto body = nlohmann::ordered_json::parse(request.body.toStdString());
            sent.push_back({body.at("used_uplink_traffic_amount").get<double>(),
                            body.at("used_downlink_traffic_amount").get<double>()});
        }
        return sent;
    }
    // totals() is the sender's running count, while storedTotals() reads what was persisted under
    // the usage traffic keys.
    Sent totals() const { return {sender->usageUp(), sender->usageDown()}; }
    Sent storedTotals() const
    {
        return {stored(QStringLiteral("usageTrafficUp")).toDouble(),
                stored(QStringLiteral("usageTrafficDown")).toDouble()};
    }

    velmorant::testing::TestCertificateAuthority authority;
    AccountServiceStandin service;
    velmorant::testing::StandinTools tools;
    QTemporaryDir engines;
    velmorant::testing::VirtualClock clock;
    std::unique_ptr<TrafficSender> sender;
};

} // namespace

TEST(TrafficStatValue, ReadsTheNamedCounter)
{
    // The first entry with the named counter wins, so the case with 5 and 6 gives 5. A value may
    // be a number or decimal text. Text is read exactly even above 2^53, where 9007199254740993
    // could not survive a double. A missing value, any other name, a malformed shape, non-JSON
    // output or a value with units gives 0.
    const struct {
        const char *output;
        qint64 value;
    } cases[] = {
        {R"({"stat": [{"name": "outbound>>>proxy>>>traffic>>>uplink", "value": 512}]})", 512},
        {R"({"stat": [{"name": "outbound>>>proxy>>>traffic>>>uplink", "value": "9007199254740993"}]})",
         9007199254740993LL},
        {R"({"stat": [{"name": "outbound>>>proxy>>>traffic>>>downlink", "value": "7"}]})", 0},
        {R"({"stat": [{"name": "outbound>>>proxy>>>traffic>>>uplink"}]})", 0},
        {R"({"stat": [{"name": "x", "value": "1"}, {"name": "outbound>>>proxy>>>traffic>>>uplink", "value": "5"},
                      {"name": "outbound>>>proxy>>>traffic>>>uplink", "value": "6"}]})",
         5},
        {R"({})", 0},
        {"", 0},
        {"failed to dial 127.0.0.1:8080", 0},
        {R"([{"name": "outbound>>>proxy>>>traffic>>>uplink", "value": 3}])", 0},
        {R"({"stat": {"name": "outbound>>>proxy>>>traffic>>>uplink", "value": 3}})", 0},
        {R"({"stat": ["outbound>>>proxy>>>traffic>>>uplink"]})", 0},
        {R"({"stat": [{"name": "outbound>>>proxy>>>traffic>>>uplink", "value": "12kB"}]})", 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TrafficSender::extractStatValue(QString::fromUtf8(c.output), kUplink), c.value) << c.output;
}

TEST_F(TrafficReports, FirstPollStartsTheIntervalAndTheReportComesOnceItHasPassed)
{
    // An interval of 5 minutes, which is 30 polls.
    runTask(SharedStore::setSendTrafficTime(5));
    setStats(100, 1000);
    startSender();
    EXPECT_EQ(SharedStore::getProxyTrafficLastSyncTime(), clock.now()) << "the first poll stores the time";
    EXPECT_EQ(totals(), (Sent{100, 1000})) << "and counts the traffic";

    setStats(150, 1600);
    // The reading of 150/1600 adds only 50/600 to the first reading of 100/1000, so the totals
    // track the engine's totals rather than adding them up on every poll.
    poll(29); // 4 min 50 s
    EXPECT_TRUE(reports().empty());
    EXPECT_EQ(totals(), (Sent{150, 1600})) << "the running totals are counted once";

    // The 30th poll passes the interval. It reports the totals, sets them back to zero in memory
    // and in the store, and moves the sync time forward.
    poll(); // 5 min
    EXPECT_EQ(reports(), std::vector<Sent>({{150, 1600}}));
    EXPECT_EQ(totals(), (Sent{0, 0}));
    EXPECT_EQ(storedTotals(), (Sent{0, 0}));
    EXPECT_EQ(SharedStore::getProxyTrafficLastSyncTime(), clock.now());

    poll(31); // nothing new: totals of 0 never report
    EXPECT_EQ(reports().size(), 1u);
    setStats(200, 1700);
    // Thirty polls later, only the difference since the last reading is reported: 200 − 150 = 50
    // and 1700 − 1600 = 100.
    poll(30);
    EXPECT_EQ(reports(), std::vector<Sent>({{150, 1600}, {50, 100}}));
    // Polling runs on a single timer all along.
    EXPECT_EQ(clock.activeTimers(), 1);
}

// The counters come every 10 s: the log page keeps them, the terminal stays readable.
TEST_F(TrafficReports, TheEnginesCountersGoToTheLogOnly)
{
    QStringList logged;
    QObject follower;
    // Collects every line the sender sends to the log page through the notifier's engineOutput
    // signal.
    QObject::connect(&records.notifier, &CommandNotifier::engineOutput, &follower,
                     [&logged](const QString &line) { logged << line; });
    runTask(SharedStore::setSendTrafficTime(60)); // no report, whose log block carries the totals
    setStats(123456789, 987654321);
    velmorant::testing::StdoutCapture output;
    startSender();
    poll(2);
    const QByteArray printed = output.finish();
    // Disconnects before the output is checked, so no later line reaches the local list.
    QObject::disconnect(&records.notifier, nullptr, &follower, nullptr);
    // Three lines, one for each poll: the poll that start runs and the two that follow.
    ASSERT_EQ(logged.size(), 3);
    EXPECT_TRUE(logged.front().contains(QStringLiteral("987654321")));
    EXPECT_FALSE(printed.contains("987654321")) << printed.toStdString();
}

TEST_F(TrafficReports, WithoutAnIntervalEveryPollWithTrafficReportsAndAFailedReportIsRetried)
{
    // With no send interval stored, every poll that found traffic reports.
    setStats(10, 20);
    startSender(); // the first poll only stores the time
    poll();
    EXPECT_EQ(reports(), std::vector<Sent>({{10, 20}}));
    poll();
    EXPECT_EQ(reports().size(), 1u) << "no traffic, no report";

    // With 500 answers, the report of 5/10 fails and stays counted, so the next poll sends it
    // again.
    answerReports(500);
    setStats(15, 30);
    poll();
    poll();
    EXPECT_EQ(reports(), std::vector<Sent>({{10, 20}, {5, 10}, {5, 10}}));
    EXPECT_EQ(totals(), (Sent{5, 10}));
    answerReports(200);
    setStats(16, 30);
    poll();
    // The retry includes what came since: the 5/10 kept plus 1 more uplink gives 6/10. The 200
    // answer then clears the totals.
    EXPECT_EQ(reports().back(), (Sent{6, 10}));
    EXPECT_EQ(totals(), (Sent{0, 0}));
}

TEST_F(TrafficReports, TrafficCountedWhileAReportIsOnItsWayIsKept)
{
    std::vector<Sent> held;
    OnSuccess<JustMessageRp> finish;
    // Takes the place of the report request. It records the amounts and keeps the success
    // callback, so the report stays in flight until the test calls finish.
    const auto hold = [&](OnFailure, OnSuccess<JustMessageRp> onSuccess, double up, double down) -> QCoro::Task<void> {
        held.push_back({up, down});
        finish = std::move(onSuccess);
        co_return;
    };
    // Built before startSender, so that call keeps this sender and its report function.
    sender =
        std::make_unique<TrafficSender>(AppRepository(std::make_shared<AppService>(), session), records, clock, hold);
    setStats(10, 20);
    startSender();
    clock.advance(TrafficSender::kPollIntervalMs); // reports 10/20 and holds it
    ASSERT_TRUE(spinUntil([this] { return sender->pollsInFlight() == 0; }, kWait));
    ASSERT_EQ(held, std::vector<Sent>({{10, 20}}));
    ASSERT_TRUE(sender->reportInFlight());

    setStats(13, 27);
    // This poll counts 3/7 of new traffic while the 10/20 report is held, and it must not send a
    // second report.
    clock.advance(TrafficSender::kPollIntervalMs);
    ASSERT_TRUE(spinUntil([this] { return sender->pollsInFlight() == 0; }, kWait));
    EXPECT_EQ(held.size(), 1u) << "no second report while one is on its way";

    // A success subtracts only the reported 10/20, so the 3/7 counted in the meantime stays in
    // memory and in the store.
    finish(JustMessageRp{});
    EXPECT_FALSE(sender->reportInFlight());
    EXPECT_EQ(totals(), (Sent{3, 7}));
    EXPECT_EQ(storedTotals(), (Sent{3, 7}));
    clock.advance(TrafficSender::kPollIntervalMs);
    ASSERT_TRUE(spinUntil([this] { return sender->pollsInFlight() == 0; }, kWait));
    EXPECT_EQ(held, std::vector<Sent>({{10, 20}, {3, 7}}));
    // Releases the second held report, so the wait in TearDown can end.
    finish(JustMessageRp{});
}

TEST_F(TrafficReports, TotalsSurviveStopAndARestartOfTheProgram)
{
    runTask(SharedStore::setSendTrafficTime(60));
    setStats(100, 1000);
    startSender();
    // Stopping persists the totals and leaves no timer running.
    sender->stop();
    EXPECT_EQ(storedTotals(), (Sent{100, 1000}));
    EXPECT_EQ(clock.activeTimers(), 0);

    sender.reset(); // the program ends; a new one starts and Xray runs again
    records.xrayPID = 5151;
    setStats(5, 7);
    startSender();
    // The new run's first reading is counted in full on top of the stored totals: 100 + 5 and 1000
    // + 7.
    EXPECT_EQ(totals(), (Sent{105, 1007}));
    EXPECT_EQ(clock.activeTimers(), 1);

    // Started again while polling: without reports asked for, nothing changes...
    runTask(SharedStore::setUsageTrafficUp(999));
    sendTrafficUsage() = false;
    // With reports turned off, starting again leaves the totals and the single timer as they were.
    sender->start();
    EXPECT_EQ(totals(), (Sent{105, 1007}));
    EXPECT_EQ(clock.activeTimers(), 1);
    // ...with them, the polling restarts from the stored totals with one timer.
    sendTrafficUsage() = true;
    startSender();
    // The restart loads the stored 999 and counts the current reading of 5 again.
    EXPECT_EQ(totals().up, 999 + 5);
    EXPECT_EQ(clock.activeTimers(), 1);
    // An interval of 60 minutes keeps every report from going out.
    EXPECT_TRUE(reports().empty());
}

TEST_F(TrafficReports, APollAddsOnlyTheTrafficSinceThePreviousReadingOfTheSameRun)
{
    runTask(SharedStore::setSendTrafficTime(60));
    setStats(100, 1000);
    startSender();
    // The engine's interface does not answer: the query fails.
    QFile::remove(tools.stateDir() + QStringLiteral("/xray.stats"));
    QFile api(tools.stateDir() + QStringLiteral("/xray.api"));
    ASSERT_TRUE(api.open(QIODevice::WriteOnly));
    api.write(QStringLiteral("127.0.0.1:%1").arg(freePort()).toUtf8());
    api.close();
    poll();
    EXPECT_EQ(totals(), (Sent{100, 1000})) << "a failed query adds nothing";
    setStats(130, 1100);
    poll();
    // The missed traffic is counted once, against the last good reading: 130 − 100 and 1100 −
    // 1000.
    EXPECT_EQ(totals(), (Sent{130, 1100})) << "and the next reading counts what it missed, once";

    setStats(20, 30); // the counters went down: a new engine run
    poll();
    // Counters lower than the last reading are taken as a new run and added in full: 130 + 20 and
    // 1100 + 30.
    EXPECT_EQ(totals(), (Sent{150, 1130}));
    records.xrayPID = 777; // another run whose counters happen to be higher
    setStats(40, 2000);
    poll();
    // A different xrayPID is also a new run, so 40/2000 is added in full even though 2000 is
    // higher than the last reading.
    EXPECT_EQ(totals(), (Sent{190, 3130}));

    writeStats(QStringLiteral(R"({"stat": [{"name": "%1", "value": "2100"}]})").arg(kDownlink));
    poll();
    // Only downlink is present: 2100 − 2000 = 100 is added, and uplink is unchanged.
    EXPECT_EQ(totals(), (Sent{190, 3230})) << "a missing uplink counter adds only downlink traffic";
}

namespace {

// A target that reads `expectUp` bytes and answers with `answerDown` bytes.
class Target : public QTcpServer {
public:
    Target(int expectUp, int answerDown)
    {
        // Each connection has its own shared byte count. Once expectUp bytes have arrived, it
        // writes answerDown bytes and closes the connection.
        connect(this, &QTcpServer::newConnection, this, [this, expectUp, answerDown] {
            QTcpSocket *peer = nextPendingConnection();
            auto received = std::make_shared<int>(0);
            connect(peer, &QTcpSocket::readyRead, peer, [peer, received, expectUp, answerDown] {
                *received += static_cast<int>(peer->readAll().size());
                if (*received >= expectUp) {
                    peer->write(QByteArray(answerDown, 'd'));
                    peer->disconnectFromHost();
                }
            });
        });
        listen(QHostAddress::LocalHost, 0);
    }
};

} // namespace

TEST_F(TrafficReports, TrafficThroughARealEngineIsReportedOnce)
{
    const QString v2ray = QStringLiteral("/usr/bin/v2ray");
    // v2ctl is required as well as v2ray.
    if (!QFileInfo(v2ray).isExecutable() || !QFileInfo(QStringLiteral("/usr/bin/v2ctl")).isExecutable())
        GTEST_SKIP() << "Debian's v2ray is not installed";
    constexpr int kUp = 3000;
    constexpr int kDown = 50000;
    constexpr int kOverhead = 512;
    const quint16 socksPort = freePort();
    const quint16 apiPort = freePort();
    QTemporaryDir folder;
    QFile config(folder.filePath(QStringLiteral("config.json")));
    ASSERT_TRUE(config.open(QIODevice::WriteOnly));
    // Enables outbound uplink and downlink statistics for the "proxy" outbound and serves
    // StatsService through the api inbound. This produces the counter names the sender reads.
    config.write(QStringLiteral(R"({"log": {"loglevel": "warning"}, "stats": {},
        "api": {"tag": "api", "services": ["StatsService"]},
        "policy": {"system": {"statsOutboundUplink": true, "statsOutboundDownlink": true}},
        "inbounds": [{"tag": "socks", "listen": "127.0.0.1", "port": %1, "protocol": "socks"},
                     {"tag": "api", "listen": "127.0.0.1", "port": %2, "protocol": "dokodemo-door",
                      "settings": {"address": "127.0.0.1"}}],
        "outbounds": [{"tag": "proxy", "protocol": "freedom"}],
        "routing": {"rules": [{"type": "field", "inboundTag": ["api"], "outboundTag": "api"}]}})")
                     .arg(socksPort)
                     .arg(apiPort)
                     .toUtf8());
    config.close();
    QProcess engine;
    engine.setProcessChannelMode(QProcess::MergedChannels);
    engine.start(v2ray, {QStringLiteral("-config"), config.fileName()});
    QByteArray engineOutput;
    // Stops waiting early if the engine exits, and the check after it prints the engine's output
    // on failure.
    ASSERT_TRUE(spinUntil(
        [&] {
            engineOutput += engine.readAll();
            return engineOutput.contains("started") || engine.state() == QProcess::NotRunning;
        },
        kWait));
    ASSERT_TRUE(engineOutput.contains("started")) << engineOutput.toStdString();
    // The instance's interface stands in for the fixed address of the query.
    QFile api(tools.stateDir() + QStringLiteral("/xray.api"));
    ASSERT_TRUE(api.open(QIODevice::WriteOnly));
    api.write(QStringLiteral("127.0.0.1:%1").arg(apiPort).toUtf8());
    api.close();
    QFile::remove(tools.stateDir() + QStringLiteral("/xray.stats"));

    // Nothing has passed through the proxy yet, so the first reading counts zero.
    startSender(); // the first poll starts the interval
    ASSERT_TRUE(SharedStore::getProxyTrafficLastSyncTime());
    EXPECT_EQ(totals(), (Sent{0, 0}));

    Target target(kUp, kDown);
    QTcpSocket client;
    client.setProxy(QNetworkProxy(QNetworkProxy::Socks5Proxy, QStringLiteral("127.0.0.1"), socksPort));
    QByteArray downloaded;
    // The client sends kUp bytes through the SOCKS inbound once it is connected, then reads until
    // kDown bytes have come back.
    QObject::connect(&client, &QTcpSocket::connected, [&] { client.write(QByteArray(kUp, 'u')); });
    QObject::connect(&client, &QTcpSocket::readyRead, [&] { downloaded += client.readAll(); });
    client.connectToHost(target.serverAddress(), target.serverPort());
    ASSERT_TRUE(spinUntil([&] { return downloaded.size() >= kDown; }, kWait));
    client.close();

    const auto reported = [this] {
        Sent sum{0, 0};
        for (const Sent &sent : reports()) {
            sum.up += sent.up;
            sum.down += sent.down;
        }
        return sum;
    };
    // Polls up to 20 times, stopping once the reported downlink reaches kDown.
    for (int i = 0; i < 20 && reported().down < kDown; ++i)
        poll();
    const Sent sum = reported();
    // The counted amounts must cover the payload and may exceed it by at most kOverhead bytes in
    // each direction.
    EXPECT_GE(sum.up, kUp);
    EXPECT_LE(sum.up, kUp + kOverhead);
    EXPECT_GE(sum.down, kDown);
    EXPECT_LE(sum.down, kDown + kOverhead);
    const auto reportCount = reports().size();
    // Three more polls add no reports, and the totals stay at zero.
    poll(3);
    EXPECT_EQ(reports().size(), reportCount) << "the engine's running totals are not counted again";
    EXPECT_EQ(totals(), (Sent{0, 0}));

    engine.kill();
    engine.waitForFinished();
}
