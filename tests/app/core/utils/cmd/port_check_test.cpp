// A start whose engines would listen on a port that another socket holds is
// refused before anything changes on the system: the engines run as root and
// set SO_REUSEPORT, so they would share a root daemon's port and take its
// local clients. Through the command layer with the engine and tool stand-ins.
#include "core/localization/localization.h"
#include "core/plugin_port/sing_box/sing_box_channel.h"
#include "core/plugin_port/sing_box/sing_config_style.h"
#include "core/plugin_port/v2ray/v2ray_channel.h"
#include "core/utils/cmd/cmd_decision.h"
#include "core/utils/cmd/local_ports.h"
#include "core/utils/common_util.h"
#include "data/models/rp/login_rp/server_records.h"

#include "support/engine_standin_fixture.h"
#include "support/files.h"
#include "support/free_port.h"
#include "support/network_namespace.h"

#include <QTcpServer>
#include <QTcpSocket>

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <iostream>
#include <memory>
#include <thread>

using namespace velmorant;
using velmorant::testing::freePort;
using velmorant::testing::runTask;
using velmorant::testing::spinUntil;

namespace {

// A socket of another program on the port, as it would hold it: SO_REUSEADDR
// as Go's and Qt's listeners set it, SO_REUSEPORT as a daemon may.
struct Holder {
    const char *name;
    int family;
    int type;
    const char *address;
    bool reusePort;
};

const Holder kHolders[] = {
    {"a TCP listener on 127.0.0.1", AF_INET, SOCK_STREAM, "127.0.0.1", false},
    {"a TCP listener on another loopback address", AF_INET, SOCK_STREAM, "127.0.0.2", false},
    {"a TCP listener on every IPv6 and IPv4 address", AF_INET6, SOCK_STREAM, "::", false},
    {"a UDP socket on the wildcard address", AF_INET, SOCK_DGRAM, "0.0.0.0", false},
    {"a daemon's SO_REUSEPORT listener on 0.0.0.0", AF_INET, SOCK_STREAM, "0.0.0.0", true},
    {"a daemon's SO_REUSEPORT UDP socket on 127.0.0.1", AF_INET, SOCK_DGRAM, "127.0.0.1", true},
};

class HeldPort {
public:
    HeldPort(const Holder &holder, quint16 port)
    {
        m_fd = ::socket(holder.family, holder.type | SOCK_CLOEXEC, 0);
        const int on = 1;
        ::setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        if (holder.reusePort)
            ::setsockopt(m_fd, SOL_SOCKET, SO_REUSEPORT, &on, sizeof on);
        sockaddr_storage at{};
        socklen_t size = 0;
        if (holder.family == AF_INET6) {
            auto &six = reinterpret_cast<sockaddr_in6 &>(at);
            six.sin6_family = AF_INET6;
            six.sin6_port = htons(port);
            ::inet_pton(AF_INET6, holder.address, &six.sin6_addr);
            const int off = 0;
            ::setsockopt(m_fd, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
            size = sizeof six;
        } else {
            auto &four = reinterpret_cast<sockaddr_in &>(at);
            four.sin_family = AF_INET;
            four.sin_port = htons(port);
            ::inet_pton(AF_INET, holder.address, &four.sin_addr);
            size = sizeof four;
        }
        m_held = m_fd >= 0 && ::bind(m_fd, reinterpret_cast<sockaddr *>(&at), size) == 0
                 && (holder.type != SOCK_STREAM || ::listen(m_fd, 8) == 0);
    }
    ~HeldPort()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    HeldPort(const HeldPort &) = delete;
    HeldPort &operator=(const HeldPort &) = delete;

    bool held() const { return m_held; }

private:
    int m_fd = -1;
    bool m_held = false;
};

// What a start hands the command layer for the engines of one connection, and the toggles it calls.
struct Start {
    const char *name;
    std::vector<int> ProcessRecords::*ports; // the list that names the taken port
    std::function<void()> toggle;
};

const Start kStarts[] = {
    {"Xray", &ProcessRecords::xrayPorts, [] { runTask(CommandsUnix::toggleXray()); }},
    {"Xray's companion", &ProcessRecords::singBoxPorts, [] { runTask(CommandsUnix::toggleXray()); }},
    {"sing-box", &ProcessRecords::singBoxPorts, [] { runTask(CommandsUnix::toggleSingBox()); }},
    // As the start glue calls them: sing-box, then its plug-in while sing-box is still in its checks.
    {"mieru beside sing-box", &ProcessRecords::pluginPorts,
     [] {
         runTask(CmdDecision::toggleSingBox(true));
         runTask(CmdDecision::toggleMieru());
     }},
    {"naive beside sing-box", &ProcessRecords::pluginPorts,
     [] {
         runTask(CmdDecision::toggleSingBox(true));
         runTask(CmdDecision::toggleNaive());
     }},
};

} // namespace

// The check binds the port for a moment itself: two checks at once (two
// programs, or tests side by side) must not take each other for a holder.
TEST(LocalPorts, ChecksOfOneFreePortAtOnceAllFindItFree)
{
    const quint16 port = freePort();
    ASSERT_NE(port, 0);
    std::atomic<int> taken{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> checkers;
    for (int i = 0; i < 3; ++i)
        checkers.emplace_back([&] {
            while (!go)
                std::this_thread::yield();
            for (int round = 0; round < 1000; ++round)
                if (!localPortFree(port))
                    ++taken;
        });
    go = true;
    for (std::thread &checker : checkers)
        checker.join();
    EXPECT_EQ(taken, 0) << "checks of a free port that said it is taken, of 3000";
    // A holder that stays is still seen.
    const HeldPort held(kHolders[3], port);
    ASSERT_TRUE(held.held());
    EXPECT_FALSE(localPortFree(port));
}

class PortCheck : public velmorant::testing::EngineStandinTest {
protected:
    void SetUp() override
    {
        EngineStandinTest::SetUp();
        runTask(Localization::ensureInitialized());
        Localization::start(languageEn, languageEn);
        SharedStore::setInterfaceAdapter(InterfaceAdapterMode::TUNNEL);
        records.encryptedXrayConfig = Aes256::encrypt(QStringLiteral(R"({"outbounds":[{"protocol":"freedom"}]})"));
        records.encryptedSingBoxConfig = Aes256::encrypt(
            QStringLiteral(R"({"inbounds":[{"type":"tun","interface_name":"utun7"}],"outbounds":[{"type":"direct"}]})"));
        records.encryptedPluginConfig = Aes256::encrypt(QStringLiteral(R"({"profiles":[]})"));
        QObject::connect(&records.notifier, &CommandNotifier::startRefused, &follower,
                         [this](const QString &message) { refusals << message; });
        QObject::connect(&records.notifier, &CommandNotifier::trafficStart, &follower, [this] { ++trafficStarts; });
    }

    static QString taken(quint16 port)
    {
        return Localization::tr(QStringLiteral("portTaken"), {Localization::digits(QString::number(port))});
    }

    // Nothing of the refused start is still going: no child, no DNS change waiting, no engine being read.
    static bool settled()
    {
        return spinUntil([] {
            return !velmorant::testing::hasChildProcesses() && CommandsUnix::networkSettingsIdle() && engineChecksIdle();
        });
    }

    // No engine read a configuration: none of them ran.
    QStringList enginesRun() const
    {
        QStringList run;
        for (const QString engine : {"xray", "sing-box", "mieru", "naive"})
            if (!tools.configsRead(engine + QStringLiteral(".configs")).isEmpty())
                run << engine;
        return run;
    }

    // Refused on the taken port: 32, the user told which port, nothing run, no DNS, proxy or killall call.
    void expectRefused(const Start &start, quint16 port)
    {
        ASSERT_TRUE(codesAre({3, 32}));
        ASSERT_TRUE(settled());
        EXPECT_EQ(codes, (std::vector<int>{3, 32})) << "nothing is posted after the refusal";
        EXPECT_EQ(refusals, QStringList{taken(port)});
        EXPECT_TRUE(refusals.value(0).startsWith(QStringLiteral("The local port %1 ").arg(port)))
            << refusals.value(0).toStdString();
        EXPECT_EQ(enginesRun(), QStringList{});
        EXPECT_TRUE(tools.callsOf(QStringLiteral("networksetup")).empty()) << "the DNS and proxy were not touched";
        EXPECT_TRUE(tools.callsOf(QStringLiteral("killall")).empty());
        EXPECT_EQ(trafficStarts, 0);
        for (const QString engine : {"xray", "sing-box", "mieru", "naive"})
            EXPECT_EQ(CommandsUnix::recordOf(engine), -1) << engine.toStdString();
        EXPECT_TRUE(records.run.over) << start.name;
    }

    void clearPorts()
    {
        records.xrayPorts.clear();
        records.singBoxPorts.clear();
        records.pluginPorts.clear();
    }

    QObject follower;
    QStringList refusals;
    int trafficStarts = 0;
};

// Every way another program holds the port refuses the start, for each engine of a connection.
TEST_F(PortCheck, AStartOnAPortAnotherSocketHoldsChangesNothingAndNamesThePort)
{
    struct Case {
        const Start &start;
        const Holder &holder;
    };
    std::vector<Case> cases;
    for (const Holder &holder : kHolders)
        cases.push_back({kStarts[0], holder});
    for (const Start &start : kStarts)
        cases.push_back({start, kHolders[4]});
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.start.name) + " on " + c.holder.name);
        codes.clear();
        refusals.clear();
        clearPorts();
        const quint16 port = freePort();
        const HeldPort held(c.holder, port);
        ASSERT_TRUE(held.held());
        records.xrayPorts = {freePort()};
        records.*c.start.ports = {port};
        c.start.toggle();
        expectRefused(c.start, port);
    }
    // Right to left, the port in the language's own digits.
    Localization::setLocale(languageFa);
    codes.clear();
    refusals.clear();
    const quint16 port = freePort();
    const HeldPort held(kHolders[0], port);
    ASSERT_TRUE(held.held());
    records.xrayPorts = {port};
    runTask(CommandsUnix::toggleXray());
    ASSERT_TRUE(codesAre({3, 32}));
    const QString persian = Localization::digits(QString::number(port));
    EXPECT_NE(persian, QString::number(port));
    EXPECT_EQ(refusals, QStringList{Localization::table(QStringLiteral("fa"))
                                        .value(QStringLiteral("portTaken"))
                                        .replace(QStringLiteral("{}"), persian)});
}

// Two engines of one connection on one port: the second could not listen, so
// the start is refused before either runs.
TEST_F(PortCheck, TwoEnginesOfAConnectionOnOnePortRefuseTheStart)
{
    const quint16 port = freePort();
    records.xrayPorts = {port};
    records.singBoxPorts = {port};
    runTask(CommandsUnix::toggleXray());
    expectRefused(kStarts[1], port);
}

// The companion starts once Xray reports, later than the start's check: a port
// taken in between ends the connection as a failed start and puts the DNS back.
TEST_F(PortCheck, ACompanionPortTakenWhileXrayStartsEndsTheConnection)
{
    const quint16 port = freePort();
    records.xrayPorts = {freePort()};
    records.singBoxPorts = {port};
    std::unique_ptr<HeldPort> held;
    // The start's check has passed once it starts the traffic poll: the port is taken then.
    QObject::connect(&records.notifier, &CommandNotifier::trafficStart, &follower,
                     [&] { held = std::make_unique<HeldPort>(kHolders[0], port); });
    runTask(CommandsUnix::toggleXray());
    ASSERT_TRUE(codesAre({3, 61, 32}));
    ASSERT_TRUE(held && held->held());
    EXPECT_EQ(refusals, QStringList{taken(port)});
    ASSERT_TRUE(spinUntil([&] { return records.xrayPID == -1; }));
    ASSERT_TRUE(settled());
    EXPECT_EQ(tools.dnsServers(QStringLiteral("Wi-Fi")), QStringList{QStringLiteral("1.1.1.1")});
    EXPECT_TRUE(tools.configsRead(QStringLiteral("sing-box.configs")).isEmpty()) << "the companion never ran";
    EXPECT_FALSE(tools.configsRead(QStringLiteral("xray.configs")).isEmpty());
    EXPECT_EQ(codes, (std::vector<int>{3, 61, 32}));
}

// A plug-in toggled once its sing-box runs already (not the glue's order) and
// refused on its port ends that sing-box and puts the DNS back.
TEST_F(PortCheck, APluginRefusedBesideARunningSingBoxEndsTheConnection)
{
    runTask(CommandsUnix::toggleSingBox(true));
    ASSERT_TRUE(codesAre({3, 61}));
    ASSERT_TRUE(spinUntil([] { return CommandsUnix::networkSettingsIdle(); }));
    ASSERT_NE(tools.dnsServers(QStringLiteral("Wi-Fi")), QStringList{QStringLiteral("1.1.1.1")});
    const quint16 port = freePort();
    const HeldPort held(kHolders[0], port);
    ASSERT_TRUE(held.held());
    records.pluginPorts = {port};
    runTask(CommandsUnix::toggleMieru());
    ASSERT_TRUE(codesAre({3, 61, 32}));
    EXPECT_EQ(refusals, QStringList{taken(port)});
    ASSERT_TRUE(spinUntil([&] { return records.singPID == -1; }));
    ASSERT_TRUE(settled());
    EXPECT_EQ(tools.dnsServers(QStringLiteral("Wi-Fi")), QStringList{QStringLiteral("1.1.1.1")});
    EXPECT_TRUE(tools.configsRead(QStringLiteral("mieru.configs")).isEmpty());
}

// A previous engine's connections linger in TIME_WAIT on its port after it
// ended: that holds no port, and the reconnect starts.
TEST_F(PortCheck, TheLingeringConnectionsOfThePreviousEngineDoNotRefuseAReconnect)
{
    QTcpServer previous; // as an engine's listener: SO_REUSEADDR
    ASSERT_TRUE(previous.listen(QHostAddress::LocalHost, 0));
    const quint16 port = previous.serverPort();
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, port);
    ASSERT_TRUE(spinUntil([&] { return previous.hasPendingConnections(); }));
    QTcpSocket *accepted = previous.nextPendingConnection();
    accepted->disconnectFromHost(); // the engine's side closes first, as when it is ended
    ASSERT_TRUE(spinUntil([&] { return client.state() == QAbstractSocket::UnconnectedState; }));
    previous.close();
    // The engine's end of the connection waits in TIME_WAIT (state 06) on the port.
    const QByteArray local = ":" + QByteArray::number(port, 16).toUpper().rightJustified(4, '0') + " ";
    const auto lingering = [&] {
        const QList<QByteArray> lines = velmorant::testing::fileContent(QStringLiteral("/proc/self/net/tcp")).split('\n');
        return std::any_of(lines.begin(), lines.end(), [&](const QByteArray &line) {
            const QList<QByteArray> fields = line.simplified().split(' ');
            return fields.size() > 3 && (fields[1] + " ").endsWith(local) && fields[3] == "06";
        });
    };
    ASSERT_TRUE(spinUntil(lingering));

    records.xrayPorts = {port};
    runTask(CommandsUnix::toggleXray());
    ASSERT_TRUE(codesAre({3, 61}));
    runTask(CommandsUnix::toggleXray());
    ASSERT_TRUE(codesAre({3, 61, 3, 41}));
    runTask(CommandsUnix::toggleXray());
    ASSERT_TRUE(codesAre({3, 61, 3, 41, 3, 61}));
    EXPECT_EQ(refusals, QStringList{});
}

// The start glues hand each text's ports to the records with the text: a
// server's listener on a taken port refuses its start. The client's own
// ports are fixed, so each start runs in a network of its own.
TEST_F(PortCheck, TheStartGluesHandEachTextsPortsOn)
{
    const velmorant::testing::PrivateNetwork network;
    if (!network.isReady())
        GTEST_SKIP() << "the client's own ports are fixed; a network of the test's own: "
                     << network.error().toStdString();
    struct Row {
        const char *name;
        const char *entry; // %P%: the taken port
        std::function<void(VpnService)> start;
        InterfaceAdapterMode mode = InterfaceAdapterMode::TUNNEL;
        quint16 port = 0; // the service's listener on a port of the client's own; else any free one
    };
    const Row rows[] = {
        {"Xray whole configuration",
         R"({"protocol_type":"v2ray_protocol","need_to_send_traffic_usage":0,"is_ready_to_apply":1,"config":{},
             "authorization_string":{"inbounds":[{"protocol":"socks","listen":"127.0.0.1","port":%P%}],
             "outbounds":[{"protocol":"trojan","tag":"proxy","settings":{"servers":[{"address":"198.51.100.6","port":443,
             "password":"pw"}]}}]}})",
         [](VpnService server) { runTask(V2rayChannel::toggleV2rayVpn(std::move(server))); }},
        {"sing-box whole configuration",
         R"({"protocol_type":"singbox_protocol","need_to_send_traffic_usage":0,"is_ready_to_apply":1,"config":{},
             "authorization_string":{"inbounds":[{"type":"mixed","tag":"m","listen":"127.0.0.1","listen_port":%P%}],
             "outbounds":[{"type":"trojan","tag":"proxy","server":"198.51.100.6","server_port":443,"password":"pw"}]}})",
         [](VpnService server) { runTask(SingBoxChannel::toggleSingBox(std::move(server))); },
         InterfaceAdapterMode::PROXY, // its own mixed inbound at the system proxy's port stays in place of the client's
         singbox::mixedProxyPort},
        {"mieru",
         R"({"protocol_type":"mieru_protocol","need_to_send_traffic_usage":0,"config":{},
             "authorization_string":{"activeProfile":"default","httpProxyPort":%P%,"profiles":[{"profileName":"default",
             "user":{"name":"m","password":"pw"},"servers":[{"ipAddress":"198.51.100.18",
             "portBindings":[{"port":2999,"protocol":"TCP"}]}]}]}})",
         [](VpnService server) { runTask(SingBoxChannel::toggleSingBox(std::move(server))); }},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        codes.clear();
        refusals.clear();
        SharedStore::setInterfaceAdapter(row.mode);
        const quint16 port = row.port ? row.port : freePort();
        const HeldPort held(kHolders[4], port);
        ASSERT_TRUE(held.held());
        QString entry = QString::fromUtf8(row.entry);
        entry.replace(QStringLiteral("%P%"), QString::number(port));
        row.start(VpnService::fromJson(json::Json::parse(entry.toStdString())));
        ASSERT_TRUE(codesAre({3, 32}));
        ASSERT_TRUE(settled());
        EXPECT_EQ(refusals, QStringList{taken(port)});
        EXPECT_EQ(enginesRun(), QStringList{});
        EXPECT_TRUE(tools.callsOf(QStringLiteral("networksetup")).empty());
    }
}

namespace {

// A listener of another account (of this one where the test may not change
// accounts) on the port, taken before the start: it reports each connection
// it receives. Ended with the object.
class Stranger {
public:
    explicit Stranger(quint16 port)
    {
        int ready[2];
        int seen[2];
        if (::pipe2(ready, O_CLOEXEC) != 0 || ::pipe2(seen, O_CLOEXEC | O_NONBLOCK) != 0)
            return;
        m_pid = ::fork();
        if (m_pid == 0) {
            // Only system calls between fork and exit: the test process has threads.
            if (::geteuid() == 0)
                (void)(::syscall(SYS_setgroups, 0, nullptr) || ::syscall(SYS_setgid, 65534)
                       || ::syscall(SYS_setuid, 65534));
            const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
            const int on = 1;
            ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
            sockaddr_in at{};
            at.sin_family = AF_INET;
            at.sin_port = htons(port);
            at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            const char state = ::bind(fd, reinterpret_cast<sockaddr *>(&at), sizeof at) == 0 && ::listen(fd, 8) == 0
                                   ? (::getuid() == 0 ? 'r' : 'y')
                                   : 'n';
            (void)!::write(ready[1], &state, 1);
            while (true)
                if (const int client = ::accept(fd, nullptr, nullptr); client >= 0)
                    (void)!::write(seen[1], "c", 1);
        }
        ::close(ready[1]);
        ::close(seen[1]);
        m_seen = seen[0];
        char state = 'n';
        m_listening = m_pid > 0 && ::read(ready[0], &state, 1) == 1 && state != 'n';
        m_otherAccount = ::geteuid() == 0 && state == 'y';
        ::close(ready[0]);
    }
    ~Stranger()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
        if (m_seen >= 0)
            ::close(m_seen);
    }
    Stranger(const Stranger &) = delete;
    Stranger &operator=(const Stranger &) = delete;

    bool listening() const { return m_listening; }
    QString pid() const { return QString::number(m_pid); }
    // Run by another account than the test's (root changes to nobody's).
    bool otherAccount() const { return m_otherAccount; }
    bool reached() const
    {
        char byte = 0;
        return ::read(m_seen, &byte, 1) == 1;
    }

private:
    pid_t m_pid = -1;
    int m_seen = -1;
    bool m_listening = false;
    bool m_otherAccount = false;
};

} // namespace

// Whatever port a server's configuration names for its local SOCKS listener,
// the connection's traffic is handed to the client's own (kHandOverPort), a
// listener of its own engine: with another account's listener there, every
// kind of start is refused, naming the port, and nothing reaches that listener.
TEST_F(PortCheck, AStrangerOnTheHandOverPortRefusesEveryKindOfStart)
{
    const velmorant::testing::PrivateNetwork network;
    if (!network.isReady())
        GTEST_SKIP() << "the client's own ports are fixed; a network of the test's own: "
                     << network.error().toStdString();
    struct Row {
        const char *name;
        const char *entry;
        bool xray;
    };
    const Row rows[] = {
        {"Xray link",
         R"({"protocol_type":"v2ray_protocol","need_to_send_traffic_usage":0,"config":{},
             "authorization_string":"trojan://pw@198.51.100.6:443?security=tls&sni=t.example.net#t"})",
         true},
        {"Xray whole configuration with its SOCKS inbound elsewhere",
         R"({"protocol_type":"v2ray_protocol","need_to_send_traffic_usage":0,"is_ready_to_apply":1,"config":{},
             "authorization_string":{"inbounds":[{"protocol":"socks","listen":"127.0.0.1","port":20000,
             "settings":{"auth":"noauth","udp":true}}],"outbounds":[{"protocol":"trojan","tag":"proxy",
             "settings":{"servers":[{"address":"198.51.100.6","port":443,"password":"pw"}]}}]}})",
         true},
        {"mieru with its SOCKS port elsewhere",
         R"({"protocol_type":"mieru_protocol","need_to_send_traffic_usage":0,"config":{},
             "authorization_string":{"activeProfile":"default","socks5Port":3000,"profiles":[{"profileName":"default",
             "user":{"name":"m","password":"pw"},"servers":[{"ipAddress":"198.51.100.18",
             "portBindings":[{"port":2999,"protocol":"TCP"}]}]}]}})",
         false},
        {"naive listening elsewhere",
         R"({"protocol_type":"naive_protocol","need_to_send_traffic_usage":0,"config":{},
             "authorization_string":{"listen":"socks://127.0.0.1:1080","proxy":"https://u:p@h.example.net:443"}})",
         false},
    };
    const Stranger stranger(EngineConfigFilter::kHandOverPort);
    ASSERT_TRUE(stranger.listening());
    if (!stranger.otherAccount())
        std::cout << "the listener runs as this account: only root may run it as another\n";
    for (const InterfaceAdapterMode mode : {InterfaceAdapterMode::TUNNEL, InterfaceAdapterMode::PROXY})
        for (const Row &row : rows) {
            SCOPED_TRACE(std::string(row.name) + (mode == InterfaceAdapterMode::PROXY ? ", proxy mode" : ", tunnel mode"));
            codes.clear();
            refusals.clear();
            SharedStore::setInterfaceAdapter(mode);
            VpnService server = VpnService::fromJson(json::Json::parse(row.entry));
            if (row.xray)
                runTask(V2rayChannel::toggleV2rayVpn(std::move(server)));
            else
                runTask(SingBoxChannel::toggleSingBox(std::move(server)));
            ASSERT_TRUE(codesAre({3, 32}));
            // Nothing of the refused start is still going; the listener is the test's one child.
            ASSERT_TRUE(spinUntil([&stranger] {
                return velmorant::testing::childrenOf() == QStringList{stranger.pid()}
                       && CommandsUnix::networkSettingsIdle() && engineChecksIdle();
            }));
            EXPECT_EQ(refusals, QStringList{taken(EngineConfigFilter::kHandOverPort)});
            EXPECT_EQ(enginesRun(), QStringList{});
            EXPECT_TRUE(tools.callsOf(QStringLiteral("networksetup")).empty()) << "no system proxy set";
        }
    EXPECT_FALSE(stranger.reached()) << "a connection reached the other account's listener";
}
