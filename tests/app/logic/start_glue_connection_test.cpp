// Xray and OpenConnect servers through the connection controller and the real
// command layer: the companion sing-box chosen for an Xray server, real traffic
// through Debian's V2Ray on both ends, and an OpenConnect address refused.
#include "logic/main_controller.h"

#include "core/navigation/navigator.h"
#include "core/plugin_port/v2ray/v2ray_channel.h"

#include "support/child_processes.h"
#include "support/engine_standin_fixture.h"
#include "support/free_port.h"
#include "support/network_namespace.h"
#include "support/presented.h"
#include "support/status_waits.h"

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

QString vmessLink(quint16 port)
{
    const json::Json link = {{"v", "2"},
                             {"ps", "local"},
                             {"add", "127.0.0.1"},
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
    // Xray's local port is fixed: a network of this test's own keeps it from other programs.
    const velmorant::testing::PrivateNetwork network;
    if (!network.isReady())
        GTEST_SKIP() << "no network namespace for the test: " << network.error().toStdString();

    // The origin: an HTTP server that answers one fixed text.
    QTcpServer origin;
    ASSERT_TRUE(origin.listen(QHostAddress::LocalHost, 0));
    QObject::connect(&origin, &QTcpServer::newConnection, [&origin] {
        QTcpSocket *client = origin.nextPendingConnection();
        QObject::connect(client, &QTcpSocket::readyRead, client, [client] {
            if (!client->readAll().contains("\r\n\r\n"))
                return;
            client->write("HTTP/1.1 200 OK\r\nContent-Length: 15\r\nConnection: close\r\n\r\nhello, traveler");
            client->disconnectFromHost();
        });
    });

    // The server end: V2Ray with a VMess inbound; only it resolves the origin's name.
    const quint16 serverPort = freePort();
    ASSERT_NE(serverPort, 0);
    const json::Json serverConfig = {
        {"log", {{"loglevel", "warning"}}},
        {"dns", {{"hosts", {{kOrigin, "127.0.0.1"}}}}},
        {"inbounds",
         json::Json::array(
             {{{"listen", "127.0.0.1"},
               {"port", serverPort},
               {"protocol", "vmess"},
               {"settings", {{"clients", json::Json::array({{{"id", kUuid.toStdString()}, {"alterId", 0}}})}}}}})},
        {"outbounds", json::Json::array({{{"protocol", "freedom"}, {"settings", {{"domainStrategy", "UseIP"}}}}})}};
    QProcess server;
    server.setProcessChannelMode(QProcess::MergedChannels);
    server.start(QStringLiteral("/usr/bin/v2ray"), {QStringLiteral("-config"), QStringLiteral("stdin:")});
    ASSERT_TRUE(server.waitForStarted(kWait));
    server.write(QByteArray::fromStdString(serverConfig.dump()));
    server.closeWriteChannel();
    QByteArray serverOutput;
    ASSERT_TRUE(spinUntil([&] { return (serverOutput += server.readAll()).contains("started"); }, kWait))
        << serverOutput.toStdString();

    {
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 10808)) << "port 10808 is taken on this machine";
    }

    SharedStore::setInterfaceAdapter(InterfaceAdapterMode::PROXY);
    tools.scriptEngine(QStringLiteral("xray"), {QStringLiteral("v2ray")});
    const VpnService xrayServer =
        VpnService::fromJson(json::Json{{"id", "x-1"},
                                        {"name", "Local"},
                                        {"protocol_type", "v2ray_protocol"},
                                        {"authorization_string", vmessLink(serverPort).toStdString()}});
    controller->setVpnService(xrayServer);
    runTask(controller->toggleVpn());
    ASSERT_TRUE(statusBecomes(*controller, ReqStatus::SUCCESS));
    EXPECT_EQ(companionInbounds(), QStringList{"mixed-in"}) << "a share-link server runs with the DNS companion";
    EXPECT_TRUE(spinUntil(
        [&] {
            return tools.proxy(QStringLiteral("Wi-Fi"), QStringLiteral("socksfirewall"))
                   == QStringLiteral("on 127.0.0.1 10808");
        },
        kWait));

    QNetworkAccessManager web;
    web.setProxy(QNetworkProxy(QNetworkProxy::Socks5Proxy, QStringLiteral("127.0.0.1"), 10808));
    const QUrl url(QStringLiteral("http://%1:%2/").arg(QLatin1String(kOrigin)).arg(origin.serverPort()));
    QNetworkReply *reply = web.get(QNetworkRequest(url));
    ASSERT_TRUE(spinUntil([&] { return reply->isFinished(); }, kWait));
    EXPECT_EQ(reply->error(), QNetworkReply::NoError) << reply->errorString().toStdString();
    EXPECT_EQ(reply->readAll(), QByteArray("hello, traveler"));
    reply->deleteLater();

    const int xray = records.xrayPID;
    runTask(controller->toggleVpn());
    ASSERT_TRUE(statusBecomes(*controller, ReqStatus::INITIAL));
    ASSERT_TRUE(spinUntil([&] { return records.xrayPID == -1 && !alive(xray); }, kWait));
    // V2Ray goes a moment after the stand-in that ran it.
    EXPECT_TRUE(spinUntil([] { return refuses(10808); }, kWait)) << "the local SOCKS port is closed after the stop";

    server.kill();
    server.waitForFinished(kWait);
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
