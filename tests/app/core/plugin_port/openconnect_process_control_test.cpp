// The OpenConnect client's process control through real child processes: the
// sudo stand-in, the shipped launcher "run" and a scripted client named
// "openconnect" (tools/engines/openconnect_standin.cpp), the killall,
// networksetup and netstat stand-ins, and the codes on "openconnect_events".
#include "core/plugin_port/openconnect/commands_oc_linux.h"
#include "core/plugin_port/openconnect/open_connect_channel.h"
#include "core/utils/cmd/sudo_run.h"
#include "core/utils/detached_task.h"

#include "support/child_processes.h"
#include "support/process_handle.h"
#include "support/engine_standin_fixture.h"
#include "support/network_namespace.h"
#include "support/test_certificates.h"
#include "support/virtual_clock.h"

#include <QCryptographicHash>
#include <QDir>
#include <QSslCertificate>
#include <QSslKey>
#include <QFileInfo>

#include <signal.h>
#include <unistd.h>

#include <stdexcept>

using namespace velmorant;
using velmorant::testing::ProcessHandle;
using velmorant::testing::runTask;
using velmorant::testing::spinUntil;
using OC = velmorant::OpenConnectState;

namespace {

// The scripted client built with the tests; SetUp puts its path in VELMORANT_OPENCONNECT so the
// launcher runs it, and the ocserv test removes that variable so the system's client runs instead.
const QString kClient = QStringLiteral(VELMORANT_BUILD_DIR "/tools/openconnect-standin/openconnect");

QStringList linesOf(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    // Dropping the empty piece after the final newline keeps counts exact: "a\nb\n" splits into
    // "a", "b", "" and comes back as two lines.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

} // namespace

class OpenConnectControl : public velmorant::testing::EngineStandinTest {
protected:
    void SetUp() override
    {
        EngineStandinTest::SetUp();
        // Only these two engines are placed; the expected sudo call names dir + "/run" and passes
        // dir + "/vpnc-script" as the client's script.
        velmorant::testing::placeEngines(engineDir(), {"run", "vpnc-script"});
        qputenv("VELMORANT_OPENCONNECT", kClient.toUtf8());
        // Codes are appended in arrival order, and ocCodesAre compares the whole vector, so table
        // tests clear it between cases and TearDown cancels the listener with the handle kept
        // here.
        ocListener = connectionEventStreamOpenConnect().listen([this](int code) { ocCodes.push_back(code); });
        // The timings read this virtual clock, so the three-second DNS restore after a kill runs
        // on clock.advance rather than on real waiting.
        records.timings.clock = &clock;
        // Line ends inside the credentials must not answer a later prompt.
        server.id = "oc-1";
        server.address = "vpn.example.test";
        // The tests expect "--user=alice" and the answers "alice" and "s3cret-pw", so the control
        // must remove the \r and \n rather than stop at them or send them as line ends.
        server.username = "ali\rce\n";
        server.password = "s3cr\r\net-pw";
        server.config.serverCertKey = "pin-sha256:QUJDREVGR0g=";
        server.config.requiredPfs = true;
        secrets << QStringLiteral("s3cr") << QStringLiteral("et-pw");
    }

    void TearDown() override
    {
        // A test that leaves a client recorded gets it killed here, so no client outlives its
        // test.
        if (records.ocPID != -1)
            CommandsOCLinux::kill();
        EXPECT_TRUE(velmorant::testing::waitForChildProcesses(kWait));
        // 10000 ms is well past the 3000 ms restore delay, so every restore a kill queued is due
        // before the queue is drained; the second wait then collects the children those restores
        // started.
        clock.advance(10000); // the restores still pending run on this test's clock
        drainDnsQueue();
        EXPECT_TRUE(velmorant::testing::waitForChildProcesses(kWait));
        connectionEventStreamOpenConnect().cancel(ocListener);
        qunsetenv("VELMORANT_OPENCONNECT");
        EngineStandinTest::TearDown();
    }

    void scriptClient(const QStringList &lines)
    {
        QFile script(tools.stateDir() + QStringLiteral("/openconnect.script"));
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write((lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8());
    }

    // The client is started; its end is not awaited.
    void toggle()
    {
        startDetached(logConnection(), CommandsOCLinux::toggleOpenConnect(server), QStringLiteral("test toggle"));
    }

    // The DNS changes run in turn: one more that has run means the earlier ones have.
    static void drainDnsQueue() { runTask(CommandsUnix::switchDns(false)); }

    // What the scripted client received at its "read" steps, one entry per read; an empty list
    // means nothing was written to it.
    QStringList answers() const { return linesOf(tools.stateDir() + QStringLiteral("/openconnect.answers")); }
    // The scripted client's start: the first entry is the folder it ran in, the rest are its
    // arguments.
    QStringList clientCall() const { return linesOf(tools.stateDir() + QStringLiteral("/openconnect.calls")); }

    // The channel carries each state as its number.
    bool ocCodesAre(const std::vector<OC> &states)
    {
        // The numbers follow the test that expects {4, 5, 4, 6, 4, 5}: connecting is 4, connected
        // 5 and disconnected 6.
        std::vector<int> expected;
        for (const OC state : states)
            expected.push_back(wireCode(state));
        // Polls until the codes equal the expected sequence exactly; an extra or missing code
        // keeps this false until kWait runs out.
        return spinUntil([&] { return ocCodes == expected; }, kWait);
    }

    bool dnsRestored() const
    {
        for (const QStringList &call : tools.callsOf(QStringLiteral("networksetup")))
            if (call.size() >= 4 && call[1] == QLatin1String("-setdnsservers") && call[3] == QLatin1String("1.1.1.1"))
                return true;
        return false;
    }

    velmorant::testing::VirtualClock clock;
    VpnService server;
    std::vector<int> ocCodes;
    // Handle returned by listen, needed to cancel the listener in TearDown.
    int ocListener = 0;
};

TEST_F(OpenConnectControl, StartsTheClientUnderSudoAndTheNextToggleStopsIt)
{
    // The connected line is the only output, so no prompt is answered and answers() must stay
    // empty at the end.
    scriptClient({QStringLiteral("out Configured as 192.168.10.2, with SSL connected and DTLS in progress")});
    toggle();
    ASSERT_TRUE(ocCodesAre({OC::connecting, OC::connected}));
    const int client = records.ocPID;
    EXPECT_NE(client, -1);
    // The recorded PID is that of the QProcess the control holds, and the later kill acts on that
    // recorded client.
    EXPECT_EQ(CommandsOCLinux::process->processId(), client);

    const QString dir = engineDir();
    const std::vector<QStringList> starts = tools.callsOf(QStringLiteral("sudo"));
    ASSERT_FALSE(starts.empty());
    // The password check comes before any client start, so a wrong administrator password stops
    // the connection before the client is launched.
    EXPECT_EQ(starts.front(), (QStringList{"sudo", "-S", "-k", "-v"})) << "the password check first";
    const auto clientStart = std::find_if(starts.begin(), starts.end(), [&](const QStringList &call) {
        return call.contains(dir + QStringLiteral("/run"));
    });
    ASSERT_NE(clientStart, starts.end());
    EXPECT_EQ(*clientStart, (QStringList{"sudo", "-S", "-k", dir + "/run", "vpn.example.test", "--user=alice",
                                         "--sni=www.microsoft.com",
                                         "--servercert=pin-sha256:QUJDREVGR0g=", "--script=" + dir + "/vpnc-script"}))
        << "sudo took the administrator password from standard input, or the client would not run";
    // The launcher drops "--sni" for Debian's client and runs it in the engine folder.
    EXPECT_EQ(clientCall(), (QStringList{QFileInfo(dir).canonicalFilePath(), "vpn.example.test", "--user=alice",
                                         "--servercert=pin-sha256:QUJDREVGR0g=", "--script=" + dir + "/vpnc-script"}));
    // After connecting, the DNS of Wi-Fi is switched; this is polled because the switch runs after
    // the connected code.
    EXPECT_TRUE(spinUntil([&] { return tools.dnsServers(QStringLiteral("Wi-Fi")) == QStringList{"8.8.8.8"}; }, kWait));

    toggle();
    EXPECT_TRUE(ocCodesAre({OC::connecting, OC::connected, OC::connecting, OC::disconnected}));
    EXPECT_EQ(records.ocPID, -1);
    // Counts the sudo calls that launched the run launcher, whatever else sudo was called for.
    const auto clientStarts = [&] {
        std::size_t count = 0;
        for (const QStringList &call : tools.callsOf(QStringLiteral("sudo")))
            count += call.contains(dir + QStringLiteral("/run")) ? 1 : 0;
        return count;
    };
    EXPECT_EQ(clientStarts(), 1u) << "the stop started no second client";
    // alive comes from the base fixture and checks the recorded PID of the first client.
    EXPECT_TRUE(spinUntil([&] { return !alive(client); }, kWait)) << "killall -TERM openconnect ends the client";
    EXPECT_TRUE(velmorant::testing::waitForChildProcesses(kWait));
    // All children are waited for first, so a code posted by the ending client would already be
    // counted.
    EXPECT_EQ(ocCodes.size(), 4u) << "the stopped client's exit posts nothing more";
    EXPECT_TRUE(answers().isEmpty());
}

TEST_F(OpenConnectControl, AnswersThePromptsOfTheTableAndNothingElse)
{
    // Each case gives the client's script, the exact lines it must have received, and the codes it
    // must post.
    const struct {
        const char *name;
        QStringList script;
        QStringList answers;
        std::vector<OC> codes;
    } cases[] = {
        {"a certificate that failed the check is refused, and the client's end is reported",
         {"err Server certificate verify failed: signer not found",
          "err Enter 'yes' to accept, 'no' to abort; anything else to view:", "read", "exit 1"},
         {"no"},
         {OC::connecting, OC::disconnected}},
        {"the log-in prompts get the server's user name and password, once each",
         {"err Please enter your username.", "err Username:", "read", "err Please enter your password.",
          "err Password:", "read", "out Configured as 10.1.0.2, with SSL connected and DTLS in progress"},
         {"alice", "s3cret-pw"},
         {OC::connecting, OC::connected}},
        {"a banner asking for the administrator password gets nothing",
         {"out [sudo] password for root:", "err Password:", "read", "out Configured as 10.1.0.2"},
         {"s3cret-pw"},
         {OC::connecting, OC::connected}},
        {"a second password prompt means a refused log-in: the client is stopped",
         {"err Password:", "read", "err Login failed.", "err Password:", "read"},
         {"s3cret-pw"},
         {OC::connecting, OC::disconnected}},
    };
    for (const auto &entry : cases) {
        SCOPED_TRACE(entry.name);
        // Both the answers file and ocCodes would otherwise carry the previous case's values into
        // this one.
        QFile::remove(tools.stateDir() + QStringLiteral("/openconnect.answers"));
        ocCodes.clear();
        scriptClient(entry.script);
        toggle();
        ASSERT_TRUE(ocCodesAre(entry.codes));
        if (records.ocPID != -1) // still connected: the next toggle stops it
            toggle();
        // Waiting for every child makes the answers file final before it is compared.
        ASSERT_TRUE(velmorant::testing::waitForChildProcesses(kWait));
        EXPECT_EQ(answers(), entry.answers);
        EXPECT_EQ(records.ocPID, -1);
    }
    const std::vector<QStringList> killed = tools.callsOf(QStringLiteral("killall"));
    // The first case's client exits on its own, so only cases two and three (stopped by toggle)
    // and case four (refused log-in) call killall: three in all.
    EXPECT_EQ(killed.size(), 3u) << "the two stops and the refused log-in";
    for (const QStringList &call : killed)
        EXPECT_EQ(call, (QStringList{"killall", "-TERM", "openconnect"}));
}

TEST_F(OpenConnectControl, AClientThatCannotGetPastSudoEndsTheConnection)
{
    session.setAdminPassword(QStringLiteral("wrong"));
    scriptClient({QStringLiteral("out Configured as 10.1.0.2")});
    toggle();
    EXPECT_TRUE(ocCodesAre({OC::connecting, OC::disconnected}));
    EXPECT_EQ(records.ocPID, -1) << "the next toggle starts again";
    // The client's start file stays empty because the client was never launched.
    EXPECT_TRUE(clientCall().isEmpty());
}

TEST_F(OpenConnectControl, TheClientNeverReadsTheAdministratorPassword)
{
    // With the password asked and with none asked, the client's first read must get the server's
    // password and never the administrator's.
    for (const bool asks : {true, false}) {
        SCOPED_TRACE(asks ? "sudo asks for the password" : "sudo asks for none");
        tools.setSudoAsksNothing(!asks);
        QFile::remove(tools.stateDir() + QStringLiteral("/openconnect.answers"));
        ocCodes.clear();
        scriptClient(
            {QStringLiteral("err Password:"), QStringLiteral("read"), QStringLiteral("out Configured as 10.1.0.2")});
        toggle();
        ASSERT_TRUE(ocCodesAre({OC::connecting, OC::connected}));
        // The second toggle stops the connected client so the wait below can finish.
        toggle();
        ASSERT_TRUE(velmorant::testing::waitForChildProcesses(kWait));
        EXPECT_EQ(answers(), QStringList{QStringLiteral("s3cret-pw")}) << "its first line is the server's password";
    }
}

TEST_F(OpenConnectControl, TheLateEndOfAStoppedClientLeavesTheNewerConnectionAlone)
{
    // The first client outlives its stop (it ignores killall's TERM here).
    scriptClient({QStringLiteral("out Configured as 10.1.0.2")});
    toggle();
    ASSERT_TRUE(ocCodesAre({OC::connecting, OC::connected}));
    const int first = records.ocPID;
    // The handle comes from the recorded PID and is used to signal the client itself, outside the
    // control's QProcess.
    const ProcessHandle firstClient = ProcessHandle::below(first);
    // A QPointer becomes null when its QProcess is destroyed, which the wait near the end uses to
    // see that the first client's end was handled.
    const QPointer<QProcess> firstProcess = CommandsOCLinux::process;
    // A stopped process cannot act on TERM until it is continued, so the first client survives the
    // stop below.
    ASSERT_TRUE(firstClient.signal(SIGSTOP));
    toggle();
    ASSERT_TRUE(ocCodesAre({OC::connecting, OC::connected, OC::connecting, OC::disconnected}));
    // Wait for the killall, so the stop has been carried out before a new client starts.
    ASSERT_TRUE(spinUntil([&] { return !tools.callsOf(QStringLiteral("killall")).empty(); }, kWait));

    toggle();
    ASSERT_TRUE(
        ocCodesAre({OC::connecting, OC::connected, OC::connecting, OC::disconnected, OC::connecting, OC::connected}));
    const int second = records.ocPID;
    ASSERT_NE(second, first);

    // SIGKILL ends even a stopped process, so the first client's exit arrives only now, after the
    // second client is connected.
    ASSERT_TRUE(firstClient.signal(SIGKILL));
    ASSERT_TRUE(spinUntil([&] { return firstProcess.isNull(); }, kWait)) << "the first client's end was handled";
    // The late exit neither cleared the newer PID nor posted a code: the sequence is still the six
    // codes from before.
    EXPECT_EQ(records.ocPID, second);
    EXPECT_EQ(ocCodes, (std::vector<int>{4, 5, 4, 6, 4, 5}));
}

TEST_F(OpenConnectControl, AnAddressThatIsNoHostStartsNothing)
{
    // Each address is an option, a shell command, empty, starts with a space, or holds a newline;
    // none of them is a plain host.
    for (const char *address : {"-oProxyCommand=touch hit", "--script=/tmp/x", "vpn.example.test; reboot", "",
                                " vpn.example.test", "vpn.example.test\n--user=x"}) {
        SCOPED_TRACE(address);
        server.address = address;
        EXPECT_THROW(runTask(OpenConnectChannel::startVPN(server)), std::invalid_argument);
        EXPECT_THROW(runTask(CommandsOCLinux::toggleOpenConnect(server)), std::invalid_argument);
    }
    EXPECT_TRUE(velmorant::testing::waitForChildProcesses(kWait));
    // No DNS switch, sudo, or client call was made for any of the addresses.
    EXPECT_TRUE(tools.calls().empty()) << "no DNS switch, no client";
    EXPECT_EQ(records.ocPID, -1);
    // Only connecting may have been posted before the address check threw; all_of also holds when
    // no code was posted at all.
    EXPECT_TRUE(std::all_of(ocCodes.begin(), ocCodes.end(), [](int code) { return code == wireCode(OC::connecting); }));
}

TEST_F(OpenConnectControl, KillRestoresTheDnsThreeSecondsLaterAndTheRoutesOnlyWhenAsked)
{
    tools.setDnsServers(QStringLiteral("Wi-Fi"), {QStringLiteral("1.1.1.1"), QStringLiteral("9.9.9.9")});
    runTask(CommandsUnix::switchDns(true)); // saves 1.1.1.1 and 9.9.9.9
    tools.script(QStringLiteral("netstat"), QStringLiteral("default 192.168.1.1 UGScg en0\n"));
    // A recorded PID makes kill act as if a client were running, without starting one.
    records.ocPID = 4242;

    CommandsOCLinux::kill();
    EXPECT_EQ(records.ocPID, -1);
    ASSERT_TRUE(ocCodesAre({OC::disconnected}));
    ASSERT_TRUE(spinUntil([&] { return !tools.callsOf(QStringLiteral("killall")).empty(); }, kWait));
    EXPECT_EQ(tools.callsOf(QStringLiteral("killall")).front(), (QStringList{"killall", "-TERM", "openconnect"}));
    // At 2999 ms the restore is not yet due; the single extra millisecond below brings it to
    // exactly 3000 and it runs.
    clock.advance(2999);
    EXPECT_TRUE(velmorant::testing::waitForChildProcesses(kWait));
    EXPECT_FALSE(dnsRestored()) << "not before three seconds";
    clock.advance(1);
    EXPECT_TRUE(spinUntil([&] { return dnsRestored(); }, kWait));
    // Drains the queue so that any route step queued by the kill would have run before netstat is
    // checked.
    drainDnsQueue();
    EXPECT_TRUE(tools.callsOf(QStringLiteral("netstat")).empty()) << "no route restore without the flag";

    // With the flag, the kill reads the gateway from netstat and sets the default route again:
    // first a delete, then an add, both for 192.168.1.1.
    CommandsOCLinux::kill(true);
    EXPECT_TRUE(spinUntil([&] { return tools.callsOf(QStringLiteral("route")).size() == 2; }, kWait));
    EXPECT_EQ(tools.callsOf(QStringLiteral("route")),
              (std::vector<QStringList>{{"route", "delete", "default", "192.168.1.1"},
                                        {"route", "add", "default", "192.168.1.1"}}));
}

// Debian's openconnect through the process control to Debian's ocserv, both
// inside a network of the test's own: the tunnel device, the server's port and
// any route stay there.
TEST_F(OpenConnectControl, DebiansClientConnectsToOcservAndDisconnects)
{
    if (geteuid() != 0 || !QFileInfo::exists(QStringLiteral("/dev/net/tun"))
        || !QFileInfo(QStringLiteral("/usr/sbin/ocserv")).isExecutable()
        || !QFileInfo(QStringLiteral("/usr/sbin/openconnect")).isExecutable())
        GTEST_SKIP() << "needs root, /dev/net/tun, ocserv and openconnect (scripts/install-deps.sh)";
    // The private network keeps the tunnel device, port 443 and any route away from the host's own
    // network.
    const velmorant::testing::PrivateNetwork network;
    if (!network.isReady())
        GTEST_SKIP() << "no network namespace for the test: " << network.error().toStdString();
    qunsetenv("VELMORANT_OPENCONNECT"); // the launcher runs Debian's client

    const velmorant::testing::TestCertificateAuthority authority;
    ASSERT_TRUE(authority.isValid()) << authority.error().toStdString();
    QFile certificateFile(authority.serverCertificateFile());
    ASSERT_TRUE(certificateFile.open(QIODevice::ReadOnly));
    const QSslCertificate certificate(certificateFile.readAll(), QSsl::Pem);
    // The pin is the base64 of the SHA-256 over the server key's DER form, passed as "pin-sha256:"
    // followed by the pin.
    const QByteArray pin =
        QCryptographicHash::hash(certificate.publicKey().toDer(), QCryptographicHash::Sha256).toBase64();

    // ocserv's workers run as nobody: the folder must be open to them.
    QTemporaryDir serverDir;
    // Owner gets read, write and search; group and others get read and search.
    QFile::setPermissions(serverDir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                                | QFileDevice::ReadOther | QFileDevice::ExeOther
                                                | QFileDevice::ReadGroup | QFileDevice::ExeGroup);
    // The test run's own temporary folder holds it: nobody must pass through that too.
    const QString runFolder = QFileInfo(serverDir.path()).absolutePath();
    // Adds search rights for group and others to the parent folder and keeps its other bits.
    QFile::setPermissions(runFolder, QFile::permissions(runFolder) | QFileDevice::ExeOther | QFileDevice::ExeGroup);
    QProcess hash;
    // openssl passwd -6 prints a SHA-512 crypt hash, which is what the plain passwd file holds.
    hash.start(QStringLiteral("openssl"), {QStringLiteral("passwd"), QStringLiteral("-6"), QStringLiteral("ocserv-pw")});
    ASSERT_TRUE(hash.waitForFinished(kWait));
    const QString dir = serverDir.path();
    QFile passwords(dir + QStringLiteral("/passwd"));
    ASSERT_TRUE(passwords.open(QIODevice::WriteOnly));
    // One entry for alice, in user:group:hash form, with "*" in the group field.
    passwords.write("alice:*:" + hash.readAllStandardOutput().trimmed() + "\n");
    passwords.close();
    QFile configuration(dir + QStringLiteral("/ocserv.conf"));
    ASSERT_TRUE(configuration.open(QIODevice::WriteOnly));
    configuration.write(QStringLiteral("auth = \"plain[passwd=%1/passwd]\"\n"
                                       "tcp-port = 443\n"
                                       "socket-file = %1/ocserv.sock\n"
                                       "pid-file = %1/ocserv.pid\n"
                                       "server-cert = %2\n"
                                       "server-key = %3\n"
                                       "isolate-workers = false\n"
                                       "max-clients = 2\n"
                                       "try-mtu-discovery = false\n"
                                       "device = vpns\n"
                                       "ipv4-network = 192.168.199.0\n"
                                       "ipv4-netmask = 255.255.255.0\n"
                                       "run-as-user = nobody\n"
                                       "run-as-group = nogroup\n")
                            .arg(dir, authority.serverCertificateFile(), authority.serverKeyFile())
                            .toUtf8());
    configuration.close();
    QProcess ocserv;
    // Merged channels put the server's errors into the same log that the failed assertions print.
    ocserv.setProcessChannelMode(QProcess::MergedChannels);
    // "-f" keeps ocserv in the foreground as this QProcess, so terminate can end it; "-c" names
    // the file written above.
    ocserv.start(QStringLiteral("/usr/sbin/ocserv"),
                 {QStringLiteral("-f"), QStringLiteral("-c"), configuration.fileName()});
    QByteArray serverLog;
    // The output is kept across polls until the listening line appears; on a timeout, the whole
    // log goes into the failure message.
    ASSERT_TRUE(spinUntil([&] { return (serverLog += ocserv.readAll()).contains("listening (TCP) on 0.0.0.0:443"); }, kWait))
        << serverLog.toStdString();

    server.address = "127.0.0.1";
    server.username = "alice";
    server.password = "ocserv-pw";
    server.config.serverCertKey = "pin-sha256:" + pin.toStdString();
    secrets << QStringLiteral("ocserv-pw");
    toggle();
    // The server's log is printed if the client does not connect.
    ASSERT_TRUE(ocCodesAre({OC::connecting, OC::connected})) << (serverLog + ocserv.readAll()).toStdString();
    const int client = records.ocPID;

    toggle();
    EXPECT_TRUE(ocCodesAre({OC::connecting, OC::connected, OC::connecting, OC::disconnected}));
    EXPECT_TRUE(spinUntil([&] { return !alive(client); }, kWait)) << "the client ended";
    // The test started ocserv itself, so it ends it here and waits for it to exit.
    ocserv.terminate();
    EXPECT_TRUE(ocserv.waitForFinished(kWait));
}
