// One user's journey through the real program, on a private X server with a
// tray host, in a network of the test's own: first start, administrator
// password, sign-in against the account service stand-in program, proxy mode,
// protocol and server, a connection carrying real traffic through Debian's
// V2Ray, the traffic report, an engine that dies under the connection,
// disconnection, an end asked by SIGTERM while connected and a second start,
// Persian, sign-out and the tray's exit. Input is real pointer
// and keyboard input (xdotool); a picture of the window is kept at each step
// in <build>/journey.
#include "program_session.h"
#include "window_checks.h"
#include "x_screen.h"

#include "support/child_processes.h"
#include "support/network_namespace.h"
#include "support/standin_tools.h"
#include "support/test_certificates.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>

#include <csignal>

#include <nlohmann/json.hpp>

using namespace velmorant::testing;

namespace {

const QString kSudoPassword = QStringLiteral("admin-pass-42");
// The Xray server "Frankfurt" of the stand-in's dashboard fixture: a VMess
// link to 192.0.2.10:10086 with this user. The test's network holds that
// address: the client hands no traffic to a port on this machine that its
// engines do not hold.
const QString kServerUser = QStringLiteral("5f3c1a2e-8d4b-4e6f-9a7c-2b1d0e3f4a5b");
const char *kServerAddress = "192.0.2.10";
constexpr quint16 kServerPort = 10086;
const char *kOrigin = "origin.velmorant.test"; // only the server end knows this name

// The account service stand-in program, with the lines it printed.
class AccountService {
public:
    bool start(const TestCertificateAuthority &authority)
    {
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(buildPath(QStringLiteral("bin/velmorant-account-standin")),
                        {authority.serverCertificateFile(), authority.serverKeyFile()});
        const QRegularExpression listening(QStringLiteral("listening on https://127.0.0.1:(\\d+)"));
        if (!waitForLine(listening))
            return false;
        m_port = listening.match(m_output).captured(1).toUShort();
        return m_port != 0;
    }
    ~AccountService()
    {
        m_process.kill();
        m_process.waitForFinished(3000);
    }
    bool waitForLine(const QRegularExpression &line)
    {
        return spinUntil([&] { return line.match(output()).hasMatch(); });
    }
    // Everything printed so far, what arrived since the last call included.
    QString output()
    {
        m_output += QString::fromUtf8(m_process.readAllStandardOutput());
        return m_output;
    }
    QString address() const { return QStringLiteral("localhost:%1").arg(m_port); }

private:
    QProcess m_process;
    QString m_output;
    quint16 m_port = 0;
};

// The far end of the Xray server: Debian's V2Ray with a VMess inbound, which
// alone resolves the origin's name.
bool startServerEnd(QProcess &server)
{
    const nlohmann::ordered_json config = {
        {"log", {{"loglevel", "warning"}}},
        {"dns", {{"hosts", {{kOrigin, "127.0.0.1"}}}}},
        {"inbounds",
         nlohmann::ordered_json::array(
             {{{"listen", kServerAddress},
               {"port", kServerPort},
               {"protocol", "vmess"},
               {"settings",
                {{"clients", nlohmann::ordered_json::array({{{"id", kServerUser.toStdString()}, {"alterId", 0}}})}}}}})},
        {"outbounds",
         nlohmann::ordered_json::array({{{"protocol", "freedom"}, {"settings", {{"domainStrategy", "UseIP"}}}}})}};
    server.setProcessChannelMode(QProcess::MergedChannels);
    server.start(QStringLiteral("/usr/bin/v2ray"), {QStringLiteral("-config"), QStringLiteral("stdin:")});
    if (!server.waitForStarted(kWait))
        return false;
    server.write(QByteArray::fromStdString(config.dump()));
    server.closeWriteChannel();
    QByteArray output;
    return spinUntil([&] { return (output += server.readAll()).contains("started"); }, kWait);
}

QString readText(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The processes under `root` (its children, theirs, and so on) named `name`,
// as killall finds an engine. The Xray stand-in's V2Ray keeper, forked with
// the stand-in's command line, is named apart: it ends V2Ray once the engine
// is gone (V2Ray's file capability clears its parent-death signal for anyone
// but root), so it is no engine to kill.
QStringList descendantsNamed(qint64 root, const QString &name)
{
    QStringList found;
    QStringList parents{QString::number(root)};
    while (!parents.isEmpty()) {
        for (const QString &pid : childrenOf(parents.takeFirst())) {
            parents << pid;
            if (readText(QStringLiteral("/proc/%1/comm").arg(pid)).trimmed() == name)
                found << pid;
        }
    }
    return found;
}

// Whether the process runs (an ended one not yet reaped counts as gone).
bool processAlive(int pid)
{
    return velmorant::testing::isRunning(pid);
}

} // namespace

class Journey : public ::testing::Test {
protected:
    // Saves the window's picture as the next step's; false when none could be taken.
    bool picture(const QString &name, const QImage &image)
    {
        const QString file =
            m_pictures.filePath(QStringLiteral("%1_%2.png").arg(++m_step, 2, 10, QLatin1Char('0')).arg(name));
        return !image.isNull() && image.save(file);
    }
    // Waits for the screen, keeps its picture; the picture also goes with a failure.
    ::testing::AssertionResult reach(const QString &name, const std::function<bool(const QImage &)> &screen)
    {
        const QImage image = m_screen->waitForWindow(screen);
        picture(name, image);
        if (screen(image)) {
            const QStringList faults = layoutFaults(name);
            EXPECT_TRUE(faults.isEmpty())
                << name.toStdString() << ": " << faults.join(QStringLiteral(" | ")).toStdString();
            return ::testing::AssertionSuccess();
        }
        return ::testing::AssertionFailure() << "the window did not show " << name.toStdString() << " (see "
                                             << m_pictures.filePath(QString()).toStdString() << ")\n"
                                             << m_program->output().right(4000).toStdString();
    }
    // What the gallery's layout checks find in the program's shown windows
    // (tests/e2e/probe/layout_probe.cpp, loaded into the program).
    QStringList layoutFaults(const QString &name)
    {
        const QString step = QStringLiteral("%1_%2").arg(m_step, 2, 10, QLatin1Char('0')).arg(name);
        QFile ask(m_probe.filePath(step + QStringLiteral(".ask")));
        if (!ask.open(QIODevice::WriteOnly))
            return {QStringLiteral("cannot ask the layout probe")};
        ask.close();
        const QString found = m_probe.filePath(step + QStringLiteral(".found"));
        if (!spinUntil([&] { return QFile::exists(found); }, kWait))
            return {QStringLiteral("the layout probe never answered")};
        return readText(found).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    bool socksProxyIs(const QString &state)
    {
        return spinUntil(
            [&] { return m_tools->proxy(QStringLiteral("Wi-Fi"), QStringLiteral("socksfirewall")) == state; }, kWait);
    }

    // Passes that went through the network services: each DNS restore lists them first.
    int serviceListings() const
    {
        int listings = 0;
        for (const QStringList &call : m_tools->callsOf(QStringLiteral("networksetup")))
            listings += call.mid(1) == QStringList{"-listallnetworkservices"} ? 1 : 0;
        return listings;
    }
    bool dnsEverSet() const
    {
        for (const QStringList &call : m_tools->callsOf(QStringLiteral("networksetup")))
            if (call.value(1) == QStringLiteral("-setdnsservers"))
                return true;
        return false;
    }
    QString networksetupCalls() const
    {
        QString text;
        for (const QStringList &call : m_tools->callsOf(QStringLiteral("networksetup")))
            text += call.join(QLatin1Char(' ')) + QLatin1Char('\n');
        return text;
    }

    QDir m_pictures;
    int m_step = 0;
    QDir m_probe;
    // The test's own locals, ended in the order they were made.
    XScreen *m_screen = nullptr;
    StandinTools *m_tools = nullptr;
    Program *m_program = nullptr;
};

TEST_F(Journey, FromFirstStartToTheTraysExit)
{
    for (const char *tool : {"xdotool", "xwd", "xwininfo", "trayer"})
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            GTEST_SKIP() << tool << " is not installed; scripts/install-deps.sh installs it";
    if (!QFileInfo(QStringLiteral("/usr/bin/v2ray")).isExecutable())
        GTEST_SKIP() << "Debian's v2ray is not installed; scripts/install-deps.sh installs it";
    // Xray's ports are fixed: a network of the test's own keeps them, and
    // everything started below lives in it.
    const PrivateNetwork network;
    if (!network.isReady())
        GTEST_SKIP() << "no network namespace for the test: " << network.error().toStdString();
    ASSERT_EQ(network.addAddress(kServerAddress), QString());
    Xvfb xvfb;
    if (!xvfb.start(QStringLiteral("1440x900x24")))
        GTEST_SKIP() << "Xvfb cannot start; scripts/install-deps.sh installs it";

    m_pictures = QDir(buildPath(QStringLiteral("journey")));
    m_pictures.removeRecursively();
    ASSERT_TRUE(m_pictures.mkpath(QStringLiteral(".")));
    XScreen screen(xvfb.display());
    m_screen = &screen;

    // A tray host at the top right of the screen, as a desktop has.
    QProcess tray;
    QProcessEnvironment display = QProcessEnvironment::systemEnvironment();
    display.insert(QStringLiteral("DISPLAY"), xvfb.display());
    tray.setProcessEnvironment(display);
    tray.start(QStringLiteral("trayer"),
               {QStringLiteral("--edge"), QStringLiteral("top"), QStringLiteral("--align"), QStringLiteral("right"),
                QStringLiteral("--widthtype"), QStringLiteral("request"), QStringLiteral("--height"),
                QStringLiteral("32"), QStringLiteral("--SetDockType"), QStringLiteral("true")});
    ASSERT_TRUE(tray.waitForStarted(kWait));

    TestCertificateAuthority authority;
    ASSERT_TRUE(authority.isValid()) << authority.error().toStdString();
    AccountService service;
    ASSERT_TRUE(service.start(authority)) << service.output().toStdString();

    QTcpServer origin;
    ASSERT_TRUE(origin.listen(QHostAddress::LocalHost, 0));
    int originRequests = 0;
    QObject::connect(&origin, &QTcpServer::newConnection, [&origin, &originRequests] {
        QTcpSocket *client = origin.nextPendingConnection();
        QObject::connect(client, &QTcpSocket::readyRead, client, [client, &originRequests] {
            if (!client->readAll().contains("\r\n\r\n"))
                return;
            ++originRequests;
            client->write("HTTP/1.1 200 OK\r\nContent-Length: 15\r\nConnection: close\r\n\r\nhello, traveler");
            client->disconnectFromHost();
        });
    });
    QProcess serverEnd;
    ASSERT_TRUE(startServerEnd(serverEnd)) << serverEnd.readAll().toStdString();

    StandinTools tools;
    m_tools = &tools;
    m_tools->setSudoPassword(kSudoPassword);
    m_tools->scriptEngine(QStringLiteral("xray"), {QStringLiteral("v2ray")});

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), xvfb.display());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS")); // the tray is the X one
    // The sanitizer build checks the program's exit for leaks; the two system
    // libraries' own are left out.
    env.insert(QStringLiteral("LSAN_OPTIONS"),
               QStringLiteral("suppressions=" VELMORANT_SOURCE_DIR "/tests/e2e/program_leaks.supp"));
    // The layout checks run inside the program; its children do not load them.
    const QTemporaryDir probe;
    ASSERT_TRUE(probe.isValid());
    m_probe = QDir(probe.path());
    env.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(VELMORANT_LAYOUT_PROBE_FILE));
    env.insert(QStringLiteral("VELMORANT_LAYOUT_PROBE"), probe.path());
    env.insert(QStringLiteral("ASAN_OPTIONS"),
               env.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":verify_asan_link_order=0"));
    env.insert(QStringLiteral("VELMORANT_ENGINE_FOLDER"), buildPath(QStringLiteral("lib/assets/macos")));
    env.insert(QStringLiteral("VELMORANT_API_HOSTS"), QStringList(3, service.address()).join(QLatin1Char(',')));
    env.insert(QStringLiteral("VELMORANT_API_CA_FILE"), authority.caCertificateFile());
    env.insert(QStringLiteral("VELMORANT_REMOTE_HOST_URL"),
               QStringLiteral("https://%1/files/api-host").arg(service.address()));
    Program program(env);
    m_program = &program;
    const QString preferences = m_program->home() + QStringLiteral("/data/Velmorant/Velmorant/shared_preferences.json");

    // First start: the window, then the administrator password.
    ASSERT_TRUE(m_screen->findWindow(QStringLiteral("Velmorant"), kWindowSize)) << m_program->output().toStdString();
    ASSERT_TRUE(reach(QStringLiteral("administrator_password"), passwordDialog));
    m_screen->click({200, 358});
    m_screen->type(kSudoPassword);
    m_screen->key(QStringLiteral("Return"));
    // The dialog's check: sudo's own, with a prompt of the program's choosing.
    ASSERT_TRUE(spinUntil(
        [&] {
            for (const QStringList &call : m_tools->callsOf(QStringLiteral("sudo")))
                if (call.mid(1, 2) == QStringList{"-S", "-k"} && call.size() == 4 && call.last() == QStringLiteral("-v"))
                    return true;
            return false;
        },
        kWait));

    // Sign-in: the account service answers the dashboard (no library question
    // stands over it: that comes with the first connection).
    ASSERT_TRUE(reach(QStringLiteral("sign_in"), signIn));
    m_screen->click({200, 344});
    m_screen->type(QStringLiteral("sara"));
    m_screen->key(QStringLiteral("Return")); // on to the password
    m_screen->type(QStringLiteral("travel-2026"));
    picture(QStringLiteral("credentials"), m_screen->grabWindow());
    m_screen->key(QStringLiteral("Return"));
    ASSERT_TRUE(service.waitForLine(
        QRegularExpression(QStringLiteral(R"(POST /v2.0/client/login \{"username":"sara","password":"\*\*\*")"))))
        << service.output().toStdString();
    ASSERT_TRUE(reach(QStringLiteral("home"), homeIdle));

    // Proxy mode, so that the system proxy carries the traffic.
    m_screen->click({28, 28});
    ASSERT_TRUE(reach(QStringLiteral("drawer"), drawerOpen));
    m_screen->click({100, 201});
    ASSERT_TRUE(reach(QStringLiteral("settings"), settings));
    m_screen->click({200, 336});
    ASSERT_TRUE(reach(QStringLiteral("connection_mode"), [](const QImage &w) {
        return bottomSheet(w, {200, 660, 120, 80});
    }));
    m_screen->click({200, 722});
    ASSERT_TRUE(spinUntil(
        [&] { return readText(preferences).contains(QStringLiteral(R"("interfaceAdapterKey":"PROXY")")); }, kWait));
    ASSERT_TRUE(reach(QStringLiteral("proxy_mode"), settings));
    m_screen->click({28, 28});
    ASSERT_TRUE(reach(QStringLiteral("home_proxy_mode"), homeIdle));

    // Protocol and server.
    m_screen->click({200, 108});
    ASSERT_TRUE(reach(QStringLiteral("protocols"), protocols));
    m_screen->click({200, 100}); // Xray
    ASSERT_TRUE(reach(QStringLiteral("protocol_chosen"), homeIdle));
    m_screen->click({200, 185});
    ASSERT_TRUE(reach(QStringLiteral("servers"), servers));
    m_screen->click({150, 217}); // Frankfurt
    ASSERT_TRUE(reach(QStringLiteral("server_chosen"), homeIdle));

    // The start-up puts back the DNS of every service it saved (none yet: no
    // service is touched), once before the engines are ended and once after
    // the OpenConnect clean-up. The user then sets a DNS server of their own,
    // which the connection must give back.
    ASSERT_TRUE(spinUntil([&] { return serviceListings() >= 2; }, kWait)) << networksetupCalls().toStdString();
    EXPECT_FALSE(dnsEverSet()) << networksetupCalls().toStdString();
    m_tools->setDnsServers(QStringLiteral("Wi-Fi"), {QStringLiteral("192.0.2.53")});

    // Connect: the engine runs, the system's SOCKS proxy and DNS point at it.
    m_screen->click({200, 445});
    ASSERT_TRUE(socksProxyIs(QStringLiteral("on 127.0.0.1 10808")))
        << m_program->output().right(3000).toStdString() << "\nV2Ray's output:\n"
        << readText(QDir(m_tools->stateDir()).filePath(QStringLiteral("xray.v2ray.log"))).left(3000).toStdString();
    ASSERT_TRUE(
        spinUntil([&] { return m_tools->dnsServers(QStringLiteral("Wi-Fi")) != QStringList{"192.0.2.53"}; }, kWait));
    // The macOS library the engines want is never there on this system: the user declines.
    ASSERT_TRUE(reach(QStringLiteral("library_question"), libraryQuestion));
    m_screen->click({273, 465});
    ASSERT_TRUE(reach(QStringLiteral("connected"), homeConnected));
    // The watchdog looks after the running engine.
    ASSERT_TRUE(spinUntil(
        [&] {
            for (const QStringList &call : m_tools->callsOf(QStringLiteral("ps")))
                if (call.value(1) == QStringLiteral("-p"))
                    return true;
            return false;
        },
        kWait))
        << "the watchdog never checked the engine";

    // A web request through the system proxy reaches the origin by the server end.
    const QStringList proxy =
        m_tools->proxy(QStringLiteral("Wi-Fi"), QStringLiteral("socksfirewall")).split(QLatin1Char(' '));
    ASSERT_EQ(proxy.size(), 3);
    QNetworkAccessManager web;
    web.setProxy(QNetworkProxy(QNetworkProxy::Socks5Proxy, proxy[1], proxy[2].toUShort()));
    QNetworkReply *reply = web.get(
        QNetworkRequest(QUrl(QStringLiteral("http://%1:%2/").arg(QLatin1String(kOrigin)).arg(origin.serverPort()))));
    ASSERT_TRUE(spinUntil([&] { return reply->isFinished(); }, kWait));
    EXPECT_EQ(reply->error(), QNetworkReply::NoError) << reply->errorString().toStdString();
    EXPECT_EQ(reply->readAll(), QByteArray("hello, traveler"));
    EXPECT_EQ(originRequests, 1);
    reply->deleteLater();

    // The engine's counters reach the account service (the dashboard asks for a report at every poll).
    const QRegularExpression report(QStringLiteral(
        R"(POST /v2.0/client/update-traffic-usage \{"used_uplink_traffic_amount":([0-9.]+),"used_downlink_traffic_amount":([0-9.]+)\})"));
    ASSERT_TRUE(service.waitForLine(report)) << service.output().toStdString();
    // Each report carries what passed since the one before, so the request and
    // the answer may come in different reports: their sums carry both.
    EXPECT_TRUE(spinUntil(
        [&] {
            double up = 0;
            double down = 0;
            for (auto it = report.globalMatch(service.output()); it.hasNext();) {
                const auto reported = it.next();
                up += reported.captured(1).toDouble();
                down += reported.captured(2).toDouble();
            }
            return up > 0.0 && down > 15.0;
        },
        kWait))
        << "at least the origin's answer came down\n"
        << service.output().toStdString();

    // The engine dies under the connection: the network is put back as the
    // user had it and the window says why the connection ended.
    QStringList engines;
    ASSERT_TRUE(spinUntil(
        [&] { return !(engines = descendantsNamed(m_program->pid(), QStringLiteral("xray"))).isEmpty(); }, kWait))
        << "no engine under the program";
    for (const QString &engine : engines)
        ProcessHandle::below(engine.toLongLong(), m_program->pid()).signal(SIGKILL);
    ASSERT_TRUE(m_program->waitForOutput(QStringLiteral("the connection ended without a stop: connectionEnded")))
        << m_program->output().right(4000).toStdString();
    // The toast's time runs from its showing: on a loaded machine the home
    // screen may settle only after it has gone, so each is awaited on its own.
    ASSERT_TRUE(reach(QStringLiteral("engine_ended_toast"),
                      [](const QImage &w) { return shows(w, w.rect(), kErrorToast, 4); }));
    ASSERT_TRUE(reach(QStringLiteral("engine_ended"), homeIdle));
    EXPECT_TRUE(socksProxyIs(QStringLiteral("off 127.0.0.1 10808")));
    EXPECT_TRUE(spinUntil([&] { return m_tools->dnsServers(QStringLiteral("Wi-Fi")) == QStringList{"192.0.2.53"}; }, kWait))
        << "Wi-Fi's DNS servers: " << m_tools->dnsServers(QStringLiteral("Wi-Fi")).join(QLatin1Char(',')).toStdString()
        << "\n"
        << networksetupCalls().toStdString();

    // Connect again (no library question this time), then the user disconnects:
    // proxy off and the DNS servers back as they were.
    m_screen->click({200, 445});
    ASSERT_TRUE(socksProxyIs(QStringLiteral("on 127.0.0.1 10808"))) << m_program->output().right(3000).toStdString();
    ASSERT_TRUE(reach(QStringLiteral("connected_again"), homeConnected));
    m_screen->click({200, 445});
    ASSERT_TRUE(socksProxyIs(QStringLiteral("off 127.0.0.1 10808"))) << m_program->output().right(6000).toStdString();
    ASSERT_TRUE(spinUntil([&] { return m_tools->dnsServers(QStringLiteral("Wi-Fi")) == QStringList{"192.0.2.53"}; }, kWait))
        << "Wi-Fi's DNS servers: " << m_tools->dnsServers(QStringLiteral("Wi-Fi")).join(QLatin1Char(',')).toStdString()
        << "\n"
        << networksetupCalls().toStdString();
    // The web proxy was never on: left alone.
    EXPECT_NE(m_tools->proxy(QStringLiteral("Wi-Fi"), QStringLiteral("web")).section(QLatin1Char(' '), 0, 0),
              QStringLiteral("on"));
    ASSERT_TRUE(reach(QStringLiteral("disconnected"), [](const QImage &w) { return homeIdle(w) && !libraryQuestion(w); }));

    // Connected again, the program is asked to end as a logout, a shutdown or
    // a plain kill asks (SIGTERM): it stops the connection and puts the
    // network back before it goes.
    m_screen->click({200, 445});
    ASSERT_TRUE(socksProxyIs(QStringLiteral("on 127.0.0.1 10808"))) << m_program->output().right(3000).toStdString();
    ASSERT_TRUE(reach(QStringLiteral("connected_before_sigterm"), homeConnected));
    ASSERT_TRUE(spinUntil(
        [&] { return !(engines = descendantsNamed(m_program->pid(), QStringLiteral("xray"))).isEmpty(); }, kWait));
    QElapsedTimer ending;
    ending.start();
    m_program->terminate();
    ASSERT_TRUE(m_program->waitForExit()) << "SIGTERM did not end the program";
    const qint64 endedAfterMs = ending.elapsed();
    EXPECT_EQ(m_program->exitStatus(), QProcess::NormalExit) << m_program->output().right(4000).toStdString();
    EXPECT_EQ(m_program->exitCode(), 0) << m_program->output().toStdString();
    EXPECT_FALSE(m_program->output().contains(QStringLiteral("did not stop in time")))
        << "the orderly end ran out of its bound after " << endedAfterMs << " ms";
    // What the program left, read as it ended: nothing is waited for.
    EXPECT_EQ(m_tools->proxy(QStringLiteral("Wi-Fi"), QStringLiteral("socksfirewall")).toStdString(),
              "off 127.0.0.1 10808");
    EXPECT_EQ(m_tools->dnsServers(QStringLiteral("Wi-Fi")).join(QLatin1Char(',')).toStdString(), "192.0.2.53")
        << networksetupCalls().toStdString();
    for (const QString &engine : engines)
        EXPECT_FALSE(processAlive(engine.toInt())) << "the engine " << engine.toStdString() << " outlived the program";

    // A second start in the same home: the user is still signed in.
    Program restarted(env, m_program->home());
    m_program = &restarted;
    ASSERT_TRUE(m_screen->findWindow(QStringLiteral("Velmorant"), kWindowSize)) << m_program->output().toStdString();
    const QImage started = m_screen->waitForWindow([](const QImage &w) { return passwordDialog(w) || homeIdle(w); });
    if (passwordDialog(started)) { // the password is kept where a keyring is
        picture(QStringLiteral("administrator_password_again"), started);
        m_screen->click({200, 358});
        m_screen->type(kSudoPassword);
        m_screen->key(QStringLiteral("Return"));
    }
    ASSERT_TRUE(reach(QStringLiteral("home_after_restart"), homeIdle));

    // Persian: the language sheet, then the screens read right to left.
    m_screen->click({28, 28});
    ASSERT_TRUE(reach(QStringLiteral("drawer_again"), drawerOpen));
    m_screen->click({100, 201});
    ASSERT_TRUE(reach(QStringLiteral("settings_again"), settings));
    m_screen->click({200, 239});
    ASSERT_TRUE(reach(QStringLiteral("languages"), [](const QImage &w) {
        return bottomSheet(w, {180, 400, 140, 260});
    }));
    m_screen->click({200, 566}); // فارسی
    ASSERT_TRUE(
        spinUntil([&] { return readText(preferences).contains(QStringLiteral(R"("currentLanguage":"fa")")); }, kWait));
    // Mirrored: the back arrow stands at the right, the cards' arrows at the left.
    ASSERT_TRUE(reach(QStringLiteral("settings_persian"), [](const QImage &w) {
        return settings(w) && shows(w, {352, 14, 36, 28}, kWhite, 30) && !shows(w, {12, 14, 36, 28}, kWhite, 30)
               && shows(w, {30, 225, 24, 28}, kWhite, 40);
    }));
    m_screen->click({372, 28});
    ASSERT_TRUE(reach(QStringLiteral("home_persian"), [](const QImage &w) {
        return covered(w, kButtonInside.translated(0, -10), kIdle, 16) && shows(w, {356, 14, 32, 28}, kWhite)
               && shows(w, {36, 100, 16, 28}, kWhite, 40);
    }));

    // Sign out from the drawer, which now opens from the right. Its button
    // stands where the back button was: a press there at once would be a
    // double click, so this one lands a few pixels off.
    m_screen->click({365, 23});
    ASSERT_TRUE(reach(QStringLiteral("drawer_persian"), [](const QImage &w) {
        return covered(w, {30, 120, 60, 40}, kCard) && !shows(w, {140, 60, 240, 60}, kCard, 2);
    }));
    m_screen->click({280, 412});
    ASSERT_TRUE(reach(QStringLiteral("sign_out_question"), signOutQuestion));
    m_screen->click({273, 431});
    ASSERT_TRUE(service.waitForLine(QRegularExpression(QStringLiteral("POST /v2.0/client/logout"))));
    ASSERT_TRUE(reach(QStringLiteral("signed_out_persian"), signIn));

    // The tray's exit: the icon in the tray host, its menu, the last entry.
    const QRegularExpression iconLine(
        QStringLiteral(R"("Velmorant": \("Velmorant" "Velmorant"\)\s+(\d+)x(\d+)\+-?\d+\+-?\d+\s+\+(\d+)\+(\d+))"));
    const auto windows = [&] {
        std::vector<QRect> found;
        const QString tree =
            m_screen->x(QStringLiteral("xwininfo"), {QStringLiteral("-root"), QStringLiteral("-tree")});
        for (auto it = iconLine.globalMatch(tree); it.hasNext();) {
            const auto match = it.next();
            found.emplace_back(match.captured(3).toInt(), match.captured(4).toInt(), match.captured(1).toInt(),
                               match.captured(2).toInt());
        }
        return found;
    };
    QRect icon;
    ASSERT_TRUE(spinUntil(
        [&] {
            for (const QRect &window : windows())
                if (window.width() <= 64 && window.height() <= 64 && window.height() > 4)
                    icon = window;
            return icon.isValid();
        },
        kWait))
        << "no tray icon in the tray host";
    m_screen->clickScreen(icon.center(), 3);
    QRect menu;
    ASSERT_TRUE(spinUntil(
        [&] {
            for (const QRect &window : windows())
                if (window.width() > 64 && window.height() > 64 && window.size() != kWindowSize)
                    menu = window;
            return menu.isValid();
        },
        kWait))
        << "the tray icon's menu did not open";
    picture(QStringLiteral("tray_menu"), m_screen->grabScreen().copy(menu.adjusted(-200, -16, 16, 16)));
    // Four entries: clear cache, show, hide, exit.
    m_screen->clickScreen({menu.center().x(), menu.top() + menu.height() * 7 / 8});
    ASSERT_TRUE(m_program->waitForExit()) << "the program did not end from the tray";
    EXPECT_EQ(m_program->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(m_program->exitCode(), 0) << m_program->output().toStdString();

    tray.kill();
    tray.waitForFinished(3000);
    serverEnd.kill();
    serverEnd.waitForFinished(3000);
}

// The program ended from outside while connected (or at its password
// prompt): on a private X server in a network of the test's own, with the
// account service stand-in program and the stand-in tools; the engines are the
// stand-ins, which report their start and carry nothing. However it ends, the
// system proxy is off, the user's DNS servers are back and no engine is left.
struct EndCase {
    const char *name;
    bool proxyMode = false;
    bool openConnect = false;
    bool connected = true; // else it ends at the first start's password prompt
};

void PrintTo(const EndCase &row, std::ostream *out)
{
    *out << row.name;
}

class ProgramEnds : public ::testing::TestWithParam<EndCase> {
protected:
    void SetUp() override
    {
        for (const char *tool : {"xdotool", "xwd", "xwininfo"})
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                GTEST_SKIP() << tool << " is not installed; scripts/install-deps.sh installs it";
        m_network = std::make_unique<PrivateNetwork>();
        if (!m_network->isReady())
            GTEST_SKIP() << "no network namespace for the test: " << m_network->error().toStdString();
        ASSERT_EQ(m_network->addAddress(kServerAddress), QString());
        if (!m_xvfb.start(QStringLiteral("1440x900x24")))
            GTEST_SKIP() << "Xvfb cannot start; scripts/install-deps.sh installs it";
        m_screen = std::make_unique<XScreen>(m_xvfb.display());
        ASSERT_TRUE(m_authority.isValid()) << m_authority.error().toStdString();
        ASSERT_TRUE(m_service.start(m_authority)) << m_service.output().toStdString();

        m_tools = std::make_unique<StandinTools>();
        m_tools->setSudoPassword(kSudoPassword);
        // The traffic poll's counters come from the file, not from an engine's API.
        QFile stats(QDir(m_tools->stateDir()).filePath(QStringLiteral("xray.stats")));
        ASSERT_TRUE(stats.open(QIODevice::WriteOnly) && stats.write(R"({"stat": []})") > 0);
        stats.close();
        m_tools->scriptEngine(
            QStringLiteral("openconnect"),
            {QStringLiteral("out Configured as 198.51.100.7, with SSL connected and DTLS in progress")});
        // The user's own DNS server; the first start's clean-up waits for the password.
        if (!GetParam().connected)
            setUsersOwnDns();

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), m_xvfb.display());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        env.insert(QStringLiteral("LSAN_OPTIONS"),
                   QStringLiteral("suppressions=" VELMORANT_SOURCE_DIR "/tests/e2e/program_leaks.supp"));
        env.insert(QStringLiteral("VELMORANT_ENGINE_FOLDER"), buildPath(QStringLiteral("lib/assets/macos")));
        env.insert(QStringLiteral("VELMORANT_OPENCONNECT"),
                   buildPath(QStringLiteral("tools/openconnect-standin/openconnect")));
        env.insert(QStringLiteral("VELMORANT_API_HOSTS"), QStringList(3, m_service.address()).join(QLatin1Char(',')));
        env.insert(QStringLiteral("VELMORANT_API_CA_FILE"), m_authority.caCertificateFile());
        env.insert(QStringLiteral("VELMORANT_REMOTE_HOST_URL"),
                   QStringLiteral("https://%1/files/api-host").arg(m_service.address()));
        m_program = std::make_unique<Program>(env);
        ASSERT_TRUE(m_screen->findWindow(QStringLiteral("Velmorant"), kWindowSize))
            << m_program->output().toStdString() << m_xvfb.report();
        ASSERT_TRUE(see(passwordDialog)) << m_program->output().toStdString();
    }

    bool see(const std::function<bool(const QImage &)> &holds) const { return holds(m_screen->waitForWindow(holds)); }

    // From the password prompt: signs in, takes the row's mode and server and
    // connects; `m_engines` are then the engines that run the connection.
    void connect()
    {
        const EndCase &row = GetParam();
        XScreen &screen = *m_screen;
        Program &program = *m_program;
        const QString preferences = program.home() + QStringLiteral("/data/Velmorant/Velmorant/shared_preferences.json");
        screen.click({200, 358});
        screen.type(kSudoPassword);
        screen.key(QStringLiteral("Return"));
        ASSERT_TRUE(see(signIn)) << program.output().toStdString();
        screen.click({200, 344});
        screen.type(QStringLiteral("sara"));
        screen.key(QStringLiteral("Return"));
        screen.type(QStringLiteral("travel-2026"));
        screen.key(QStringLiteral("Return"));
        ASSERT_TRUE(see(homeIdle)) << program.output().right(3000).toStdString();

        if (row.proxyMode) {
            screen.click({28, 28});
            ASSERT_TRUE(see(drawerOpen));
            screen.click({100, 201});
            ASSERT_TRUE(see(settings));
            screen.click({200, 336});
            ASSERT_TRUE(see([](const QImage &w) { return bottomSheet(w, {200, 660, 120, 80}); }));
            screen.click({200, 722});
            ASSERT_TRUE(spinUntil(
                [&] { return readText(preferences).contains(QStringLiteral(R"("interfaceAdapterKey":"PROXY")")); },
                kWait));
            ASSERT_TRUE(see(settings));
            screen.click({28, 28});
            ASSERT_TRUE(see(homeIdle));
        }
        screen.click({200, 108});
        ASSERT_TRUE(see(protocols));
        screen.click({200, row.openConnect ? 364 : 100}); // OpenConnect is the fifth group
        ASSERT_TRUE(see(homeIdle));
        screen.click({200, 185});
        // Frankfurt is Germany's first server; New York stands alone in the United States.
        const int serverRow = row.openConnect ? 152 : 217;
        ASSERT_TRUE(see([serverRow](const QImage &w) {
            return covered(w, {30, 140, 340, 20}, kCard) && shows(w, {28, serverRow - 8, 20, 20}, qRgb(46, 204, 113), 20);
        }));
        screen.click({150, serverRow});
        ASSERT_TRUE(see(homeIdle));

        // The user's own DNS server, once the start-up's restores have passed.
        ASSERT_TRUE(spinUntil(
            [&] {
                int listings = 0;
                for (const QStringList &call : m_tools->callsOf(QStringLiteral("networksetup")))
                    listings += call.mid(1) == QStringList{"-listallnetworkservices"} ? 1 : 0;
                return listings >= 2;
            },
            kWait));
        setUsersOwnDns();

        screen.click({200, 445});
        const QString engine = row.openConnect ? QStringLiteral("openconnect") : QStringLiteral("xray");
        // The engines that run the connection (not the traffic poll's queries).
        const auto running = [&](const QString &name) {
            QStringList found;
            for (const QString &pid : descendantsNamed(program.pid(), name))
                if (name == QLatin1String("openconnect") || commandTextOf(pid).contains(" run "))
                    found << pid;
            return found;
        };
        ASSERT_TRUE(spinUntil([&] {
            m_engines = running(engine);
            if (!row.openConnect && !row.proxyMode)
                m_engines += running(QStringLiteral("sing-box")); // the companion
            return m_engines.size() >= (!row.openConnect && !row.proxyMode ? 2 : 1);
        })) << program.output().right(3000).toStdString();
        ASSERT_TRUE(spinUntil([&] { return m_tools->dnsServers(QStringLiteral("Wi-Fi")) != QStringList{"192.0.2.53"}; },
                              kWait));
        if (row.proxyMode) {
            ASSERT_TRUE(spinUntil(
                [&] {
                    return m_tools->proxy(QStringLiteral("Wi-Fi"), QStringLiteral("socksfirewall"))
                           == QStringLiteral("on 127.0.0.1 10808");
                },
                kWait));
        }
        ASSERT_TRUE(program.waitForOutput(row.openConnect ? QStringLiteral("OpenConnectStates.STATE_CONNECTED")
                                                          : QStringLiteral("MSG_MEASURE_DELAY_SUCCESS")))
            << program.output().right(3000).toStdString();
    }

    void setUsersOwnDns() { m_tools->setDnsServers(QStringLiteral("Wi-Fi"), {QStringLiteral("192.0.2.53")}); }

    // What the program left, read as it ended: nothing is waited for.
    void expectTheNetworkAsItWas()
    {
        const QString output = m_program->output();
        EXPECT_NE(m_tools->proxy(QStringLiteral("Wi-Fi"), QStringLiteral("socksfirewall")).section(QLatin1Char(' '), 0, 0),
                  QStringLiteral("on"));
        EXPECT_EQ(m_tools->dnsServers(QStringLiteral("Wi-Fi")).join(QLatin1Char(',')).toStdString(), "192.0.2.53")
            << output.right(3000).toStdString();
        for (const QString &pid : m_engines)
            EXPECT_FALSE(processAlive(pid.toInt())) << "the engine " << pid.toStdString() << " outlived the program";
    }

    // The test's own, ended in the reverse order.
    std::unique_ptr<PrivateNetwork> m_network;
    Xvfb m_xvfb;
    std::unique_ptr<XScreen> m_screen;
    TestCertificateAuthority m_authority;
    AccountService m_service;
    std::unique_ptr<StandinTools> m_tools;
    std::unique_ptr<Program> m_program;
    QStringList m_engines;
};

// Two quit signals 50 ms apart while connected (a second Ctrl+C, a session
// manager that repeats itself): the second ends the program without waiting
// for the orderly stop of the first, but only once the system proxy is off,
// the user's DNS servers are back and no engine is left.
class QuitTwice : public ProgramEnds {};

TEST_P(QuitTwice, TheSecondSignalStillPutsTheNetworkBack)
{
    connect();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(m_program->signal(SIGTERM));
    QElapsedTimer apart;
    apart.start();
    spinUntil([&] { return apart.elapsed() >= 50; });
    // The orderly end may be over by now (it can take as little as 40 ms, and
    // the program may be going already): the network must be back all the same.
    // The handle reaches nobody once the program has ended and been reaped.
    m_program->signal(SIGTERM);
    ASSERT_TRUE(m_program->waitForExit()) << "two SIGTERMs did not end the program";
    expectTheNetworkAsItWas();
}

INSTANTIATE_TEST_SUITE_P(Connections, QuitTwice,
                         ::testing::Values(EndCase{.name = "XrayProxyMode", .proxyMode = true},
                                           EndCase{.name = "XrayTunnelMode"},
                                           EndCase{.name = "OpenConnect", .openConnect = true}),
                         [](const ::testing::TestParamInfo<EndCase> &row) { return row.param.name; });

// The X server goes under the program (a log-out, a crashed server, a remote
// session dropped; Qt's X11 layer then calls exit()): the program ends as it
// does at a quit request, with the network put back and its own status, never
// by a signal; the whole of what it printed (a sanitizer's report among it)
// goes with a failure.
class DisplayLost : public ProgramEnds {};

TEST_P(DisplayLost, TheProgramEndsInOrderWithTheNetworkBack)
{
    if (GetParam().connected) {
        connect();
        ASSERT_FALSE(HasFatalFailure());
    }
    m_xvfb.signal(SIGTERM);
    ASSERT_TRUE(m_program->waitForExit()) << "the program outlived its X server\n" << m_program->output().toStdString();
    EXPECT_EQ(m_program->exitStatus(), QProcess::NormalExit) << m_program->output().toStdString();
    EXPECT_EQ(m_program->exitCode(), 0) << m_program->output().toStdString();
    expectTheNetworkAsItWas();
}

INSTANTIATE_TEST_SUITE_P(Ends, DisplayLost,
                         ::testing::Values(EndCase{.name = "ConnectedInProxyMode", .proxyMode = true},
                                           EndCase{.name = "ConnectedInTunnelMode"},
                                           EndCase{.name = "AtThePasswordPrompt", .connected = false}),
                         [](const ::testing::TestParamInfo<EndCase> &row) { return row.param.name; });
