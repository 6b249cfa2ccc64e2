// The engine stand-ins of the asset bundle, run as real child processes with
// configurations encrypted by OpenSSL's own enc command and a key-material
// file written by the project's key-material script.
#include "support/child_processes.h"
#include "support/free_port.h"
#include "support/process_handle.h"
#include "support/spin.h"
#include "support/standin_tools.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QNetworkProxy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QFile>
#include <QProcess>
#include <QTemporaryFile>
#include <QTemporaryDir>

#include <memory>

#include <signal.h>

using velmorant::testing::kWait;

namespace {

const QString kPassPhrase = QStringLiteral("engine-pass-\u00e9t\u00e9"); // not ASCII: bytes as the program makes them
const QString kSecret = QStringLiteral("secret-user-id-4711");

QString engineDir()
{
    return QStringLiteral(VELMORANT_BUILD_DIR "/lib/assets/macos");
}

// A file holding the text, as the program hands an engine its configuration.
QString textFile(const QString &text)
{
    static QTemporaryDir folder;
    QTemporaryFile file(folder.filePath(QStringLiteral("config-XXXXXX")));
    file.setAutoRemove(false);
    if (!file.open())
        return {};
    file.write(text.toUtf8());
    return file.fileName();
}

// What OpenSSL's enc makes of a text under the pass phrase: the program hands
// the engines the low byte of each UTF-16 unit of the pass phrase. Those bytes
// go through a file, as an environment value would be re-encoded.
QString encryptedText(const QString &text, const QString &passPhrase)
{
    QTemporaryDir dir;
    QFile passFile(dir.filePath(QStringLiteral("pass")));
    if (!passFile.open(QIODevice::WriteOnly))
        return {};
    for (const QChar unit : passPhrase)
        passFile.putChar(static_cast<char>(unit.unicode() & 0xFF));
    passFile.close();
    QProcess openssl;
    openssl.start(QStringLiteral("openssl"), {"enc", "-aes-256-cbc", "-md", "md5", "-a", "-A", "-salt", "-pass",
                                              QStringLiteral("file:") + passFile.fileName()});
    openssl.write(text.toUtf8());
    openssl.closeWriteChannel();
    openssl.waitForFinished(kWait);
    return QString::fromLatin1(openssl.readAllStandardOutput()).trimmed();
}

// The file of the encrypted text.
QString encrypted(const QString &text, const QString &passPhrase = kPassPhrase)
{
    return textFile(encryptedText(text, passPhrase));
}

class EngineStandins : public ::testing::Test {
protected:
    void SetUp() override
    {
        QProcess script;
        auto environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("VELMORANT_CONFIG_PASS"), kPassPhrase);
        script.setProcessEnvironment(environment);
        script.start(QStringLiteral("bash"),
                     {QStringLiteral(VELMORANT_SOURCE_DIR "/tools/key_material/make_key_material.sh"), keyMaterial()});
        ASSERT_TRUE(script.waitForFinished(kWait));
        ASSERT_EQ(script.exitCode(), 0) << script.readAllStandardError().toStdString();
    }
    void TearDown() override
    {
        for (auto &process : m_started) {
            process->kill();
            process->waitForFinished(kWait);
        }
        EXPECT_TRUE(QDir(work.path()).isEmpty()) << "nothing is written beside the engine";
    }

    QString keyMaterial() const { return keys.filePath(QStringLiteral("key_material.json")); }

    QProcess *start(const QString &program, const QStringList &arguments, bool withKeyMaterial = true)
    {
        auto process = std::make_unique<QProcess>();
        auto environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("VELMORANT_KEY_MATERIAL"));
        if (withKeyMaterial)
            environment.insert(QStringLiteral("VELMORANT_KEY_MATERIAL"), keyMaterial());
        process->setProcessEnvironment(environment);
        process->setWorkingDirectory(work.path());
        process->start(program, arguments);
        EXPECT_TRUE(process->waitForStarted(kWait)) << program.toStdString();
        m_started.push_back(std::move(process));
        return m_started.back().get();
    }

    // Waits for the line, then checks that the engine keeps running.
    static void expectStartedAndRunning(QProcess *engine, const QStringList &fragments)
    {
        QByteArray out;
        const bool seen = velmorant::testing::spinUntil([&] {
            out += engine->readAllStandardOutput();
            for (const QString &fragment : fragments)
                if (!out.contains(fragment.toUtf8()))
                    return false;
            return true;
        });
        EXPECT_TRUE(seen) << out.toStdString() << engine->readAllStandardError().toStdString();
        EXPECT_FALSE(engine->waitForFinished(300)) << "the engine runs until it is killed";
        EXPECT_EQ(engine->state(), QProcess::Running);
        out += engine->readAllStandardOutput();
        EXPECT_FALSE(out.contains(kSecret.toUtf8())) << "the configuration never reaches the output";
        for (const char *failure : {"error", "failed", "exception", "try again"})
            EXPECT_FALSE(out.contains(failure)) << out.toStdString();
    }

    struct Refusal {
        int exitCode = 0;
        QString out;
        QString err;
    };
    static Refusal refusal(QProcess *engine)
    {
        Refusal result;
        EXPECT_TRUE(engine->waitForFinished(kWait)) << "a refused configuration ends the engine";
        result.exitCode = engine->exitCode();
        result.out = QString::fromUtf8(engine->readAllStandardOutput());
        result.err = QString::fromUtf8(engine->readAllStandardError());
        EXPECT_FALSE(result.out.contains(kSecret) || result.err.contains(kSecret));
        return result;
    }

    QTemporaryDir keys;
    QTemporaryDir work;

private:
    std::vector<std::unique_ptr<QProcess>> m_started;
};

const QString kXrayConfig = QStringLiteral(R"({"outbounds":[{"protocol":"vless","settings":{"id":"%1"}}]})").arg(kSecret);

} // namespace

TEST_F(EngineStandins, EachAcceptsItsCommandLineAndPrintsTheStartLineTheProgramWatchesFor)
{
    const QString tunConfig =
        QStringLiteral(R"({"inbounds":[{"type":"tun","interface_name":"utun42"}],"outbounds":[{"uuid":"%1"}]})").arg(kSecret);
    expectStartedAndRunning(start(engineDir() + QStringLiteral("/xray"), {"run", "-e", "-c", encrypted(kXrayConfig)}),
                            {"started", "[Warning] core: Xray"});
    expectStartedAndRunning(start(engineDir() + QStringLiteral("/sing-box"), {"run", "-e", "-c", encrypted(tunConfig)}),
                            {"started at utun42"});
    expectStartedAndRunning(
        start(engineDir() + QStringLiteral("/mieru"),
              {"runEncrypted", encrypted(QStringLiteral(R"({"profiles":[{"user":"%1"}]})").arg(kSecret))}),
        {"mieru started"});

    QTemporaryDir configFolder;
    QFile naiveConfig(configFolder.filePath(QStringLiteral("naive.json")));
    ASSERT_TRUE(naiveConfig.open(QIODevice::WriteOnly));
    naiveConfig.write(
        QStringLiteral(R"({"listen":"socks://127.0.0.1:10808","proxy":"https://%1@127.0.0.1:10803"})").arg(kSecret).toUtf8());
    naiveConfig.close();
    expectStartedAndRunning(start(engineDir() + QStringLiteral("/naive"), {naiveConfig.fileName()}), {"naive started"});
}

TEST_F(EngineStandins, SingBoxWithoutATunnelInboundDoesNotClaimATunnel)
{
    QProcess *engine =
        start(engineDir() + QStringLiteral("/sing-box"),
              {"run", "-e", "-c", encrypted(QStringLiteral(R"({"inbounds":[{"type":"mixed","listen_port":2080}]})"))});
    ASSERT_TRUE(velmorant::testing::spinUntil([&] { return engine->canReadLine(); }));
    EXPECT_FALSE(engine->waitForFinished(300));
    EXPECT_FALSE(engine->readAllStandardOutput().contains("started at"));
}

TEST_F(EngineStandins, RefuseWhatIsNotAnEncryptedJsonObjectOnTheStreamTheProgramReads)
{
    struct Case {
        QString engine;
        QStringList arguments;
        QString failureFragment; // on standard output, except sing-box's on standard error
    };
    const QString notAnObject = encrypted(QStringLiteral(R"(["%1"])").arg(kSecret));
    const QString notJson = encrypted(QStringLiteral("{\"id\": \"%1\"").arg(kSecret));
    const QString otherPassPhrase = encrypted(kXrayConfig, QStringLiteral("another-pass"));
    const std::vector<Case> cases = {
        {"xray", {"run", "-e", "-c", notAnObject}, "failed to load config"},
        {"xray", {"run", "-e", "-c", otherPassPhrase}, "failed to load config"},
        {"xray", {"run", "-e", "-c", textFile(QStringLiteral("not base64!"))}, "failed to load config"},
        {"xray", {"run", "-e", "-c", QStringLiteral("/nonexistent/config")}, "failed to load config"},
        {"xray", {"run", "-c", encrypted(kXrayConfig)}, "failed to load config"},
        {"sing-box", {"run", "-e", "-c", notJson}, "fatal error"},
        {"sing-box", {"run", "-e", "-c", notAnObject}, "fatal error"},
        {"mieru", {"runEncrypted", notAnObject}, "failed"},
        {"mieru", {"run", "-e", "-c", encrypted(kXrayConfig)}, "failed"},
        {"naive", {QStringLiteral("/nonexistent/naive.json")}, "failed"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.engine.toStdString() + " " + c.arguments.join(QLatin1Char(' ')).left(40).toStdString());
        const Refusal result = refusal(start(engineDir() + QLatin1Char('/') + c.engine, c.arguments));
        EXPECT_NE(result.exitCode, 0);
        EXPECT_FALSE(result.err.isEmpty());
        EXPECT_TRUE((c.engine == QLatin1String("sing-box") ? result.err : result.out).contains(c.failureFragment))
            << result.out.toStdString() << result.err.toStdString();
    }

    QFile naiveArray(keys.filePath(QStringLiteral("naive-array.json")));
    ASSERT_TRUE(naiveArray.open(QIODevice::WriteOnly));
    naiveArray.write("[\"proxy\"]");
    naiveArray.close();
    const Refusal naive = refusal(start(engineDir() + QStringLiteral("/naive"), {naiveArray.fileName()}));
    EXPECT_NE(naive.exitCode, 0);
    EXPECT_TRUE(naive.out.contains(QStringLiteral("not a JSON object"))) << naive.out.toStdString();
}

TEST_F(EngineStandins, WithoutTheVariableTheKeyMaterialIsTakenFromTheBundleAboveTheEngine)
{
    // The bundle layout: assets/macos/<engine> and assets/config/key_material.json.
    QTemporaryDir bundle;
    QDir().mkpath(bundle.filePath(QStringLiteral("macos")));
    QDir().mkpath(bundle.filePath(QStringLiteral("config")));
    ASSERT_TRUE(QFile::copy(engineDir() + QStringLiteral("/xray"), bundle.filePath(QStringLiteral("macos/xray"))));
    ASSERT_TRUE(QFile::copy(keyMaterial(), bundle.filePath(QStringLiteral("config/key_material.json"))));
    expectStartedAndRunning(
        start(bundle.filePath(QStringLiteral("macos/xray")), {"run", "-e", "-c", encrypted(kXrayConfig)}, false),
        {"[Warning] core: Xray", "started"});

    QFile::remove(bundle.filePath(QStringLiteral("config/key_material.json")));
    const Refusal missing =
        refusal(start(bundle.filePath(QStringLiteral("macos/xray")), {"run", "-e", "-c", encrypted(kXrayConfig)}, false));
    EXPECT_NE(missing.exitCode, 0);
    EXPECT_TRUE(missing.err.contains(QStringLiteral("pass phrase"))) << missing.err.toStdString();
}

TEST(VpncScriptStandin, AcceptsTheClientsStagesAndRefusesOthers)
{
    for (const QString reason : {"pre-init", "connect", "disconnect", "reconnect", "attempt-reconnect", "", "bogus"}) {
        QProcess script;
        auto environment = QProcessEnvironment::systemEnvironment();
        if (!reason.isEmpty())
            environment.insert(QStringLiteral("reason"), reason);
        script.setProcessEnvironment(environment);
        script.start(engineDir() + QStringLiteral("/vpnc-script"), {});
        ASSERT_TRUE(script.waitForFinished(kWait)) << reason.toStdString();
        const bool known = !reason.isEmpty() && reason != QLatin1String("bogus");
        EXPECT_EQ(script.exitCode() == 0, known) << reason.toStdString();
    }
}

// A test reads the records while a stand-in may still be writing them, and a
// read can overtake a long write: a line without its end is not yet a record.
TEST(StandinRecords, AreReadUpToTheirLastFinishedLine)
{
    velmorant::testing::StandinTools tools;
    for (const char *name : {"sing-box.configs", "calls.log"}) {
        QFile record(QDir(tools.stateDir()).filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(record.open(QIODevice::WriteOnly));
        record.write("first\tone\nsecond\tone\nthird, half writ");
    }
    EXPECT_EQ(tools.configsRead(QStringLiteral("sing-box.configs")),
              (QStringList{QStringLiteral("first\tone"), QStringLiteral("second\tone")}));
    EXPECT_EQ(tools.calls(), (std::vector<QStringList>{{QStringLiteral("first"), QStringLiteral("one")},
                                                       {QStringLiteral("second"), QStringLiteral("one")}}));
}

TEST_F(EngineStandins, FollowTheScriptATestWrites)
{
    velmorant::testing::StandinTools tools;
    tools.scriptEngine(QStringLiteral("xray"),
                       {QStringLiteral("sleep 50"), QStringLiteral("out first line"),
                        QStringLiteral("err FATAL fatal error: scripted"), QStringLiteral("exit 3")});
    QProcess *xray = start(engineDir() + QStringLiteral("/xray"), {"run", "-e", "-c", encrypted(kXrayConfig)});
    ASSERT_TRUE(xray->waitForFinished(kWait));
    EXPECT_EQ(xray->exitCode(), 3);
    EXPECT_EQ(xray->readAllStandardOutput(), QByteArray("first line\n")) << "in place of the start line";
    EXPECT_EQ(xray->readAllStandardError(), QByteArray("FATAL fatal error: scripted\n"));

    // A script that prints the start line and stays.
    tools.scriptEngine(QStringLiteral("mieru"), {QStringLiteral("start"), QStringLiteral("out still here")});
    expectStartedAndRunning(start(engineDir() + QStringLiteral("/mieru"),
                                  {"runEncrypted", encrypted(QStringLiteral(R"({"profiles":[]})"))}),
                            {"mieru started", "still here"});
}

TEST_F(EngineStandins, XrayRunsItsConfigurationOnV2rayWhenTheScriptSaysSo)
{
    if (!QFileInfo(QStringLiteral("/usr/bin/v2ray")).isExecutable())
        GTEST_SKIP() << "Debian's v2ray is not installed (scripts/install-deps.sh)";
    quint16 port = 0;
    quint16 apiPort = 0;
    {
        QTcpServer probe;
        QTcpServer apiProbe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        ASSERT_TRUE(apiProbe.listen(QHostAddress::LocalHost, 0));
        port = probe.serverPort();
        apiPort = apiProbe.serverPort();
    }
    const QString kUserId = QStringLiteral("0d6f3a52-8c1e-4b7a-9e2d-5f4c3b2a1908");
    velmorant::testing::StandinTools tools;
    tools.scriptEngine(QStringLiteral("xray"), {QStringLiteral("v2ray")});
    // What Xray takes and V2Ray 4.34 refuses or lacks: geo data, the least-ping
    // balancer, QUIC sniffing, a log level that hides the start line, and the
    // statistics interface's own listening address.
    const QString config = QStringLiteral(R"({"log":{"loglevel":"none"},
        "api":{"tag":"api","listen":"127.0.0.1:%3","services":["StatsService"]},"stats":{},
        "policy":{"system":{"statsOutboundUplink":true,"statsOutboundDownlink":true}},
        "inbounds":[{"tag":"socks","listen":"127.0.0.1","port":%1,"protocol":"socks","settings":{"udp":true},
                     "sniffing":{"enabled":true,"destOverride":["http","tls","quic"]}}],
        "outbounds":[{"tag":"direct","protocol":"freedom"},{"tag":"user","protocol":"vless","settings":{"vnext":[
            {"address":"203.0.113.4","port":443,"users":[{"id":"%2","encryption":"none","flow":"xtls-rprx-vision"}]}]}}],
        "routing":{"domainStrategy":"AsIs","rules":[{"type":"field","ip":["geoip:private"],"outboundTag":"direct"},
                                                    {"type":"field","domain":["geosite:cn","full:a.example"],"outboundTag":"direct"}],
                   "balancers":[{"tag":"b","selector":["direct"],"strategy":{"type":"leastPing"}}]},
        "burstObservatory":{"subjectSelector":["direct"]}})")
                               .arg(port)
                               .arg(kUserId)
                               .arg(apiPort);
    QProcess *xray = start(engineDir() + QStringLiteral("/xray"), {"run", "-e", "-c", encrypted(config)});
    QByteArray out;
    ASSERT_TRUE(velmorant::testing::spinUntil([&] { return (out += xray->readAllStandardOutput()).contains("started"); }))
        << out.toStdString() << xray->readAllStandardError().toStdString();
    EXPECT_TRUE(out.contains("[Warning] core: Xray")) << out.toStdString();
    EXPECT_FALSE(out.contains(kUserId.toUtf8()));
    QTcpSocket socks;
    socks.connectToHost(QHostAddress::LocalHost, port);
    EXPECT_TRUE(socks.waitForConnected(kWait)) << "V2Ray listens on the configuration's inbound";
    QProcess *query =
        start(engineDir() + QStringLiteral("/xray"),
              {"api", "statsquery", QStringLiteral("--server=127.0.0.1:%1").arg(apiPort), "-pattern", "outbound"});
    ASSERT_TRUE(query->waitForFinished(kWait));
    const QByteArray statistics = query->readAllStandardOutput();
    EXPECT_EQ(query->exitCode(), 0) << query->readAllStandardError().toStdString();
    EXPECT_TRUE(statistics.contains("outbound>>>direct>>>traffic>>>uplink")) << statistics.toStdString();

    // V2Ray refusing the configuration is Xray's failure line.
    const QString broken =
        QStringLiteral(R"({"outbounds":[{"protocol":"vless","settings":{"vnext":[{"address":"203.0.113.4",
        "port":443,"users":[{"id":"%1","encryption":"none"}]}]}}]})")
            .arg(kSecret);
    const Refusal refused = refusal(start(engineDir() + QStringLiteral("/xray"), {"run", "-e", "-c", encrypted(broken)}));
    EXPECT_NE(refused.exitCode, 0);
    EXPECT_TRUE(refused.out.contains(QStringLiteral("failed to load config"))) << refused.out.toStdString();
    EXPECT_FALSE(refused.out.contains(QStringLiteral("started")));
}

namespace {

// A far end that takes HTTP CONNECT: keeps each request's head, answers 200
// and echoes what then comes through the tunnel.
class ConnectProxy : public QTcpServer {
public:
    ConnectProxy()
    {
        listen(QHostAddress::LocalHost, 0);
        QObject::connect(this, &QTcpServer::newConnection, this, [this] {
            QTcpSocket *tunnel = nextPendingConnection();
            auto head = std::make_shared<QByteArray>();
            QObject::connect(tunnel, &QTcpSocket::readyRead, tunnel, [this, tunnel, head] {
                QByteArray bytes = tunnel->readAll();
                if (!head->contains("\r\n\r\n")) {
                    *head += bytes;
                    const qsizetype end = head->indexOf("\r\n\r\n");
                    if (end < 0)
                        return;
                    heads << head->left(end);
                    tunnel->write("HTTP/1.1 200 Connection established\r\n\r\n");
                    bytes = head->mid(end + 4);
                }
                tunnel->write(bytes);
            });
        });
    }
    QByteArrayList heads;
};

// A connection through the SOCKS5 port to the host and port that has sent a line.
std::unique_ptr<QTcpSocket> lineThroughSocks(quint16 socksPort, const QString &host, quint16 port)
{
    auto socket = std::make_unique<QTcpSocket>();
    socket->setProxy(QNetworkProxy(QNetworkProxy::Socks5Proxy, QStringLiteral("127.0.0.1"), socksPort));
    socket->connectToHost(host, port);
    if (velmorant::testing::spinUntil([&] { return socket->state() == QAbstractSocket::ConnectedState; }))
        socket->write("ping\n");
    return socket;
}

} // namespace

// A far end named by an address that is not this machine's is reached where
// the stand-ins' map says it listens; a map that cannot be read refuses the start.
TEST_F(EngineStandins, XrayOnV2rayReachesTheFarEndWhereTheMapSays)
{
    if (!QFileInfo(QStringLiteral("/usr/bin/v2ray")).isExecutable())
        GTEST_SKIP() << "Debian's v2ray is not installed (scripts/install-deps.sh)";
    ConnectProxy farEnd;
    ASSERT_TRUE(farEnd.isListening());
    const quint16 socksPort = velmorant::testing::freePort();
    velmorant::testing::StandinTools tools;
    tools.scriptEngine(QStringLiteral("xray"), {QStringLiteral("v2ray")});
    tools.mapFarEnd(QStringLiteral("192.0.2.10:8080"), QStringLiteral("127.0.0.1:%1").arg(farEnd.serverPort()));
    const QString config = encrypted(QStringLiteral(R"({
        "inbounds":[{"listen":"127.0.0.1","port":%1,"protocol":"socks","settings":{"udp":false}}],
        "outbounds":[{"protocol":"http","settings":{"servers":[{"address":"192.0.2.10","port":8080}]}}]})")
                                         .arg(socksPort));
    QProcess *xray = start(engineDir() + QStringLiteral("/xray"), {"run", "-e", "-c", config});
    QByteArray out;
    ASSERT_TRUE(velmorant::testing::spinUntil([&] { return (out += xray->readAllStandardOutput()).contains("started"); }))
        << out.toStdString() << xray->readAllStandardError().toStdString();

    // V2Ray's HTTP client reads the answer's head with a buffer of its own, so
    // what the far end echoes may be lost with it: the request's arrival tells.
    const auto socket = lineThroughSocks(socksPort, QStringLiteral("origin.test"), 80);
    ASSERT_TRUE(velmorant::testing::spinUntil([&] { return !farEnd.heads.isEmpty(); }));
    EXPECT_TRUE(farEnd.heads.front().startsWith("CONNECT origin.test:80 ")) << farEnd.heads.front().toStdString();

    QFile map(tools.stateDir() + QStringLiteral("/far-ends"));
    ASSERT_TRUE(map.open(QIODevice::WriteOnly));
    map.write("192.0.2.10 127.0.0.1:8080\n");
    map.close();
    const Refusal refused = refusal(start(engineDir() + QStringLiteral("/xray"), {"run", "-e", "-c", config}));
    EXPECT_NE(refused.exitCode, 0);
    EXPECT_TRUE(refused.out.contains(QStringLiteral("failed to load config: far-ends line 1")))
        << refused.out.toStdString();
}

// naive's carrying mode: SOCKS5 at its listen address, each connection an
// HTTP CONNECT through its proxy with the proxy's user and password.
TEST_F(EngineStandins, NaiveForwardsThroughItsProxyWhenTheScriptSaysSo)
{
    ConnectProxy farEnd;
    ASSERT_TRUE(farEnd.isListening());
    const quint16 socksPort = velmorant::testing::freePort();
    velmorant::testing::StandinTools tools;
    tools.scriptEngine(QStringLiteral("naive"), {QStringLiteral("forward")});
    tools.mapFarEnd(QStringLiteral("proxy.example.net:8080"), QStringLiteral("127.0.0.1:%1").arg(farEnd.serverPort()));
    QTemporaryDir configFolder;
    QFile naiveConfig(configFolder.filePath(QStringLiteral("naive.json")));
    ASSERT_TRUE(naiveConfig.open(QIODevice::WriteOnly));
    // The password as a URL writes it: "p@ss/%" percent-encoded.
    naiveConfig.write(R"({"listen":"socks://127.0.0.1:)" + QByteArray::number(socksPort)
                      + R"(","proxy":"http://u:p%40ss%2F%25@proxy.example.net:8080"})");
    naiveConfig.close();
    expectStartedAndRunning(start(engineDir() + QStringLiteral("/naive"), {naiveConfig.fileName()}), {"naive started"});

    const auto socket = lineThroughSocks(socksPort, QStringLiteral("origin.test"), 80);
    QByteArray echoed;
    EXPECT_TRUE(velmorant::testing::spinUntil([&] { return (echoed += socket->readAll()).contains('\n'); }))
        << echoed.toStdString();
    EXPECT_EQ(echoed, QByteArray("ping\n"));
    ASSERT_EQ(farEnd.heads.size(), 1);
    const QByteArray head = farEnd.heads.front();
    EXPECT_TRUE(head.startsWith("CONNECT origin.test:80 HTTP/1.1\r\n")) << head.toStdString();
    EXPECT_TRUE(head.contains("\r\nProxy-Authorization: Basic " + QByteArray("u:p@ss/%").toBase64()))
        << head.toStdString();
}

namespace {

// A running V2Ray among the descendants of a process, by process id; 0 when none.
int v2rayBelow(const QString &pid)
{
    for (const QString &child : velmorant::testing::childrenOf(pid)) {
        QFile comm(QStringLiteral("/proc/%1/comm").arg(child));
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == "v2ray")
            return child.toInt();
        if (const int below = v2rayBelow(child))
            return below;
    }
    return 0;
}

} // namespace

// Debian's v2ray has a file capability: for anyone but root its start clears
// the parent-death signal, so the stand-in itself must see its V2Ray ended.
TEST_F(EngineStandins, XrayOnV2rayLeavesNoV2rayHoweverItEnds)
{
    if (!QFileInfo(QStringLiteral("/usr/bin/v2ray")).isExecutable())
        GTEST_SKIP() << "Debian's v2ray is not installed (scripts/install-deps.sh)";
    velmorant::testing::StandinTools tools;
    tools.scriptEngine(QStringLiteral("xray"), {QStringLiteral("v2ray")});
    const QString config = encrypted(QStringLiteral(R"({"outbounds":[{"protocol":"freedom"}]})"));
    const QString xray = engineDir() + QStringLiteral("/xray");
    const struct {
        const char *name;
        bool throughAStarter; // a shell starts the stand-in and is killed
        int signal;
    } cases[] = {
        {"killed (killall -9 by the engine's name)", false, SIGKILL},
        {"ended with SIGTERM", false, SIGTERM},
        {"ended with SIGHUP", false, SIGHUP},
        {"its starter killed", true, SIGKILL},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QProcess *process =
            c.throughAStarter ? start(QStringLiteral("bash"), {QStringLiteral("-c"), QStringLiteral("\"$@\"; :"),
                                                               QStringLiteral("bash"), xray, "run", "-e", "-c", config})
                              : start(xray, {"run", "-e", "-c", config});
        QByteArray out;
        ASSERT_TRUE(velmorant::testing::spinUntil([&] {
            return (out += process->readAllStandardOutput()).contains("started");
        })) << out.toStdString();
        const QString top = QString::number(process->processId());
        int v2ray = 0;
        ASSERT_TRUE(velmorant::testing::spinUntil([&] { return (v2ray = v2rayBelow(top)) != 0; }));
        ASSERT_TRUE(velmorant::testing::ProcessHandle(*process).signal(c.signal));
        EXPECT_TRUE(velmorant::testing::spinUntil([&] { return !velmorant::testing::isRunning(v2ray); }))
            << "V2Ray runs on";
    }
}
