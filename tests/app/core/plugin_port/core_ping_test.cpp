// The real-delay test through the engine stand-ins: scripted delay lines, the
// two command lines, the time limit on a virtual clock, and one measured
// delay through Debian's v2ray to a probe server of the test's own.
#include "core/plugin_port/core_ping.h"
#include "core/plugin_port/start_size.h"

#include "core/plugin_port/v2ray/v2_config_injector.h"
#include "core/utils/aes256.h"

#include "support/engine_standin_fixture.h"
#include "support/virtual_clock.h"

#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

using namespace velmorant;
using velmorant::testing::runTask;
using velmorant::testing::spinUntil;

namespace {

VpnService serverFrom(const char *text)
{
    return VpnService::fromJson(json::Json::parse(text));
}

// A shadowsocks server at a documentation address and the port given (the
// password is a credential).
VpnService shadowsocksServer(int port)
{
    // "aes-256-gcm:ss-secret-pw"
    return serverFrom(QStringLiteral(R"({"id":"x-ss","name":"Utrecht","protocol_type":"v2ray_protocol",
        "authorization_string":"shadowsocks://YWVzLTI1Ni1nY206c3Mtc2VjcmV0LXB3@192.0.2.10:%1"})")
                          .arg(port)
                          .toUtf8()
                          .constData());
}

class CorePingTest : public velmorant::testing::EngineStandinTest {
protected:
    void SetUp() override
    {
        EngineStandinTest::SetUp();
        secrets = {QStringLiteral("ss-secret-pw"), QStringLiteral("sing-secret-uuid")};
    }

    void scriptDelay(const QString &engine, const QStringList &lines)
    {
        QFile file(tools.stateDir() + QLatin1Char('/') + engine + QStringLiteral(".delay"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(lines.join(QLatin1Char('\n')).toUtf8() + '\n');
    }

    // Starts one test; `results` collects every call back.
    std::unique_ptr<CorePing> start(const VpnService &server)
    {
        // The virtual clock is passed in, so the time limit runs on time the test advances itself.
        auto test = std::make_unique<CorePing>([this](int delay) { results.push_back(delay); }, clock);
        // runTask waits only for the start; the delay arrives later through the callback.
        runTask(test->getRealPingAService(server));
        return test;
    }

    // The first result, then one more turn of the loop to catch a second one.
    std::optional<int> resultOf(const VpnService &server)
    {
        results.clear();
        const auto test = start(server);
        // With no result within kWait the helper returns nullopt, which compares unequal to any
        // expected delay.
        if (!spinUntil([this] { return !results.empty(); }, kWait))
            return std::nullopt;
        // One more turn of the event loop lets a second callback land, so the size check can catch
        // a double report.
        QCoreApplication::processEvents();
        EXPECT_EQ(results.size(), 1u);
        EXPECT_FALSE(test->engineRunning()); // ended once its result is in
        return results.front();
    }

    // The delay tests the engine stand-ins recorded, each as engine and arguments.
    std::vector<QStringList> delayTests(const QString &engine) const { return tools.callsOf(engine); }

    velmorant::testing::VirtualClock clock;
    std::vector<int> results;
};

const char *kXrayServer = R"({"id":"x-1","name":"Berlin","protocol_type":"v2ray_protocol",
    "authorization_string":"trojan://pw@192.0.2.1:443?sni=t.test&security=tls#remark"})";

} // namespace

TEST_F(CorePingTest, ReadsTheDelayAfterTheMarkersColonThroughTheEngine)
{
    // A delay is the integer after "RealDelay:" or "RealPing:". Values up to 5000 pass unchanged,
    // negatives included, while 5001 and a number too large for an int both give -1.
    const struct {
        const char *line;
        int delay;
    } rows[] = {
        {"RealDelay: 120", 120},
        {"RealPing: 5000", 5000},
        {"RealDelay: 5001", -1},
        {"2026/12/14 19:22:23 [Info] RealDelay: 87 ms", 87}, // colons of a time stamp before the marker
        {"RealPing:-7", -7},                                  // a negative delay passes unchanged
        {"RealDelay: 99999999999", -1},
    };
    const VpnService server = serverFrom(kXrayServer);
    for (const auto &row : rows) {
        SCOPED_TRACE(row.line);
        scriptDelay(QStringLiteral("xray"), {QStringLiteral("* ") + QLatin1String(row.line)});
        EXPECT_EQ(resultOf(server), row.delay);
    }
}

TEST_F(CorePingTest, LinesWithoutAReadableDelayReportNothing)
{
    // delayOf gives nullopt for a missing colon, a word in place of a number, an empty value, an
    // unknown marker, and time-stamp colons without any marker.
    for (const char *line : {"RealDelay 120", "RealDelay: fast", "RealPing: ", "Delay: 120", "[Info] 12:30: started"})
        EXPECT_EQ(CorePing::delayOf(QLatin1String(line)), std::nullopt) << line;
    // Through the engine: no report until it ends without a delay line, then -1.
    scriptDelay(QStringLiteral("xray"), {QStringLiteral("* RealDelay: fast")});
    EXPECT_EQ(resultOf(serverFrom(kXrayServer)), -1);
}

TEST_F(CorePingTest, ASilentEngineIsEndedAtTheTimeLimitWithMinusOne)
{
    // Scripted so the engine prints no readable delay and keeps running.
    scriptDelay(QStringLiteral("xray"), {QStringLiteral("* hold RealDelay: soon")});
    const auto test = start(serverFrom(kXrayServer));
    ASSERT_TRUE(spinUntil([&] { return delayTests(QStringLiteral("xray")).size() == 1; }, kWait));
    // One millisecond short of timeLimit nothing is reported and the engine still runs; advancing
    // the last millisecond ends it with -1, so the limit falls at exactly timeLimit.
    clock.advance(CorePing::timeLimit - std::chrono::milliseconds(1));
    QCoreApplication::processEvents();
    EXPECT_TRUE(results.empty());
    EXPECT_TRUE(test->engineRunning());
    clock.advance(1);
    ASSERT_TRUE(spinUntil([&] { return !results.empty(); }, kWait));
    EXPECT_EQ(results, std::vector<int>{-1});
    EXPECT_FALSE(test->engineRunning());
}

TEST_F(CorePingTest, FamiliesWithoutATestEngineReportMinusOneWithoutAProcess)
{
    const char *servers[] = {
        R"({"id":"w-1","name":"W","protocol_type":"ww_protocol","authorization_string":{"private_key":"k"}})",
        R"({"id":"o-1","name":"O","protocol_type":"openconnect_protocol","authorization_string":"u:p"})",
    };
    for (const char *text : servers) {
        SCOPED_TRACE(text);
        EXPECT_EQ(resultOf(serverFrom(text)), -1);
    }
    EXPECT_TRUE(tools.calls().empty());
}

// A record a start would refuse as too large to build is neither copied nor
// built for a test (the search tests every server): -1 at once, no engine.
TEST_F(CorePingTest, ARecordTooLargeToBuildReportsMinusOneWithoutAnEngine)
{
    // kBound.values / 2 + 1 rules, each carrying several values, are enough for the record to be
    // refused as too large to build.
    json::Json rules = json::Json::array();
    for (std::size_t i = 0; i <= StartSize::kBound.values / 2; ++i)
        rules.push_back({{"type", "field"}, {"outboundTag", "direct"}, {"domain", {"a.example"}}});
    const VpnService server =
        VpnService::fromJson({{"id", "x-big"},
                              {"name", "Big"},
                              {"protocol_type", "v2ray_protocol"},
                              {"config", {{"routing", {{"rules", rules}}}}},
                              {"authorization_string", "trojan://pw@192.0.2.1:443?sni=t.test&security=tls#remark"}});
    scriptDelay(QStringLiteral("xray"), {QStringLiteral("* RealDelay: 120")});
    EXPECT_EQ(resultOf(server), -1);
    // A delay is scripted, yet no xray call is recorded: the refusal comes before any engine
    // starts.
    EXPECT_TRUE(delayTests(QStringLiteral("xray")).empty());
}

TEST_F(CorePingTest, DestroyingATestEndsItsEngineAndReportsNothing)
{
    scriptDelay(QStringLiteral("xray"), {QStringLiteral("* silent")});
    auto test = start(serverFrom(kXrayServer));
    ASSERT_TRUE(spinUntil([&] { return delayTests(QStringLiteral("xray")).size() == 1; }, kWait));
    // Destroying the CorePing mid-test must end its engine and drop the pending callback.
    test.reset();
    EXPECT_TRUE(velmorant::testing::waitForChildProcesses(kWait));
    EXPECT_TRUE(results.empty());
}

TEST_F(CorePingTest, XrayGetsTheWholeServiceConfigurationWithoutInboundsRoutingAndDns)
{
    // Here the authorization string is a whole xray configuration, not a link.
    const VpnService server = serverFrom(R"({"id":"x-whole","name":"Delft","protocol_type":"v2ray_protocol",
        "is_ready_to_apply":true,"authorization_string":{
          "inbounds":[{"port":10808,"protocol":"socks"}],"routing":{"rules":[]},"dns":{"servers":["1.1.1.1"]},
          "outbounds":[{"protocol":"freedom","tag":"proxy"}]}})");
    scriptDelay(QStringLiteral("xray"), {QStringLiteral("* RealDelay: 31")});
    EXPECT_EQ(resultOf(server), 31);
    const auto tests = delayTests(QStringLiteral("xray"));
    ASSERT_EQ(tests.size(), 1u);
    // The engine receives the configuration on standard input; configsRead shows it as the one
    // configuration read.
    EXPECT_EQ(tests[0], (QStringList{QStringLiteral("xray"), QStringLiteral("-p"), QStringLiteral("stdin:")}));
    const QStringList read = tools.configsRead(QStringLiteral("xray.delay-configs"));
    ASSERT_EQ(read.size(), 1) << "on its standard input";
    const json::Json config = json::Json::parse(read[0].toStdString());
    // inbounds, routing and dns are stripped for the test run, while the outbounds stay as given.
    EXPECT_FALSE(config.contains("inbounds"));
    EXPECT_FALSE(config.contains("routing"));
    EXPECT_FALSE(config.contains("dns"));
    EXPECT_EQ(config["outbounds"][0]["tag"], "proxy");
}

TEST_F(CorePingTest, SingBoxGetsItsConfigurationEncryptedAndTheProbeAddressLast)
{
    // pingTestLink() returns shared, writable state; the address set here must end the sing-box
    // command line.
    pingTestLink() = QStringLiteral("http://probe.test/generate_204");
    const VpnService server = serverFrom(R"({"id":"s-1","name":"Oslo","protocol_type":"singbox_protocol",
        "authorization_string":[{"type":"vless","tag":"proxy","server":"192.0.2.8","server_port":443,
                                 "uuid":"sing-secret-uuid"}]})");
    scriptDelay(QStringLiteral("sing-box"), {QStringLiteral("* RealPing: 44")});
    EXPECT_EQ(resultOf(server), 44);
    const auto tests = delayTests(QStringLiteral("sing-box"));
    ASSERT_EQ(tests.size(), 1u);
    const QStringList &call = tests[0];
    EXPECT_EQ(call, (QStringList{QStringLiteral("sing-box"), QStringLiteral("-e"), QStringLiteral("-c"),
                                 QStringLiteral("stdin"), QStringLiteral("tools"), QStringLiteral("fetch"),
                                 QStringLiteral("--"), pingTestLink()}));
    const QStringList read = tools.configsRead(QStringLiteral("sing-box.delay-configs"));
    ASSERT_EQ(read.size(), 1) << "on its standard input";
    // The uuid does not appear in what sing-box read because the configuration is encrypted;
    // decrypted() recovers the JSON for the checks that follow.
    EXPECT_FALSE(read[0].contains(QStringLiteral("sing-secret-uuid")));
    const json::Json config = decrypted(read[0]);
    ASSERT_TRUE(config.is_object());
    EXPECT_FALSE(config.contains("inbounds") && !config["inbounds"].empty());
    // The run form adds only the user's own domain rules to the absent route.
    EXPECT_EQ(config.value("route", json::Json()), V2ConfigInjector::injectSingBoxDomainRuleSet(json::Json(), false));
    // The server's own route is not carried into the test configuration.
    EXPECT_NE(config.value("route", json::Json()), server.config.singboxCoreConfig->toJson()["route"]);
    // The record does have a dns section, so its absence below shows it was removed and was not
    // simply missing.
    EXPECT_TRUE(server.config.singboxCoreConfig->toJson().contains("dns"));
    EXPECT_FALSE(config.contains("dns"));
    // The outbound's server address remains, so the proxy itself is kept.
    EXPECT_NE(config.dump().find("192.0.2.8"), std::string::npos);
}

// A probe answering every request with 204, and a V2Ray shadowsocks server
// in front of the way out: the test's engine reaches the probe only through it.
// The server's link names a documentation address, which the stand-ins' map
// leads to where the server listens, as for a connection.
TEST_F(CorePingTest, XrayMeasuresARealFetchThroughTheServer)
{
    // Needs a real v2ray binary and is skipped without one.
    if (!QFile::exists(QStringLiteral("/usr/bin/v2ray")))
        GTEST_SKIP() << "v2ray is not installed";
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
    int requests = 0;
    // The probe counts only requests for the probe path and answers each with 204 and a close, so
    // requests equals the number of fetches that crossed the server.
    QObject::connect(&probe, &QTcpServer::newConnection, [&] {
        QTcpSocket *socket = probe.nextPendingConnection();
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [&, socket] {
            if (!socket->readAll().startsWith("GET /generate_204"))
                return;
            ++requests;
            socket->write("HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n");
            socket->disconnectFromHost();
        });
    });
    QFile probeFile(tools.stateDir() + QStringLiteral("/xray.probe"));
    ASSERT_TRUE(probeFile.open(QIODevice::WriteOnly));
    probeFile.write(QStringLiteral("http://127.0.0.1:%1/generate_204").arg(probe.serverPort()).toUtf8());
    probeFile.close();

    // Binding a listener and then closing it borrows a free local port for the v2ray server.
    QTcpServer portFinder;
    ASSERT_TRUE(portFinder.listen(QHostAddress::LocalHost));
    const int serverPort = portFinder.serverPort();
    portFinder.close();
    QTemporaryDir dir;
    QFile serverConfig(dir.filePath(QStringLiteral("server.json")));
    ASSERT_TRUE(serverConfig.open(QIODevice::WriteOnly));
    serverConfig.write(QStringLiteral(R"({"log":{"loglevel":"warning"},
        "inbounds":[{"listen":"127.0.0.1","port":%1,"protocol":"shadowsocks",
                     "settings":{"method":"aes-256-gcm","password":"ss-secret-pw","network":"tcp"}}],
        "outbounds":[{"protocol":"freedom"}]})")
                           .arg(serverPort)
                           .toUtf8());
    serverConfig.close();
    QProcess server;
    server.setProcessChannelMode(QProcess::MergedChannels);
    server.start(QStringLiteral("/usr/bin/v2ray"), {QStringLiteral("-config"), serverConfig.fileName()});
    ASSERT_TRUE(server.waitForStarted());
    // Polls until the server accepts connections; on a timeout, v2ray's merged output is printed.
    ASSERT_TRUE(spinUntil(
        [&] {
            QTcpSocket check;
            check.connectToHost(QHostAddress::LocalHost, quint16(serverPort));
            return check.waitForConnected(100);
        },
        kWait))
        << server.readAll().toStdString();
    // Leads the record's far end to the local server, so the engine's connection reaches v2ray.
    tools.mapFarEnd(QStringLiteral("192.0.2.10:%1").arg(serverPort), QStringLiteral("127.0.0.1:%1").arg(serverPort));

    const std::optional<int> delay = resultOf(shadowsocksServer(serverPort));
    // The server is ended before any ASSERT below can return early and leave it running.
    server.kill();
    server.waitForFinished();
    ASSERT_TRUE(delay.has_value());
    // The delay must be a real measurement from 0 to 5000, and the single probe request shows the
    // fetch went through the server once.
    EXPECT_GE(*delay, 0);
    EXPECT_LE(*delay, 5000);
    EXPECT_EQ(requests, 1);
}

TEST_F(CorePingTest, TheDelayTestAddressMustBeAWebUrl)
{
    const VpnService server = serverFrom(R"({"id":"s-2","name":"Bergen","protocol_type":"singbox_protocol",
        "authorization_string":[{"type":"vless","tag":"proxy","server":"192.0.2.9","server_port":443,"uuid":"u"}]})");
    scriptDelay(QStringLiteral("sing-box"), {QStringLiteral("* RealPing: 21")});
    // Only http or https with a host and no leading space is taken. Option-like text, other
    // schemes, a missing host and an empty address give -1 without an engine run.
    const struct {
        const char *link;
        bool taken;
    } rows[] = {
        {"http://probe.test/generate_204", true},
        {"https://probe.test:8443/x?y=1", true},
        {"--output=/tmp/velmorant-hit", false},
        {"-o/tmp/velmorant-hit", false},
        {"file:///etc/passwd", false},
        {"ftp://probe.test/", false},
        {"http:///no-host", false},
        {" http://probe.test/", false},
        {"", false},
    };
    std::size_t engineRuns = 0;
    for (const auto &row : rows) {
        SCOPED_TRACE(row.link);
        pingTestLink() = QString::fromLatin1(row.link);
        EXPECT_EQ(resultOf(server), row.taken ? 21 : -1);
        engineRuns += row.taken;
        const auto tests = delayTests(QStringLiteral("sing-box"));
        ASSERT_EQ(tests.size(), engineRuns) << "a refused address starts no engine";
        if (row.taken) {
            // The address comes after "--", so sing-box cannot read it as an option.
            EXPECT_EQ(tests.back().mid(tests.back().size() - 2), (QStringList{QStringLiteral("--"), pingTestLink()}));
        }
    }
}
