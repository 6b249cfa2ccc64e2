// Xray, naive and OpenConnect servers through the connection controller and
// the real command layer: the companion sing-box chosen for an Xray server,
// real traffic through Debian's V2Ray on both ends and through the naive
// stand-in and its HTTPS proxy, and an OpenConnect address refused.
#include "logic/main_controller.h"

#include "core/navigation/navigator.h"
#include "core/plugin_port/sing_box/plugin/naive_config.h"
#include "core/plugin_port/v2ray/v2ray_channel.h"

#include "support/child_processes.h"
#include "support/engine_standin_fixture.h"
#include "support/free_port.h"
#include "support/network_namespace.h"
#include "support/presented.h"
#include "support/status_waits.h"
#include "support/test_certificates.h"

#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>

using namespace velmorant;
using velmorant::testing::kWait;
using velmorant::testing::presented;
using velmorant::testing::runTask;
using velmorant::testing::spinUntil;
using velmorant::testing::statusBecomes;

namespace {

using velmorant::testing::freePort;

const QString kUuid = QStringLiteral("9b1c7e52-3f0a-4d8e-a6b1-5c2f7d9e0a14");
const char *kOrigin = "origin.velmorant.test"; // only the server end knows this name
// Where the far ends are named: not this machine as the client tells, whose
// start refuses to hand traffic to a port here that its engines do not hold.
const char *kFarEnd = "192.0.2.10";

QString vmessLink(quint16 port)
{
    const json::Json link = {{"v", "2"},
                             {"ps", "local"},
                             {"add", kFarEnd},
                             {"port", std::to_string(port)},
                             {"id", kUuid.toStdString()},
                             {"aid", "0"},
                             {"net", "tcp"},
                             {"type", "none"},
                             {"tls", ""}};
    return QStringLiteral("vmess://") + QString::fromLatin1(QByteArray::fromStdString(link.dump()).toBase64());
}

// A server whose configuration map carries its own "proxy" outbound.
VpnService configurationServer()
{
    return VpnService::fromJson(json::Json::parse(R"({"id": "x-2", "name": "Map", "protocol_type": "v2ray_protocol",
        "authorization_string": {"outbounds": [{"tag": "proxy", "protocol": "vless", "settings": {"vnext": [
            {"address": "203.0.113.4", "port": 443, "users": [{"id": "map-uuid-secret", "encryption": "none"}]}]}}]}})"));
}

// A connection attempt to the local port is refused.
bool refuses(quint16 port)
{
    QTcpSocket probe;
    probe.connectToHost(QHostAddress::LocalHost, port);
    probe.waitForConnected(kWait);
    return probe.error() == QAbstractSocket::ConnectionRefusedError;
}

// The origin: an HTTP server that answers one fixed text.
class Origin : public QTcpServer {
public:
    Origin()
    {
        listen(QHostAddress::LocalHost, 0);
        QObject::connect(this, &QTcpServer::newConnection, this, [this] {
            QTcpSocket *client = nextPendingConnection();
            QObject::connect(client, &QTcpSocket::readyRead, client, [client] {
                if (!client->readAll().contains("\r\n\r\n"))
                    return;
                client->write("HTTP/1.1 200 OK\r\nContent-Length: 15\r\nConnection: close\r\n\r\nhello, traveler");
                client->disconnectFromHost();
            });
        });
    }
    QUrl url() const { return QUrl(QStringLiteral("http://%1:%2/").arg(QLatin1String(kOrigin)).arg(serverPort())); }
};

// A far end on Debian's V2Ray, which alone resolves the origin's name.
::testing::AssertionResult startFarEnd(QProcess &server, json::Json inbound)
{
    const json::Json config = {
        {"log", {{"loglevel", "warning"}}},
        {"dns", {{"hosts", {{kOrigin, "127.0.0.1"}}}}},
        {"inbounds", json::Json::array({std::move(inbound)})},
        {"outbounds", json::Json::array({{{"protocol", "freedom"}, {"settings", {{"domainStrategy", "UseIP"}}}}})}};
    server.setProcessChannelMode(QProcess::MergedChannels);
    server.start(QStringLiteral("/usr/bin/v2ray"), {QStringLiteral("-config"), QStringLiteral("stdin:")});
    if (!server.waitForStarted(kWait))
        return ::testing::AssertionFailure() << "v2ray did not start";
    server.write(QByteArray::fromStdString(config.dump()));
    server.closeWriteChannel();
    QByteArray output;
    if (!spinUntil([&] { return (output += server.readAll()).contains("started"); }, kWait))
        return ::testing::AssertionFailure() << output.toStdString();
    return ::testing::AssertionSuccess();
}

// What the origin answered through the system proxy's SOCKS port, or the error.
QByteArray fetchThroughSystemProxy(const QUrl &url)
{
    QNetworkAccessManager web;
    web.setProxy(QNetworkProxy(QNetworkProxy::Socks5Proxy, QStringLiteral("127.0.0.1"), 10808));
    QNetworkReply *reply = web.get(QNetworkRequest(url));
    if (!spinUntil([&] { return reply->isFinished(); }, kWait))
        return "no answer";
    const QByteArray answer = reply->error() == QNetworkReply::NoError ? reply->readAll() : reply->errorString().toUtf8();
    reply->deleteLater();
    return answer;
}

} // namespace

class StartGlueConnection : public velmorant::testing::EngineStandinTest {
protected:
    void SetUp() override
    {
        EngineStandinTest::SetUp();
        secrets << kUuid << QStringLiteral("map-uuid-secret");
        isVpnConnected() = false;
        controller = presented<MainController>(AppRepository(std::make_shared<AppService>(), session), records);
        Navigator::instance().reset();
    }

    void TearDown() override
    {
        controller.reset();
        Navigator::instance().reset();
        EngineStandinTest::TearDown();
    }


    // The inbound types of the companion sing-box the command layer holds.
    QStringList companionInbounds() const
    {
        QStringList types;
        const json::Json companion = decrypted(records.encryptedSingBoxConfig);
        for (const auto &inbound : companion["inbounds"])
            types << QString::fromStdString(inbound.value("tag", inbound.value("type", std::string())));
        return types;
    }

    // Connects the server in proxy mode, fetches the origin's page through the
    // SOCKS port the system proxy names, and stops: the engine and its port go.
    void expectTrafficInProxyMode(const VpnService &server, ProcessRecord engine, const QUrl &page)
    {
        SharedStore::setInterfaceAdapter(InterfaceAdapterMode::PROXY);
        controller->setVpnService(server);
        runTask(controller->toggleVpn());
        ASSERT_TRUE(statusBecomes(*controller, ReqStatus::SUCCESS));
        ASSERT_TRUE(spinUntil([&] { return records.*engine != -1; }, kWait));
        EXPECT_TRUE(spinUntil(
            [&] {
                return tools.proxy(QStringLiteral("Wi-Fi"), QStringLiteral("socksfirewall"))
                       == QStringLiteral("on 127.0.0.1 10808");
            },
            kWait));

        EXPECT_EQ(fetchThroughSystemProxy(page), QByteArray("hello, traveler"));

        const int pid = records.*engine;
        runTask(controller->toggleVpn());
        ASSERT_TRUE(statusBecomes(*controller, ReqStatus::INITIAL));
        ASSERT_TRUE(spinUntil([&] { return records.*engine == -1 && !alive(pid); }, kWait));
        // What the engine started (V2Ray, a connection's child) goes a moment after it.
        EXPECT_TRUE(spinUntil([] { return refuses(10808); }, kWait)) << "the local SOCKS port is closed after the stop";
    }

    std::unique_ptr<MainController> controller;
};

TEST_F(StartGlueConnection, TheCompanionFollowsTheServersOutboundsAndTheAdapterMode)
{
    const struct {
        const char *name;
        InterfaceAdapterMode mode;
        bool noProxy;
        QStringList inbounds;
    } cases[] = {
        {"DNS companion, tunnel", InterfaceAdapterMode::TUNNEL, true, {"tun-in"}},
        {"DNS companion, proxy", InterfaceAdapterMode::PROXY, true, {"mixed-in"}},
        {"plug-in form, tunnel", InterfaceAdapterMode::TUNNEL, false, {"c-0-mapping-3", "tun-in"}},
        {"plug-in form, proxy", InterfaceAdapterMode::PROXY, false, {"c-0-mapping-3", "mixed-in"}},
    };
    for (const auto &entry : cases) {
        SCOPED_TRACE(entry.name);
        SharedStore::setInterfaceAdapter(entry.mode);
        const json::Json companion = V2rayChannel::companionFor(entry.noProxy).toJson({});
        QStringList inbounds;
        for (const auto &inbound : companion["inbounds"])
            inbounds << QString::fromStdString(inbound["tag"].get<std::string>());
        EXPECT_EQ(inbounds, entry.inbounds);
        bool socksToXray = false;
        for (const auto &outbound : companion["outbounds"])
            socksToXray =
                socksToXray
                || (outbound.value("tag", "") == "proxy" && outbound.value("type", "") == "socks"
                    && outbound.value("server", "") == "127.0.0.1" && outbound.value("server_port", 0) == 10808);
        EXPECT_TRUE(socksToXray) << companion.dump();
    }

    // Through the controller: a share-link server gets the DNS companion, a
    // configuration with a "proxy" outbound the plug-in form.
    SharedStore::setInterfaceAdapter(InterfaceAdapterMode::TUNNEL);
    tools.scriptEngine(QStringLiteral("xray"), {QStringLiteral("out xray is up")}); // no start line: nothing follows
    const VpnService shareLink = VpnService::fromJson(json::Json{{"id", "x-1"},
                                                                 {"name", "Link"},
                                                                 {"protocol_type", "v2ray_protocol"},
                                                                 {"authorization_string", vmessLink(443).toStdString()}});
    for (const VpnService &server : {shareLink, configurationServer()}) {
        controller->setVpnService(server);
        runTask(controller->toggleVpn());
        // Running as xray, past sudo: a stop before that would find nothing of the name to end.
        ASSERT_TRUE(spinUntil(
            [this] {
                return records.xrayPID != -1 && commandLineOf(records.xrayPID).value(0).endsWith(QStringLiteral("/xray"));
            },
            kWait));
        const QStringList expected = server.id == "x-1" ? QStringList{"tun-in"} : QStringList{"c-0-mapping-3", "tun-in"};
        EXPECT_EQ(companionInbounds(), expected);
        const json::Json xray = decrypted(records.encryptedXrayConfig);
        EXPECT_TRUE(xray.contains("outbounds")) << "the Xray configuration reached the command layer";
        runTask(controller->toggleVpn());
        ASSERT_TRUE(statusBecomes(*controller, ReqStatus::INITIAL));
        // The next toggle comes after the stop has reported, or it would be taken as a second stop.
        ASSERT_TRUE(spinUntil(
            [&] {
                return records.xrayPID == -1 && !controller->isStopping() && !velmorant::testing::hasChildProcesses();
            },
            kWait));
    }
}

TEST_F(StartGlueConnection, CarriesRealTrafficThroughV2rayInProxyMode)
{
    if (!QFileInfo(QStringLiteral("/usr/bin/v2ray")).isExecutable())
        GTEST_SKIP() << "Debian's v2ray is not installed (scripts/install-deps.sh)";
    // Xray's local port is fixed: a network of this test's own keeps it from
    // other programs, and holds the far end's address.
    const velmorant::testing::PrivateNetwork network;
    if (!network.isReady())
        GTEST_SKIP() << "no network namespace for the test: " << network.error().toStdString();
    ASSERT_EQ(network.addAddress(kFarEnd), QString());

    Origin origin;
    ASSERT_TRUE(origin.isListening());
    // The server end: V2Ray with a VMess inbound.
    const quint16 serverPort = freePort();
    ASSERT_NE(serverPort, 0);
    QProcess server;
    ASSERT_TRUE(startFarEnd(
        server, {{"listen", kFarEnd},
                 {"port", serverPort},
                 {"protocol", "vmess"},
                 {"settings", {{"clients", json::Json::array({{{"id", kUuid.toStdString()}, {"alterId", 0}}})}}}}));

    {
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 10808)) << "port 10808 is taken on this machine";
    }

    tools.scriptEngine(QStringLiteral("xray"), {QStringLiteral("v2ray")});
    const VpnService xrayServer =
        VpnService::fromJson(json::Json{{"id", "x-1"},
                                        {"name", "Local"},
                                        {"protocol_type", "v2ray_protocol"},
                                        {"authorization_string", vmessLink(serverPort).toStdString()}});
    expectTrafficInProxyMode(xrayServer, &ProcessRecords::xrayPID, origin.url());
    EXPECT_EQ(companionInbounds(), QStringList{"mixed-in"}) << "a share-link server runs with the DNS companion";

    server.kill();
    server.waitForFinished(kWait);
}

// naive as the service writes it: a listen address of its own, which the
// client replaces with the port the system proxy names, and an HTTPS proxy
// with credentials. The proxy is V2Ray's, with one account, over TLS under a
// test authority.
TEST_F(StartGlueConnection, CarriesRealTrafficThroughNaiveInProxyMode)
{
    if (!QFileInfo(QStringLiteral("/usr/bin/v2ray")).isExecutable())
        GTEST_SKIP() << "Debian's v2ray is not installed (scripts/install-deps.sh)";
    // naive's local port is fixed: a network of this test's own keeps it from other programs.
    const velmorant::testing::PrivateNetwork network;
    if (!network.isReady())
        GTEST_SKIP() << "no network namespace for the test: " << network.error().toStdString();
    const QString password = QStringLiteral("naive-proxy-pw-6620");
    secrets << password;

    Origin origin;
    ASSERT_TRUE(origin.isListening());
    const velmorant::testing::TestCertificateAuthority authority({QStringLiteral("h.example.net")});
    ASSERT_TRUE(authority.isValid()) << authority.error().toStdString();
    const quint16 proxyPort = freePort();
    ASSERT_NE(proxyPort, 0);
    QProcess proxy;
    ASSERT_TRUE(startFarEnd(
        proxy,
        {{"listen", "127.0.0.1"},
         {"port", proxyPort},
         {"protocol", "http"},
         {"settings", {{"accounts", json::Json::array({{{"user", "u"}, {"pass", password.toStdString()}}})}}},
         {"streamSettings",
          {{"security", "tls"},
           {"tlsSettings",
            {{"certificates", json::Json::array({{{"certificateFile", authority.serverCertificateFile().toStdString()},
                                                  {"keyFile", authority.serverKeyFile().toStdString()}}})}}}}}}));
    // The client points naive's proxy at sing-box's mapping port, which relays
    // to the server; the sing-box stand-in relays nothing, so the map leads
    // naive straight to the proxy there.
    tools.mapFarEnd(QStringLiteral("h.example.net:%1").arg(velmorant::singbox::naiveLocalPort),
                    QStringLiteral("127.0.0.1:%1").arg(proxyPort));
    ASSERT_TRUE(QFile::copy(authority.caCertificateFile(), tools.stateDir() + QStringLiteral("/naive.ca")));
    tools.scriptEngine(QStringLiteral("naive"), {QStringLiteral("forward")});

    const json::Json plugin = {{"listen", "socks://127.0.0.1:1080"},
                               {"proxy", "https://u:" + password.toStdString() + "@h.example.net:443"}};
    expectTrafficInProxyMode(
        VpnService::fromJson(json::Json{
            {"id", "n-1"}, {"name", "Toronto"}, {"protocol_type", "naive_protocol"}, {"authorization_string", plugin}}),
        &ProcessRecords::naivePID, origin.url());

    proxy.kill();
    proxy.waitForFinished(kWait);
}

TEST_F(StartGlueConnection, AnOpenConnectServerWhoseAddressIsNoHostFailsWithoutStartingAnything)
{
    VpnService server;
    server.id = "oc-1";
    server.protocolType = ProtocolType::openconnect_protocol;
    server.address = "--script=/tmp/evil";
    server.username = "alice";
    server.password = "oc-secret-pw";
    secrets << QStringLiteral("oc-secret-pw");
    controller->setVpnService(server);
    runTask(controller->toggleVpn());
    EXPECT_TRUE(statusBecomes(*controller, ReqStatus::FAILED));
    EXPECT_TRUE(velmorant::testing::waitForChildProcesses(kWait));
    EXPECT_TRUE(tools.callsOf(QStringLiteral("sudo")).empty()) << "no client, no DNS change";
    EXPECT_TRUE(tools.callsOf(QStringLiteral("networksetup")).empty());
    EXPECT_EQ(records.ocPID, -1);
}
