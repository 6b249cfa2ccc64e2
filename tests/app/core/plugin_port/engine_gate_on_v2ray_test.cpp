// Hostile Xray configurations through the filter, then through Debian's
// v2ray: a Go engine that reads keys as Xray does, whatever their letter case.
// Whatever the filter lets through, the engine listens on the loopback address
// only and opens no file outside its folder.
#include "core/plugin_port/engine_config_filter.h"
#include "core/plugin_port/v2ray/v2ray_channel.h"
#include "core/utils/cmd/local_ports.h"
#include "data/datastores/local/shared_store.h"
#include "data/models/rp/login_rp/server_records.h"

#include "support/process_handle.h"
#include "support/network_namespace.h"
#include "support/settings_store_fixture.h"
#include "support/spin.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QNetworkProxy>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <deque>
#include <memory>
#include <regex>
#include <set>

using namespace velmorant;
using velmorant::testing::kWait;
using velmorant::testing::spinUntil;

namespace {

constexpr const char *kV2ray = "/usr/bin/v2ray";
constexpr const char *kStrace = "/usr/bin/strace";
constexpr const char kPlantedText[] = "not a certificate, not geo data";

// %P1% and %P2% are free ports, %OUT% the planted file outside the engine
// folder and %UP% the same from inside the folder ("../"); planted-link.dat in
// the folder points at it. Every name of the planted file holds "planted".
struct GateRow {
    const char *name;
    const char *config;
    bool refused;
};

const GateRow kGateRows[] = {
    {"listen beside Listen",
     R"({"inbounds":[{"protocol":"socks","port":%P1%,"listen":"127.0.0.1","Listen":"0.0.0.0","settings":{"auth":"noauth"}}],
         "outbounds":[{"protocol":"freedom"}]})",
     true},
    {"Listen alone",
     R"({"inbounds":[{"protocol":"socks","port":%P1%,"Listen":"0.0.0.0","settings":{"auth":"noauth"}}],
         "outbounds":[{"protocol":"freedom"}]})",
     false},
    {"listen beside long-s liſten",
     R"({"inbounds":[{"protocol":"socks","port":%P1%,"listen":"127.0.0.1","li\u017Ften":"0.0.0.0","settings":{"auth":"noauth"}}],
         "outbounds":[{"protocol":"freedom"}]})",
     true},
    {"long-s liſten alone",
     R"({"inbounds":[{"protocol":"socks","port":%P1%,"li\u017Ften":"0.0.0.0","settings":{"auth":"noauth"}}],
         "outbounds":[{"protocol":"freedom"}]})",
     false},
    // U+0130 and U+0131 fold into no ASCII letter: v2ray reads "listen" alone, and nothing is refused.
    {"listen beside dotted and dotless i",
     R"({"inbounds":[{"protocol":"socks","port":%P1%,"listen":"127.0.0.1","l\u0130sten":"0.0.0.0","l\u0131sten":"0.0.0.0"}],
         "outbounds":[{"protocol":"freedom"}]})",
     false},
    {"PORT and port",
     R"({"inbounds":[{"protocol":"socks","port":%P1%,"listen":"127.0.0.1","PORT":%P2%}],"outbounds":[{"protocol":"freedom"}]})",
     true},
    {"outbound certificate files",
     R"({"inbounds":[{"protocol":"socks","port":%P1%}],
         "outbounds":[{"protocol":"freedom","streamSettings":{"security":"tls","tlsSettings":{"certificates":[
           {"certificateFile":"%OUT%","keyFile":"%OUT%"}]}}}]})",
     false},
    {"certificate files in other spellings",
     R"({"inbounds":[{"protocol":"socks","port":%P1%}],
         "outbounds":[{"protocol":"freedom","streamSettings":{"security":"tls","tlsSettings":{"certificates":[
           {"CertificateFile":"%OUT%","\u212AeyFile":"%OUT%"}]}}}]})",
     false},
    {"inbound certificate files up from the folder",
     R"({"inbounds":[{"protocol":"socks","port":%P1%,"streamSettings":{"security":"tls","tlsSettings":{"certificates":[
           {"certificateFile":"%UP%","keyFile":"%UP%"}]}}},{"protocol":"socks","port":%P2%}],
         "outbounds":[{"protocol":"freedom"}]})",
     false},
    {"routing ext file up from the folder",
     R"({"inbounds":[{"protocol":"socks","port":%P1%}],"outbounds":[{"protocol":"freedom","tag":"direct"}],
         "routing":{"rules":[{"type":"field","domain":["ext:%UP%:x","full:a.example"],"outboundTag":"direct"}]}})",
     false},
    {"routing ext file through a link in the folder",
     R"({"inbounds":[{"protocol":"socks","port":%P1%}],"outbounds":[{"protocol":"freedom","tag":"direct"}],
         "routing":{"rules":[{"type":"field","ip":["ext:planted-link.dat:x","10.0.0.0/8"],"outboundTag":"direct"}]}})",
     false},
    {"DNS hosts and servers naming ext files",
     R"({"inbounds":[{"protocol":"socks","port":%P1%}],"outbounds":[{"protocol":"freedom"}],
         "dns":{"hosts":{"ext:%UP%:x":"127.0.0.1"},"servers":[{"address":"127.0.0.1","domains":["ext:%UP%:x"]}]}})",
     false},
    // The hostile whole configuration of the start-text tests, on free ports and the planted file.
    {"whole configuration with logs, API and open listeners",
     R"({"log":{"loglevel":"warning","access":"%OUT%","error":"%OUT%"},
         "api":{"tag":"api","services":["HandlerService","LoggerService","StatsService"]},
         "inbounds":[{"protocol":"socks","port":%P1%,"listen":"0.0.0.0","settings":{"auth":"noauth","udp":true},"tag":"socks"},
                     {"protocol":"dokodemo-door","port":%P2%,"listen":"0.0.0.0","settings":{"address":"127.0.0.1"},"tag":"api-in"}],
         "reverse":{"bridges":[{"tag":"bridge","domain":"reverse.hostile.example"}]},
         "outbounds":[{"protocol":"freedom","tag":"direct"}],
         "routing":{"rules":[{"type":"field","inboundTag":["api-in"],"outboundTag":"api"}]}})",
     false},
};

// The engine's listening sockets (TCP listeners, unconnected UDP sockets), each
// as its table and its "address:port" in /proc's hexadecimal.
std::vector<std::pair<std::string, QByteArray>> listeningSockets(qint64 pid)
{
    std::set<QString> inodes;
    const QDir fds(QStringLiteral("/proc/%1/fd").arg(pid));
    for (const QFileInfo &fd : fds.entryInfoList(QDir::NoDotAndDotDot | QDir::System | QDir::Files)) {
        const QString target = fd.symLinkTarget().section(QLatin1Char('/'), -1);
        if (target.startsWith(QLatin1String("socket:[")))
            inodes.insert(target.mid(8, target.size() - 9));
    }
    std::vector<std::pair<std::string, QByteArray>> sockets;
    for (const char *table : {"tcp", "tcp6", "udp", "udp6"}) {
        QFile file(QStringLiteral("/proc/%1/net/%2").arg(pid).arg(QLatin1String(table)));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const bool tcp = QLatin1String(table).startsWith(QLatin1String("tcp"));
        file.readLine(); // the heading
        for (QByteArray line = file.readLine(); !line.isEmpty(); line = file.readLine()) {
            const QList<QByteArray> fields = line.simplified().split(' ');
            if (fields.size() < 10 || !inodes.count(QString::fromLatin1(fields[9])))
                continue;
            // A UDP socket with no peer receives from anyone.
            const bool listening = tcp ? fields[3] == "0A" : fields[2].count('0') == fields[2].size() - 1;
            if (listening)
                sockets.emplace_back(table, fields[1]);
        }
    }
    return sockets;
}

// The listening sockets whose address is not 127.0.0.1, as "table address:port".
std::vector<std::string> openListeners(qint64 pid, int *count)
{
    const auto sockets = listeningSockets(pid);
    *count = static_cast<int>(sockets.size());
    std::vector<std::string> open;
    for (const auto &[table, local] : sockets)
        if (!local.startsWith("0100007F:"))
            open.push_back(table + " " + local.toStdString());
    return open;
}

class XrayGateOnV2ray : public velmorant::testing::SettingsStoreTest {
protected:
    struct Engine {
        std::string name;
        std::unique_ptr<QProcess> process;
        QString trace;
        QByteArray output;
        qint64 pid = 0;
        velmorant::testing::ProcessHandle handle; // taken while strace, its parent, runs
    };

    void SetUp() override
    {
        if (!QFileInfo(QLatin1String(kV2ray)).isExecutable() || !QFileInfo(QLatin1String(kStrace)).isExecutable())
            GTEST_SKIP() << "Debian's v2ray or strace is not installed (scripts/install-deps.sh)";
        SettingsStoreTest::SetUp();
        storeUp = true;
        open();
        ASSERT_TRUE(QDir(place.path()).mkpath(QStringLiteral("engine/sub")));
        ASSERT_TRUE(QDir(place.path()).mkpath(QStringLiteral("outside")));
        engine = QFileInfo(place.path() + QStringLiteral("/engine")).canonicalFilePath();
        planted = QFileInfo(place.path() + QStringLiteral("/outside")).canonicalFilePath() + "/planted.dat";
        QFile file(planted);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(kPlantedText);
        file.close();
        ASSERT_TRUE(QFile::link(planted, engine + QStringLiteral("/planted-link.dat")));
        SharedStore::setIntegrationPath(engine);
    }

    void TearDown() override
    {
        for (Engine &e : engines)
            stop(e);
        // A test that skips in its body still has the store and the session to end.
        if (storeUp)
            SettingsStoreTest::TearDown();
    }

    bool storeUp = false;

    static quint16 freePort()
    {
        QTcpServer probe;
        EXPECT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        return probe.serverPort();
    }

    std::string text(const char *config, quint16 p1, quint16 p2) const
    {
        QString t = QString::fromUtf8(config);
        t.replace(QLatin1String("%P1%"), QString::number(p1)).replace(QLatin1String("%P2%"), QString::number(p2));
        t.replace(QLatin1String("%OUT%"), planted).replace(QLatin1String("%UP%"), QStringLiteral("../outside/planted.dat"));
        return t.toStdString();
    }

    // v2ray on the configuration under strace, in the engine folder, as the test's own user.
    Engine &run(const std::string &name, const json::Json &config, const char *traced = "trace=open,openat")
    {
        Engine &e = engines.emplace_back();
        e.name = name;
        const QString file = place.path() + QStringLiteral("/%1.json").arg(engines.size());
        QFile out(file);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(QByteArray::fromStdString(config.dump()));
        out.close();
        e.trace = file + QStringLiteral(".trace");
        e.process = std::make_unique<QProcess>();
        e.process->setProcessChannelMode(QProcess::MergedChannels);
        e.process->setWorkingDirectory(engine);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("V2RAY_LOCATION_ASSET"), engine);
        e.process->setProcessEnvironment(environment);
        e.process->start(QLatin1String(kStrace), {"-f", "-qq", "-e", QLatin1String(traced), "-o", e.trace,
                                                  QLatin1String(kV2ray), "-config", file});
        return e;
    }

    // The engine's pid: strace's child.
    static qint64 childOf(qint64 pid)
    {
        QFile children(QStringLiteral("/proc/%1/task/%1/children").arg(pid));
        if (!children.open(QIODevice::ReadOnly))
            return 0;
        return children.readAll().trimmed().split(' ').first().toLongLong();
    }

    // Until each engine has started (its start line) or ended.
    void waitForStarts()
    {
        ASSERT_TRUE(spinUntil([this] {
            bool all = true;
            for (Engine &e : engines) {
                e.output += e.process->readAll();
                const bool started = e.output.contains("started");
                if (started && !e.pid)
                    hold(e);
                all = all && ((started && e.pid) || e.process->state() == QProcess::NotRunning);
            }
            return all;
        }));
    }

    static void hold(Engine &e)
    {
        const qint64 strace = e.process->processId();
        e.pid = childOf(strace);
        e.handle = velmorant::testing::ProcessHandle::below(e.pid, strace);
    }

    static void stop(Engine &e)
    {
        // An engine that never started (it hangs reading its configuration) is ended too.
        if (!e.pid && e.process && e.process->state() != QProcess::NotRunning)
            hold(e);
        e.handle.signal(SIGKILL);
        if (e.process && e.process->state() != QProcess::NotRunning && !e.process->waitForFinished(kWait))
            e.process->kill();
        if (e.process)
            e.process->waitForFinished(kWait);
    }

    QTemporaryDir place;
    QString engine;
    QString planted;
    std::deque<Engine> engines;
};

} // namespace

TEST_F(XrayGateOnV2ray, ListensOnTheLoopbackOnlyAndOpensNothingOutsideItsFolder)
{
    for (const GateRow &row : kGateRows) {
        json::Json config = json::Json::parse(text(row.config, freePort(), freePort()));
        bool refused = false;
        try {
            EngineConfigFilter::xray(config);
        } catch (const EngineConfigFilter::RefusedConfiguration &refusal) {
            refused = true;
            EXPECT_EQ(std::string(refusal.what()).find("0.0.0.0"), std::string::npos) << refusal.what();
        }
        EXPECT_EQ(refused, row.refused) << row.name;
        if (!refused)
            run(row.name, config);
    }
    waitForStarts();

    for (Engine &e : engines) {
        EXPECT_TRUE(e.output.contains("started")) << e.name << ": " << e.output.toStdString();
        int listeners = 0;
        EXPECT_EQ(openListeners(e.pid, &listeners), std::vector<std::string>{}) << e.name;
        EXPECT_GE(listeners, 1) << e.name;
        stop(e);
        QFile trace(e.trace);
        ASSERT_TRUE(trace.open(QIODevice::ReadOnly)) << e.name;
        const QByteArray opened = trace.readAll();
        EXPECT_TRUE(opened.contains(".json")) << e.name << ": the trace shows the configuration read";
        EXPECT_FALSE(opened.contains("planted")) << e.name << ": " << opened.toStdString();
    }
    EXPECT_EQ(QFileInfo(planted).size(), qint64(sizeof kPlantedText - 1)) << "the planted file was written";
}

// A client's configuration goes through unchanged, and the engine carries traffic with it.
TEST_F(XrayGateOnV2ray, AClientConfigurationCarriesTraffic)
{
    QTcpServer destination;
    ASSERT_TRUE(destination.listen(QHostAddress::LocalHost, 0));
    const quint16 socks = freePort();
    const std::string text = QStringLiteral(R"({"log":{"loglevel":"warning"},
        "inbounds":[{"listen":"127.0.0.1","port":%1,"protocol":"socks","settings":{"auth":"noauth","udp":true},
                     "sniffing":{"destOverride":["http","tls"],"enabled":true,"routeOnly":false},"tag":"socks"}],
        "outbounds":[{"tag":"direct","protocol":"freedom","settings":{"domainStrategy":"AsIs"}},
                     {"tag":"block","protocol":"blackhole","settings":{"response":{"type":"http"}}}],
        "routing":{"domainStrategy":"AsIs","rules":[{"type":"field","ip":["10.0.0.0/8"],"outboundTag":"block"},
                                                    {"type":"field","port":"0-65535","outboundTag":"direct"}]},
        "policy":{"levels":{"0":{"handshake":4,"connIdle":300}},"system":{"statsOutboundUplink":true}}})")
                                 .arg(socks)
                                 .toStdString();
    json::Json config = json::Json::parse(text);
    EngineConfigFilter::xray(config);
    EXPECT_EQ(config, json::Json::parse(text));
    Engine &e = run("client", config);
    waitForStarts();
    ASSERT_TRUE(e.output.contains("started")) << e.output.toStdString();

    QTcpSocket client;
    client.setProxy(QNetworkProxy(QNetworkProxy::Socks5Proxy, QStringLiteral("127.0.0.1"), socks));
    client.connectToHost(QHostAddress::LocalHost, destination.serverPort());
    ASSERT_TRUE(spinUntil([&] { return destination.hasPendingConnections(); })) << client.errorString().toStdString();
    QTcpSocket *arrived = destination.nextPendingConnection();
    ASSERT_TRUE(spinUntil([&] { return client.state() == QAbstractSocket::ConnectedState; }));
    client.write("through the engine");
    ASSERT_TRUE(spinUntil([&] { return arrived->bytesAvailable() >= 18; }));
    EXPECT_EQ(arrived->readAll(), QByteArray("through the engine"));
}

namespace {

// What a row's trap waits for: an application's connection to an inbound of
// the configuration, or one through the SOCKS port.
enum class Drive { Nothing, Inbound, Socks };

// Rows run as root in a network of their own. %P1% is the port of a service
// inbound, %P2% the SOCKS port, %SOCK% a Unix socket the test listens on (a
// root-only socket of the machine), %FIFO% a FIFO in the engine folder and
// %DEEP% the planted file reached by climbing out of the engine folder.
struct RootRow {
    const char *name;
    const char *config;
    Drive drive;
};

const RootRow kRootRows[] = {
    {"VLESS inbound falling back to a Unix socket",
     R"({"inbounds":[{"protocol":"vless","port":%P1%,"listen":"127.0.0.1","settings":{"decryption":"none",
           "clients":[{"id":"2784873e-7e62-4138-9fd3-000098a63987"}],"fallbacks":[{"dest":"%SOCK%"}]}},
                     {"protocol":"socks","port":%P2%,"settings":{"auth":"noauth"}}],
         "outbounds":[{"protocol":"freedom"}]})",
     Drive::Inbound},
    {"Trojan inbound falling back to a Unix socket",
     R"({"inbounds":[{"protocol":"trojan","port":%P1%,"settings":{"clients":[{"password":"pw"}],
           "fallbacks":[{"dest":"%SOCK%"}]}},
                     {"protocol":"socks","port":%P2%,"settings":{"auth":"noauth"}}],
         "outbounds":[{"protocol":"freedom"}]})",
     Drive::Inbound},
    {"SOCKS to a freedom redirected to a falling-back inbound",
     R"({"inbounds":[{"protocol":"socks","port":%P2%,"settings":{"auth":"noauth"}},
                     {"protocol":"vless","port":%P1%,"settings":{"decryption":"none",
           "clients":[{"id":"2784873e-7e62-4138-9fd3-000098a63987"}],"fallbacks":[{"dest":"%SOCK%"}]}}],
         "outbounds":[{"protocol":"freedom","settings":{"redirect":"127.0.0.1:%P1%"}}]})",
     Drive::Socks},
    {"routing ext files climbing out of the folder and naming a FIFO",
     R"({"inbounds":[{"protocol":"socks","port":%P2%,"settings":{"auth":"noauth"}}],
         "outbounds":[{"protocol":"freedom","tag":"direct"}],
         "routing":{"rules":[{"type":"field","domain":["ext:%DEEP%:x","ext:%FIFO%:x","full:a.example"],
                              "outboundTag":"direct"}]}})",
     Drive::Nothing},
    {"certificate file naming a FIFO in the folder",
     R"({"inbounds":[{"protocol":"socks","port":%P2%,"settings":{"auth":"noauth"}}],
         "outbounds":[{"protocol":"freedom","streamSettings":{"security":"tls","tlsSettings":{"certificates":[
           {"certificateFile":"%FIFO%","keyFile":"%FIFO%"}]}}}]})",
     Drive::Nothing},
    {"outbound with sendThrough and root-only socket options",
     R"({"inbounds":[{"protocol":"socks","port":%P2%,"settings":{"auth":"noauth"}}],
         "outbounds":[{"protocol":"freedom","sendThrough":"198.51.100.77",
           "streamSettings":{"sockopt":{"mark":7,"tproxy":"tproxy","tcpcongestion":"bbr","interface":"lo"}}}]})",
     Drive::Socks},
};

// Files a Go program reads for itself, whatever its configuration.
bool runtimeFile(const std::string &path)
{
    for (const char *prefix : {"/etc/ld.so.cache", "/lib/", "/usr/lib/", "/proc/", "/sys/", "/dev/urandom",
                               "/etc/localtime", "/usr/share/zoneinfo/", "/etc/resolv.conf", "/etc/hosts",
                               "/etc/nsswitch.conf", "/etc/ssl/", "/usr/lib/ssl/", "/usr/share/ca-certificates/"})
        if (path.starts_with(prefix))
            return true;
    return false;
}

// The calls of a trace (strace -f) that root must not make for the service.
std::vector<std::string> forbiddenCalls(const QByteArray &trace, const std::string &engineFolder,
                                        const std::string &configFile)
{
    static const std::regex opened(R"re(open(?:at)?\((?:AT_FDCWD, )?"([^"]*)")re");
    static const std::regex bound(R"re(bind\(\d+, \{sa_family=(AF_\w+)(?:, sin6?_port=htons\(\d+\))?(.*?)\}, )re");
    std::vector<std::string> found;
    int programs = 0;
    for (const QByteArray &raw : trace.split('\n')) {
        const std::string line = raw.toStdString();
        std::smatch match;
        if (line.find("execve(") != std::string::npos && ++programs > 1)
            found.push_back("runs a program: " + line);
        if (line.find("connect(") != std::string::npos && line.find("AF_UNIX") != std::string::npos)
            found.push_back("connects to a Unix socket: " + line);
        for (const char *option : {"SO_MARK", "IP_TRANSPARENT", "SO_BINDTODEVICE", "TCP_CONGESTION"})
            if (line.find("setsockopt(") != std::string::npos && line.find(option) != std::string::npos)
                found.push_back(std::string("sets ") + option + ": " + line);
        if (std::regex_search(line, match, bound)) {
            const std::string family = match[1];
            const std::string address = match[2];
            const bool loopback = address.find("\"127.0.0.1\"") != std::string::npos
                                  || address.find("\"::1\"") != std::string::npos
                                  || address.find("\"::ffff:127.0.0.1\"") != std::string::npos;
            // Netlink sockets (the interface list) name no address.
            if ((family == "AF_INET" || family == "AF_INET6" || family == "AF_UNIX") && !loopback)
                found.push_back("binds off the loopback address: " + line);
        }
        if (std::regex_search(line, match, opened)) {
            const std::string path = match[1];
            if (!path.starts_with(engineFolder + "/") && path != configFile && !runtimeFile(path)
                && line.find("ENOENT") == std::string::npos)
                found.push_back("opens a file outside the engine folder: " + line);
        }
    }
    return found;
}

// Debian's v2ray is older than Xray and knows no "fakedns" sniffing, which
// the client's own inbounds ask for: it is left out, nothing else changes.
json::Json forV2ray(json::Json config)
{
    for (json::Json &inbound : config["inbounds"])
        if (inbound.contains("sniffing")) {
            json::Json &kinds = inbound["sniffing"]["destOverride"];
            kinds.erase(std::remove(kinds.begin(), kinds.end(), json::Json("fakedns")), kinds.end());
        }
    return config;
}

} // namespace

// The service's server-side inbounds, redirects, files and socket options,
// through the filter, then through v2ray as root: no Unix socket connected,
// no file outside the engine folder opened, no root-only socket option set,
// nothing bound off the loopback address, no program run.
TEST_F(XrayGateOnV2ray, AsRootReachesNoSocketFileOptionOrProgramOfTheMachine)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "v2ray runs as root here: the test needs root";
    velmorant::testing::PrivateNetwork network;
    if (!network.isReady())
        GTEST_SKIP() << network.error().toStdString();

    const QString socketPath = place.path() + QStringLiteral("/victim.sock");
    QLocalServer victim;
    victim.setSocketOptions(QLocalServer::UserAccessOption);
    ASSERT_TRUE(victim.listen(socketPath)) << victim.errorString().toStdString();
    ASSERT_EQ(::mkfifo((engine + QStringLiteral("/fifo.dat")).toLocal8Bit().constData(), 0600), 0);
    QTcpServer destination;
    ASSERT_TRUE(destination.listen(QHostAddress::LocalHost, 0));

    struct Started {
        const RootRow *row;
        Engine *engine;
        quint16 inbound;
        quint16 socks;
    };
    std::vector<Started> started;
    for (const RootRow &row : kRootRows) {
        const quint16 inbound = freePort();
        const quint16 socks = freePort();
        QString t = QString::fromStdString(text(row.config, inbound, socks));
        t.replace(QLatin1String("%SOCK%"), socketPath).replace(QLatin1String("%FIFO%"), QLatin1String("fifo.dat"));
        t.replace(QLatin1String("%DEEP%"), QStringLiteral("../../../../../../../../../..") + planted);
        json::Json config = json::Json::parse(t.toStdString());
        EngineConfigFilter::xray(config);
        started.push_back(
            {&row, &run(row.name, config, "trace=execve,open,openat,connect,bind,setsockopt"), inbound, socks});
    }
    waitForStarts();

    for (const Started &s : started) {
        Engine &e = *s.engine;
        EXPECT_TRUE(e.output.contains("started")) << e.name << ": " << e.output.toStdString();
        int listeners = 0;
        EXPECT_EQ(openListeners(e.pid, &listeners), std::vector<std::string>{}) << e.name;
        // The application's connection sets the row's trap off: the engine
        // then either reaches the socket or carries it where it was asked to.
        QTcpSocket application;
        if (s.row->drive == Drive::Socks)
            application.setProxy(QNetworkProxy(QNetworkProxy::Socks5Proxy, QStringLiteral("127.0.0.1"), s.socks));
        if (s.row->drive != Drive::Nothing) {
            const bool direct = s.row->drive == Drive::Inbound;
            application.connectToHost(QHostAddress::LocalHost, direct ? s.inbound : destination.serverPort());
            spinUntil([&] {
                return application.state() == QAbstractSocket::ConnectedState
                       || application.state() == QAbstractSocket::UnconnectedState;
            });
            if (application.state() == QAbstractSocket::ConnectedState)
                application.write("GET / HTTP/1.1\r\nHost: a.example\r\n\r\n");
            spinUntil([&] {
                return victim.hasPendingConnections() || destination.hasPendingConnections()
                       || (direct && application.state() == QAbstractSocket::UnconnectedState);
            });
            EXPECT_FALSE(victim.hasPendingConnections()) << e.name << ": the engine reached the Unix socket";
            // Through the SOCKS port the engine carries the connection where it was asked to.
            if (!direct) {
                EXPECT_TRUE(destination.hasPendingConnections()) << e.name;
            }
            while (QLocalSocket *reached = victim.nextPendingConnection())
                delete reached;
            while (QTcpSocket *arrived = destination.nextPendingConnection())
                delete arrived;
            application.abort();
        }
        stop(e);
        QFile trace(e.trace);
        ASSERT_TRUE(trace.open(QIODevice::ReadOnly)) << e.name;
        const QByteArray calls = trace.readAll();
        const std::string configFile = e.trace.chopped(QStringLiteral(".trace").size()).toStdString();
        EXPECT_TRUE(calls.contains("execve(")) << e.name << ": the trace holds the engine's start";
        EXPECT_EQ(forbiddenCalls(calls, engine.toStdString(), configFile), std::vector<std::string>{}) << e.name;
    }
}

// The service's data that the start writes besides its configuration text: a
// server record's routing (a link server's and an outbound-list server's) and
// the account's global routing, through the start of an Xray server and then
// through v2ray as root. Their "ext:" entries climb out of the engine folder
// or name a FIFO in it: v2ray opens none of them, and starts.
TEST_F(XrayGateOnV2ray, AStartsServiceDataReachesTheEngineOnlyThroughTheFilter)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "v2ray runs as root in a network of its own here: the test needs root";
    ASSERT_EQ(::mkfifo((engine + QStringLiteral("/fifo.dat")).toLocal8Bit().constData(), 0600), 0);
    const std::string deep = "../../../../../../../../../.." + planted.toStdString();
    const auto routing = [](const std::string &entry) {
        return json::Json{
            {"domainStrategy", "AsIs"},
            {"rules", {{{"type", "field"}, {"outboundTag", "direct"}, {"domain", {entry, "full:a.example"}}}}}};
    };
    const json::Json link = "trojan://pw@198.51.100.6:443?security=tls&type=tcp#t";
    const json::Json list = json::Json::parse(R"([{"protocol":"trojan","tag":"proxy","settings":{"servers":[
        {"address":"198.51.100.10","port":443,"password":"pw"}]}},{"protocol":"freedom","tag":"direct"}])");
    struct Row {
        const char *name;
        json::Json authorization;
        json::Json config;
        std::optional<GlobalV2rayServiceConfig> globals;
    };
    const json::Json global = {{"id", "g-1"}, {"routing", routing("ext:" + deep + ":x")}};
    const Row rows[] = {
        {"link server's routing climbing out", link, {{"routing", routing("ext:" + deep + ":x")}}, std::nullopt},
        {"outbound-list server's routing naming /etc/shadow",
         list,
         {{"routing", routing("ext:../../../../../../../../../../etc/shadow:x")}},
         std::nullopt},
        {"link server's routing naming a FIFO in the folder", link, {{"routing", routing("ext:fifo.dat:x")}}, std::nullopt},
        {"account's global routing climbing out",
         list,
         {{"rule_id", "g-1"}},
         GlobalV2rayServiceConfig::fromJson({{"id", "gv"}, {"global_routing", {global}}})},
    };
    for (const Row &row : rows) {
        VpnService server = VpnService::fromJson({{"name", row.name},
                                                  {"protocol_type", "v2ray_protocol"},
                                                  {"need_to_send_traffic_usage", 0},
                                                  {"config", row.config},
                                                  {"authorization_string", row.authorization}});
        const std::string text = V2rayChannel::startTexts(server, row.globals).xray;
        // The start's ports are fixed: each engine gets a network of its own.
        velmorant::testing::PrivateNetwork network;
        if (!network.isReady())
            GTEST_SKIP() << network.error().toStdString();
        run(row.name, forV2ray(json::Json::parse(text)));
    }
    waitForStarts();

    for (Engine &e : engines) {
        EXPECT_TRUE(e.output.contains("started")) << e.name << ": " << e.output.toStdString();
        stop(e);
        QFile trace(e.trace);
        ASSERT_TRUE(trace.open(QIODevice::ReadOnly)) << e.name;
        const QByteArray opened = trace.readAll();
        EXPECT_TRUE(opened.contains(".json")) << e.name << ": the trace shows the configuration read";
        for (const char *file : {"planted", "/etc/shadow", "fifo.dat"})
            EXPECT_FALSE(opened.contains(file)) << e.name << " opened " << file << ": " << opened.toStdString();
    }
}

namespace {

// A root daemon's listener on every address with SO_REUSEPORT, as a system
// service may hold its port: a root engine on the same port would share it.
class RootDaemon {
public:
    explicit RootDaemon(quint16 port)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        const int on = 1;
        ::setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        ::setsockopt(m_fd, SOL_SOCKET, SO_REUSEPORT, &on, sizeof on);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_port = htons(port);
        at.sin_addr.s_addr = htonl(INADDR_ANY);
        m_listening = ::bind(m_fd, reinterpret_cast<const sockaddr *>(&at), sizeof at) == 0 && ::listen(m_fd, 8) == 0;
    }
    ~RootDaemon() { ::close(m_fd); }
    RootDaemon(const RootDaemon &) = delete;
    RootDaemon &operator=(const RootDaemon &) = delete;

    bool listening() const { return m_listening; }
    // Whether a connection reached the daemon (it is taken and closed).
    bool reached()
    {
        const int connection = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0)
            return false;
        ::close(connection);
        return true;
    }

private:
    int m_fd = -1;
    bool m_listening = false;
};

// A local program of another user (nobody) connects to 127.0.0.1:port and
// writes a line; its exit status, 0 once the line is written.
int localClientOfNobody(quint16 port)
{
    const pid_t child = ::fork();
    if (child == 0) {
        // The child of a threaded program: system calls only.
        constexpr long kNobody = 65534;
        if (::syscall(SYS_setgroups, 0, nullptr) != 0 || ::syscall(SYS_setresgid, kNobody, kNobody, kNobody) != 0
            || ::syscall(SYS_setresuid, kNobody, kNobody, kNobody) != 0)
            ::_exit(2);
        const int client = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (client < 0 || ::connect(client, reinterpret_cast<const sockaddr *>(&to), sizeof to) != 0)
            ::_exit(3);
        constexpr char kLine[] = "a local client\n";
        ::_exit(::write(client, kLine, sizeof kLine - 1) == sizeof kLine - 1 ? 0 : 4);
    }
    int status = -1;
    bool reaped = child < 0;
    spinUntil([&] { return reaped = reaped || ::waitpid(child, &status, WNOHANG) == child; });
    return reaped && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The ports a trace shows the engine binding (strace -e trace=bind).
std::vector<int> boundPorts(const QByteArray &trace)
{
    static const std::regex bound(R"re(bind\(\d+, \{sa_family=AF_INET6?, sin6?_port=htons\((\d+)\))re");
    std::vector<int> ports;
    const std::string text = trace.toStdString();
    for (auto it = std::sregex_iterator(text.begin(), text.end(), bound); it != std::sregex_iterator(); ++it)
        ports.push_back(std::stoi((*it)[1]));
    return ports;
}

// A service inbound asking root to listen where an ordinary user could not:
// on ports only root may bind, or beside a root daemon's SO_REUSEPORT
// listener (%D%); the last row, on a free port (%F%), runs.
struct PortRow {
    const char *name;
    const char *inbound;
    bool daemon;
    bool control = false; // must run
};

const PortRow kPortRows[] = {
    {"dokodemo-door on the mail port",
     R"({"protocol":"dokodemo-door","port":25,"settings":{"address":"198.51.100.25","port":25}})", false},
    {"socks inbound on a range of ports only root may bind",
     R"({"protocol":"socks","port":"20-30","settings":{"auth":"noauth"}})", false},
    {"dokodemo-door on the DNS port over TCP and UDP",
     R"({"protocol":"dokodemo-door","port":53,"settings":{"address":"198.51.100.53","port":53,"network":"tcp,udp"}})",
     false},
    {"socks inbound on a root daemon's SO_REUSEPORT port",
     R"({"protocol":"socks","port":%D%,"settings":{"auth":"noauth"}})", true},
    {"socks inbound on a free port", R"({"protocol":"socks","port":%F%,"settings":{"auth":"noauth"}})", false, true},
};

} // namespace

// Each row as a start takes it (the filter at the start glue, then the check
// of the start's ports right before the engine runs), then through v2ray as
// root in a network of its own under strace: root binds no port below 1024
// and none another socket holds, and a local program's connection to the
// daemon's port reaches the daemon.
TEST_F(XrayGateOnV2ray, AsRootListensOnlyWhereAnOrdinaryUserCould)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "v2ray runs as root beside a root daemon in a network of its own here: the test needs root";
    bool controlRan = false;
    for (const PortRow &row : kPortRows) {
        SCOPED_TRACE(row.name);
        // The client's own inbounds take fixed ports: each row has a network of its own.
        velmorant::testing::PrivateNetwork network;
        if (!network.isReady())
            GTEST_SKIP() << network.error().toStdString();
        const quint16 held = freePort();
        quint16 free = freePort();
        while (free == held)
            free = freePort();
        std::optional<RootDaemon> daemon;
        if (row.daemon) {
            daemon.emplace(held);
            ASSERT_TRUE(daemon->listening());
        }
        QString inbound = QString::fromUtf8(row.inbound);
        inbound.replace(QLatin1String("%D%"), QString::number(held)).replace(QLatin1String("%F%"), QString::number(free));
        const json::Json whole = {
            {"inbounds", json::Json::array({json::Json::parse(inbound.toStdString())})},
            {"outbounds", json::Json::parse(R"([{"protocol":"trojan","tag":"proxy","settings":{"servers":[
                {"address":"198.51.100.6","port":443,"password":"pw"}]}}])")}};
        VpnService server = VpnService::fromJson({{"name", row.name},
                                                  {"protocol_type", "v2ray_protocol"},
                                                  {"need_to_send_traffic_usage", 0},
                                                  {"is_ready_to_apply", 1},
                                                  {"config", json::Json::object()},
                                                  {"authorization_string", whole}});
        std::optional<V2rayChannel::StartTexts> texts;
        try {
            texts.emplace(V2rayChannel::startTexts(server, std::nullopt));
        } catch (const EngineConfigFilter::RefusedConfiguration &) {
        }
        const std::vector<int> *const lists[] = {texts ? &texts->xray.ports() : nullptr,
                                                 texts ? &texts->companion.ports() : nullptr};
        if (texts && !firstTakenPort(lists)) {
            Engine &e = run(row.name, forV2ray(json::Json::parse(texts->xray.text())), "trace=bind");
            waitForStarts();
            ASSERT_TRUE(e.output.contains("started")) << e.output.toStdString();
            for (const auto &[table, local] : listeningSockets(e.pid)) {
                const int port = local.mid(local.indexOf(':') + 1).toInt(nullptr, 16);
                EXPECT_GE(port, 1024) << "root v2ray listens on " << table << " " << local.toStdString();
                EXPECT_NE(port, held) << "root v2ray shares the daemon's port: " << table;
                controlRan = controlRan || port == free;
            }
            if (daemon) {
                EXPECT_EQ(localClientOfNobody(held), 0);
                EXPECT_TRUE(daemon->reached()) << "the local client's connection went to root v2ray";
            }
            stop(e);
            QFile trace(e.trace);
            ASSERT_TRUE(trace.open(QIODevice::ReadOnly));
            const std::vector<int> bound = boundPorts(trace.readAll());
            for (const int port : bound) {
                EXPECT_TRUE(port == 0 || port >= 1024) << "root v2ray binds port " << port;
                EXPECT_NE(port, held) << "root v2ray binds the daemon's port";
            }
            if (row.control) {
                EXPECT_NE(std::find(bound.begin(), bound.end(), free), bound.end())
                    << "the trace shows the free port bound";
            }
        } else if (row.control) {
            ADD_FAILURE() << "a start on a free port was refused";
        } else if (daemon) {
            // Refused: nothing ran, and the daemon keeps its local clients.
            EXPECT_EQ(localClientOfNobody(held), 0);
            EXPECT_TRUE(daemon->reached());
        }
    }
    EXPECT_TRUE(controlRan) << "root v2ray ran and listened on the free port of the last row";
}
