// The engine command layer through real child processes: the engine
// stand-ins under the sudo stand-in, the killall, ps and networksetup
// stand-ins, and the state codes on "v2ray_events".
#include "core/plugin_port/core_ping.h"
#include "core/plugin_port/engine_event_channels.h"
#include "core/plugin_port/openconnect/commands_oc_linux.h"
#include "core/utils/aes256.h"
#include "core/utils/cmd/cmd_decision.h"
#include "core/utils/cmd/commands_unix.h"
#include "core/utils/cmd/process_records.h"
#include "core/utils/cmd/sudo_run.h"
#include "data/datastores/local/singletons.h"
#include "logic/traffic_sender.h"

#include "support/child_processes.h"
#include "support/engine_folder.h"
#include "support/files.h"
#include "support/network_namespace.h"
#include "support/virtual_clock.h"
#include "support/settings_store_fixture.h"
#include "support/spin.h"
#include "support/standin_tools.h"
#include "support/stdout_capture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTcpServer>

#include <algorithm>

#include <signal.h>
#include <sys/stat.h>

using namespace velmorant;
using velmorant::testing::runTask;
using velmorant::testing::spinUntil;
using velmorant::testing::waitForChildProcesses;

namespace {

const QString kPassword = QStringLiteral("adm1n pass");
// A server id placed in every engine configuration. TearDown and the last test search for it
// wherever a secret could leak.
const QString kSecret = QStringLiteral("5f2c9a7e-uuid-of-the-server");
// The plug-in password, put into the mieru configuration and the naive.json file written in SetUp.
const QString kPluginSecret = QStringLiteral("plug-in-password-913");
using velmorant::testing::kWait;

// Gives an empty array when the /proc file cannot be opened, for example once the process has
// gone.
QByteArray procFile(int pid, const char *name)
{
    QFile file(QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(name)));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The cmdline file separates words with NUL and ends with one, so the trailing empty word is
// dropped. A gone process reads as empty, and the single empty word that split gives for it is
// dropped too, leaving an empty list.
QStringList commandLineOf(int pid)
{
    QStringList words;
    for (const QByteArray &word : procFile(pid, "cmdline").split('\0'))
        words << QString::fromUtf8(word);
    if (!words.isEmpty() && words.last().isEmpty())
        words.removeLast();
    return words;
}

// The processes this test program has started and not yet reaped.
QStringList childPids()
{
    // Every thread of this process has its own children file, so all of them are read. The ids
    // inside are separated by spaces.
    QStringList pids;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile children(tasks.filePath(task + QStringLiteral("/children")));
        if (children.open(QIODevice::ReadOnly))
            pids << QString::fromLatin1(children.readAll()).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    }
    return pids;
}

// Cleared records hold -1, so those ids count as not alive without asking isRunning.
bool alive(int pid)
{
    return pid > 0 && velmorant::testing::isRunning(pid);
}

// A tun inbound on the utun7 interface. The Xray test later looks for that interface name in the
// companion's output.
QString tunConfig()
{
    return QStringLiteral(
               R"({"inbounds":[{"type":"tun","interface_name":"utun7"}],"outbounds":[{"type":"vless","uuid":"%1"}]})")
        .arg(kSecret);
}

// A mixed inbound on port 2080, the port the proxy tests expect the system SOCKS proxy to point
// at.
QString mixedConfig()
{
    return QStringLiteral(
               R"({"inbounds":[{"type":"mixed","listen_port":2080}],"outbounds":[{"type":"vless","uuid":"%1"}]})")
        .arg(kSecret);
}

} // namespace

class EngineCommandLayer : public velmorant::testing::SettingsStoreTest {
protected:
    void SetUp() override
    {
        SettingsStoreTest::SetUp();
        open();
        tools.setSudoPassword(kPassword);
        session.setAdminPassword(kPassword);
        velmorant::testing::placeEngines(engineDir(), {"sing-box", "xray", "mieru", "naive"});
        runTask(SharedStore::set(QStringLiteral("integrationPathKey"), engineDir()));
        // The starred entry is a disabled service in networksetup's listing. Later tests check
        // that it is never changed.
        tools.setNetworkServices({QStringLiteral("Wi-Fi"), QStringLiteral("Ethernet"), QStringLiteral("*Bluetooth PAN")});
        // Only Wi-Fi starts with DNS servers, so only its saved servers are checked after most
        // switches.
        tools.setDnsServers(QStringLiteral("Wi-Fi"), {QStringLiteral("1.1.1.1"), QStringLiteral("9.9.9.9")});

        // The records keep the configurations encrypted. sing-box gets the tunnel configuration
        // unless a test replaces it.
        records.encryptedSingBoxConfig = Aes256::encrypt(tunConfig());
        records.encryptedXrayConfig = Aes256::encrypt(
            QStringLiteral(R"({"outbounds":[{"protocol":"vless","settings":{"id":"%1"}}]})").arg(kSecret));
        records.encryptedPluginConfig =
            Aes256::encrypt(QStringLiteral(R"({"profiles":[{"user":{"password":"%1"}}]})").arg(kPluginSecret));
        // naive reads a plain JSON file from the engine folder that contains the plug-in secret. A
        // later test expects the file to be gone once naive has started.
        QFile naive(engineDir() + QStringLiteral("/naive.json"));
        if (naive.open(QIODevice::WriteOnly))
            naive.write(QStringLiteral(R"({"proxy":"https://me:%1@example.org"})").arg(kPluginSecret).toUtf8());

        // The listener id is kept so TearDown can cancel it.
        listener = connectionEventStreamV2Ray().listen([this](int code) { codes.push_back(code); });
        // follower is the context object, so Qt drops these connections when the fixture is
        // destroyed.
        QObject::connect(&records.notifier, &CommandNotifier::engineOutput, &follower,
                         [this](const QString &line) { logged << line; });
        QObject::connect(&records.notifier, &CommandNotifier::trafficStart, &follower, [this] { ++trafficStarts; });
        QObject::connect(&records.notifier, &CommandNotifier::trafficStop, &follower, [this] { ++trafficStops; });
        // Capture starts last and is finished in TearDown, so it covers the whole test body.
        capture = std::make_unique<velmorant::testing::StdoutCapture>();
    }

    void TearDown() override
    {
        // Puts the right password back, so kills run by TearDown are not refused after a test that
        // set a wrong one.
        session.setAdminPassword(kPassword);
        // Ends what a test left running, also an engine recorded only meanwhile.
        EXPECT_TRUE(spinUntil(
            [] {
                for (const QString &name : {QStringLiteral("sing-box"), QStringLiteral("xray"), QStringLiteral("mieru"),
                                            QStringLiteral("naive")})
                    if (CommandsUnix::recordOf(name) != -1)
                        runTask(CommandsUnix::killing(name));
                // The loop ends only when no child of this program remains and the network
                // settings queue is idle. An engine recorded meanwhile is killed on a later turn.
                return childPids().isEmpty() && CommandsUnix::networkSettingsIdle();
            },
            kWait));
        // One more turn, so queued output lines reach the log before it is searched.
        QCoreApplication::processEvents();
        const QByteArray printed = capture->finish();
        // Nothing secret in the debug output or the log, whatever the sequence.
        const QByteArray everything = printed + logged.join(QLatin1Char('\n')).toUtf8();
        // The encrypted texts count as secrets as well: printing them would expose the
        // configurations.
        for (const QString &secret : {kPassword, kSecret, kPluginSecret, records.encryptedSingBoxConfig,
                                      records.encryptedXrayConfig, records.encryptedPluginConfig})
            EXPECT_FALSE(everything.contains(secret.toUtf8())) << "printed or logged: " << secret.toStdString();
        connectionEventStreamV2Ray().cancel(listener);
        forgetSudoChecks();
        SettingsStoreTest::TearDown();
    }

    QString engineDir() const { return engines.path(); }

    // Compares the whole list, so one extra or missing code fails, and the wait bounds how long
    // the codes may take.
    bool codesAre(const std::vector<int> &expected)
    {
        return spinUntil([&] { return codes == expected; }, kWait);
    }

    // The system DNS as the networksetup stand-in keeps it.
    QStringList dns(const QString &service) const { return tools.dnsServers(service); }

    velmorant::testing::StandinTools tools;
    QTemporaryDir engines;
    // Members are initialized in declaration order, so engines exists before engineHook reads its
    // path.
    velmorant::testing::EngineFolderHook engineHook{engines.path()};
    std::vector<int> codes;
    QStringList logged;
    // Raised by the notifier connections in SetUp.
    int trafficStarts = 0;
    int trafficStops = 0;
    QObject follower; // hears the command layer for this test
    int listener = 0;
    std::unique_ptr<velmorant::testing::StdoutCapture> capture;
};

TEST_F(EngineCommandLayer, CommandLinesOfEachEngineWithThePasswordOnlyOnStandardInput)
{
    // The prompt travels in sudo's environment: no command line shows it.
    const QStringList sudoPrefix{QStringLiteral("sudo"), QStringLiteral("-S"), QStringLiteral("-k")};
    // The script prints one output line and no start line.
    tools.scriptEngine(QStringLiteral("xray"), {QStringLiteral("out xray is up")}); // no start line: no companion
    runTask(CommandsUnix::toggleSingBox());
    // Waits for sing-box's codes first, so the later sequence has a known start.
    ASSERT_TRUE(codesAre({3, 61}));
    runTask(CommandsUnix::toggleMieru());
    runTask(CommandsUnix::toggleNaive());
    runTask(CommandsUnix::toggleXray());
    ASSERT_TRUE(spinUntil([&] { return logged.contains(QStringLiteral("xray is up\n")); }, kWait));
    // mieru and naive post nothing. Xray posts only the first code of its pair, because its script
    // prints no start line.
    EXPECT_EQ(codes, (std::vector<int>{3, 61, 3}));

    const auto sudo = tools.callsOf(QStringLiteral("sudo"));
    // Finds the sudo call whose fourth word is the engine's full path, the word right after the
    // three prefix words.
    auto startOf = [&](const QString &engine) {
        for (const auto &call : sudo)
            if (call.size() > 3 && call[3] == engineDir() + QLatin1Char('/') + engine)
                return call;
        return QStringList();
    };
    // The configurations travel in files only this user reads.
    QStringList configFiles;
    for (const QString &engine : {QStringLiteral("sing-box"), QStringLiteral("xray")}) {
        SCOPED_TRACE(engine.toStdString());
        const QStringList start = startOf(engine);
        // Eight words: the prefix, the engine path, run -e -c, and the configuration file path.
        // That path is kept to check it disappears.
        ASSERT_EQ(start.size(), 8);
        EXPECT_EQ(start.mid(0, 7),
                  (sudoPrefix + QStringList{engineDir() + QLatin1Char('/') + engine, "run", "-e", "-c"}));
        configFiles << start[7];
    }
    EXPECT_EQ(tools.configsRead(QStringLiteral("sing-box.configs")), QStringList{records.encryptedSingBoxConfig});
    EXPECT_EQ(tools.configsRead(QStringLiteral("xray.configs")), QStringList{records.encryptedXrayConfig});
    // The plug-in prints nothing the layer waits for: its reading is awaited here.
    EXPECT_TRUE(spinUntil([&] { return !tools.configsRead(QStringLiteral("mieru.configs")).isEmpty(); }, kWait));
    EXPECT_EQ(tools.configsRead(QStringLiteral("mieru.configs")), QStringList{records.encryptedPluginConfig});
    for (const auto &call : tools.calls())
        for (const QString &word : call)
            EXPECT_FALSE(word.contains(kPassword)) << "the password is never an argument";

    // The engines themselves: the sudo process became the engine (same id).
    for (int pid : {records.singPID, records.xrayPID}) {
        ASSERT_TRUE(alive(pid));
        // The working directory is the engine folder, read through the cwd link.
        EXPECT_EQ(QFileInfo(QStringLiteral("/proc/%1/cwd").arg(pid)).symLinkTarget(), engineDir());
        const QByteArray environment = procFile(pid, "environ");
        for (const char *name : {"XRAY_LOCATION_ASSET=", "XRAY_LOCATION_CONFIG="})
            EXPECT_TRUE(environment.contains(QByteArray(name) + engineDir().toUtf8() + '\0')) << name;
    }
    // mieru's command line holds only its path, runEncrypted and a configuration file path.
    const QStringList mieruLine = commandLineOf(records.mieruPID);
    ASSERT_EQ(mieruLine.size(), 3);
    EXPECT_EQ(mieruLine.mid(0, 2), (QStringList{engineDir() + QStringLiteral("/mieru"), "runEncrypted"}));
    configFiles << mieruLine[2];
    // mieru's configuration sits in the same folder as sing-box's, and that folder is readable
    // only by its owner.
    EXPECT_EQ(QFileInfo(configFiles.front()).absolutePath(), QFileInfo(mieruLine[2]).absolutePath());
    struct stat folder {};
    ASSERT_EQ(::stat(QFile::encodeName(QFileInfo(mieruLine[2]).absolutePath()).constData(), &folder), 0);
    EXPECT_EQ(folder.st_mode & 0777, 0700u);
    // naive is given the plain naive.json path from the engine folder.
    EXPECT_EQ(commandLineOf(records.naivePID),
              (QStringList{engineDir() + QStringLiteral("/naive"), engineDir() + QStringLiteral("/naive.json")}));
    configFiles << engineDir() + QStringLiteral("/naive.json");
    // Each engine has printed, so it has read its configuration: the files are gone.
    for (const QString &file : configFiles)
        EXPECT_TRUE(spinUntil([&] { return !QFile::exists(file); }, kWait)) << "left behind: " << file.toStdString();
    EXPECT_FALSE(procFile(records.mieruPID, "environ").contains("XRAY_LOCATION_ASSET="))
        << "plug-ins keep the inherited environment";
    for (int pid : {records.mieruPID, records.naivePID})
        EXPECT_EQ(QFileInfo(QStringLiteral("/proc/%1/cwd").arg(pid)).symLinkTarget(), engineDir());
    // One traffic start for the whole sequence.
    EXPECT_EQ(trafficStarts, 1);
}

TEST_F(EngineCommandLayer, SingBoxTunnelConnectsAndDisconnectsWithTheDnsSwitchedAndRestored)
{
    runTask(CommandsUnix::toggleSingBox());
    ASSERT_TRUE(codesAre({3, 61}));
    // Saved before the stop clears the record, so the kill can be checked afterwards.
    const int pid = records.singPID;
    EXPECT_TRUE(alive(pid));
    // The DNS switch can finish after the codes are posted, so it is waited for rather than
    // checked once.
    ASSERT_TRUE(spinUntil([&] { return dns(QStringLiteral("Wi-Fi")) == QStringList{QStringLiteral("8.8.8.8")}; }, kWait));
    // The saved Wi-Fi servers are joined by newlines in the store.
    EXPECT_EQ(stored(QStringLiteral("Wi-Fi")), QStringLiteral("1.1.1.1\n9.9.9.9"));

    runTask(CommandsUnix::toggleSingBox());
    ASSERT_TRUE(codesAre({3, 61, 3, 41}));
    // The record is already cleared when the toggle returns. The process itself ends a little
    // later.
    EXPECT_EQ(records.singPID, -1);
    EXPECT_TRUE(spinUntil([&] { return !alive(pid); }, kWait)) << "killed by name";
    // A single killall with signal 9, by name.
    EXPECT_EQ(tools.callsOf(QStringLiteral("killall")), (std::vector<QStringList>{{"killall", "-9", "sing-box"}}));
    ASSERT_TRUE(spinUntil([&] { return dns(QStringLiteral("Wi-Fi")) == QStringList{"1.1.1.1", "9.9.9.9"}; }, kWait));
    EXPECT_TRUE(tools.proxy(QStringLiteral("Wi-Fi"), QStringLiteral("socksfirewall")).isEmpty())
        << "tunnel mode leaves the proxy";
}

// The engines are recorded in the records handed to the command layer; a
// second set is refused, not silently put in their place.
TEST_F(EngineCommandLayer, EnginesAreRecordedInTheHandedRecordsOnly)
{
    ProcessRecords other;
    // A second set of records is refused while one is already handed over.
    EXPECT_THROW(CommandsUnix::setRecords(&other), std::logic_error);
    runTask(CommandsUnix::toggleSingBox());
    ASSERT_TRUE(codesAre({3, 61}));
    EXPECT_TRUE(alive(records.singPID));
    // The refused records stay as built: no pid, and a generation still at zero.
    EXPECT_EQ(other.singPID, -1);
    EXPECT_EQ(other.run.generation, 0u);
    runTask(CommandsUnix::toggleSingBox());
    ASSERT_TRUE(codesAre({3, 61, 3, 41}));
    EXPECT_EQ(records.singPID, -1);
}

TEST_F(EngineCommandLayer, SingBoxProxyModePointsTheSocksProxyAtItsMixedInboundThenSwitchesItOff)
{
    // Proxy mode with the mixed configuration, so the system proxy gets the inbound's port.
    SharedStore::setInterfaceAdapter(InterfaceAdapterMode::PROXY);
    records.encryptedSingBoxConfig = Aes256::encrypt(mixedConfig());
    runTask(CommandsUnix::toggleSingBox());
    ASSERT_TRUE(codesAre({3, 61})) << "posted once the system proxy is set";
    // Both enabled services point their SOCKS proxy at port 2080. The disabled one is skipped.
    EXPECT_EQ(tools.proxy(QStringLiteral("Wi-Fi"), QStringLiteral("socksfirewall")),
              QStringLiteral("on 127.0.0.1 2080"));
    EXPECT_EQ(tools.proxy(QStringLiteral("Ethernet"), QStringLiteral("socksfirewall")),
              QStringLiteral("on 127.0.0.1 2080"));

    // Stopping turns the proxy off again. The check waits because the switch can trail the codes.
    runTask(CommandsUnix::toggleSingBox());
    ASSERT_TRUE(codesAre({3, 61, 3, 41}));
    ASSERT_TRUE(spinUntil(
        [&] {
        // A proxy already off is left alone, so one never set has no state at all.
            return tools.proxy(QStringLiteral("Ethernet"), QStringLiteral("socksfirewall")).startsWith(QStringLiteral("off"))
                   && !tools.proxy(QStringLiteral("Ethernet"), QStringLiteral("secureweb")).startsWith(QStringLiteral("on"));
        },
        kWait));
}

TEST_F(EngineCommandLayer, XrayTunnelStartsItsCompanionAfterTheStartLineAndStopsBoth)
{
    runTask(CommandsUnix::toggleXray());
    ASSERT_TRUE(codesAre({3, 61}));
    // The companion is recorded only after Xray's start line.
    ASSERT_TRUE(spinUntil([&] { return records.singPID != -1; }, kWait)) << "the companion sing-box";
    const int xray = records.xrayPID;
    const int companion = records.singPID;
    // The companion's output names the tun interface from the tunnel configuration.
    ASSERT_TRUE(spinUntil([&] { return logged.join(QString()).contains(QStringLiteral("started at utun7")); }, kWait));
    EXPECT_TRUE(alive(xray) && alive(companion));
    EXPECT_EQ(codes, (std::vector<int>{3, 61})) << "the companion's start line posts nothing";

    runTask(CommandsUnix::toggleXray());
    ASSERT_TRUE(codesAre({3, 61, 3, 41}));
    EXPECT_EQ(records.xrayPID, -1);
    EXPECT_EQ(records.singPID, -1);
    EXPECT_TRUE(spinUntil([&] { return !alive(xray) && !alive(companion); }, kWait));
    // One traffic start and one traffic stop across the connect and the disconnect.
    EXPECT_EQ(trafficStarts, 1);
    EXPECT_EQ(trafficStops, 1);
}

TEST_F(EngineCommandLayer, XrayProxyModeSetsTheSocksProxyToItsPort)
{
    SharedStore::setInterfaceAdapter(InterfaceAdapterMode::PROXY);
    runTask(CommandsUnix::toggleXray());
    ASSERT_TRUE(codesAre({3, 61, 61})) << "the start line, then the proxy set";
    // Proxy mode never starts the companion.
    EXPECT_EQ(records.singPID, -1) << "no companion in proxy mode";
    // Xray's SOCKS port 10808 is set on the system proxy.
    EXPECT_EQ(tools.proxy(QStringLiteral("Wi-Fi"), QStringLiteral("socksfirewall")),
              QStringLiteral("on 127.0.0.1 10808"));

    runTask(CommandsUnix::toggleXray());
    ASSERT_TRUE(codesAre({3, 61, 61, 3, 41}));
    ASSERT_TRUE(spinUntil(
        [&] {
            return tools.proxy(QStringLiteral("Wi-Fi"), QStringLiteral("socksfirewall")).startsWith(QStringLiteral("off"));
        },
        kWait));
}

// The end at a second quit signal: without a turn of the loop, every engine
// is ended and, in proxy mode, the proxies are off and each saved DNS is back
// before it returns; nothing is posted.
TEST_F(EngineCommandLayer, EndNowPutsTheNetworkBackAndEndsTheEnginesWithoutTheLoop)
{
    // The fixture's state is shared across both modes, so the codes are cleared at the start of
    // each pass.
    for (const InterfaceAdapterMode mode : {InterfaceAdapterMode::PROXY, InterfaceAdapterMode::TUNNEL}) {
        SCOPED_TRACE(mode == InterfaceAdapterMode::PROXY ? "proxy mode" : "tunnel mode");
        SharedStore::setInterfaceAdapter(mode);
        codes.clear();
        runTask(CommandsUnix::toggleXray());
        // Also waits for the network settings queue to be idle, so endNow does not overlap a DNS
        // switch still in flight.
        ASSERT_TRUE(spinUntil([&] { return records.xrayPID != -1 && CommandsUnix::networkSettingsIdle(); }, kWait));
        if (mode == InterfaceAdapterMode::PROXY)
            ASSERT_TRUE(codesAre({3, 61, 61}));
        else
            ASSERT_TRUE(spinUntil([&] { return records.singPID != -1; }, kWait)) << "the companion";
        // The DNS has moved away from the saved servers, so finding them back below is endNow's
        // doing.
        ASSERT_NE(dns(QStringLiteral("Wi-Fi")), (QStringList{"1.1.1.1", "9.9.9.9"}));
        // The ids are kept before endNow clears the records.
        const std::vector<int> running{records.xrayPID, records.singPID};
        const std::vector<int> posted = codes;

        // Expected to finish within the wait and to report success.
        EXPECT_TRUE(CmdDecision::endNow(std::chrono::milliseconds(kWait)));
        EXPECT_EQ(codes, posted) << "nothing posted, no turn of the loop";
        EXPECT_EQ(dns(QStringLiteral("Wi-Fi")), (QStringList{"1.1.1.1", "9.9.9.9"}));
        EXPECT_FALSE(
            tools.proxy(QStringLiteral("Wi-Fi"), QStringLiteral("socksfirewall")).startsWith(QStringLiteral("on")));
        EXPECT_EQ(records.xrayPID, -1);
        EXPECT_EQ(records.singPID, -1);
        for (const int pid : running)
            EXPECT_TRUE(spinUntil([pid] { return !alive(pid); }, kWait)) << pid;
    }
}

TEST_F(EngineCommandLayer, TheProxyThatNoServiceTakesStopsTheConnection)
{
    SharedStore::setInterfaceAdapter(InterfaceAdapterMode::PROXY);
    tools.setNetworkServices({QStringLiteral("*Bluetooth PAN")}); // nothing takes a setting
    records.encryptedSingBoxConfig = Aes256::encrypt(mixedConfig());
    runTask(CommandsUnix::toggleSingBox());
    // The failed proxy setting ends the connection, which shows in the posted codes.
    ASSERT_TRUE(codesAre({3, 41}));
    EXPECT_TRUE(spinUntil([&] { return records.singPID == -1; }, kWait));
}

TEST_F(EngineCommandLayer, MieruAndNaiveRunBesideSingBoxAndEndWithIt)
{
    // Runs the same sequence for each plug-in. The function pointer picks the plug-in.
    for (auto toggle : {&CmdDecision::toggleMieru, &CmdDecision::toggleNaive}) {
        codes.clear();
        // A reference to the record field of the plug-in under test, chosen by comparing the
        // function pointer.
        int &record = toggle == &CmdDecision::toggleMieru ? records.mieruPID : records.naivePID;
        runTask(toggle());
        runTask(CmdDecision::toggleSingBox(true));
        ASSERT_TRUE(codesAre({3, 61}));
        ASSERT_TRUE(spinUntil([&] { return record != -1; }, kWait));
        // Kept so the process can be checked after the record is cleared.
        const int plugin = record;
        EXPECT_TRUE(alive(plugin));

        runTask(toggle()); // the plug-in's toggle stops it and posts nothing
        runTask(CmdDecision::toggleSingBox(true));
        ASSERT_TRUE(codesAre({3, 61, 3, 41}));
        // Stopping sing-box ends the plug-in as well: its record clears and its process goes.
        EXPECT_TRUE(spinUntil([&] { return record == -1 && records.singPID == -1 && !alive(plugin); }, kWait));
    }
}

TEST_F(EngineCommandLayer, AWrongAdministratorPasswordEndsInStartFailedWithEveryRecordCleared)
{
    int askedAgain = 0;
    QObject asking;
    // Counts every passwordRefused signal for the whole test.
    QObject::connect(&records.notifier, &CommandNotifier::passwordRefused, &asking, [&askedAgain] { ++askedAgain; });
    session.setAdminPassword(QStringLiteral("not the password"));
    runTask(CommandsUnix::toggleMieru());
    // Saved before the refused start clears the records.
    const int mieru = records.mieruPID;
    runTask(CommandsUnix::toggleSingBox(true));
    ASSERT_TRUE(codesAre({3, 32}));
    EXPECT_TRUE(spinUntil([&] { return records.singPID == -1 && records.mieruPID == -1 && !alive(mieru); }, kWait));

    EXPECT_TRUE(session.adminPassword().isEmpty()) << "the refused password is cleared";

    codes.clear();
    runTask(CommandsUnix::toggleXray());
    ASSERT_TRUE(codesAre({3, 32}));
    EXPECT_TRUE(spinUntil([&] { return records.xrayPID == -1; }, kWait));
    // The clean-up with no password set must not call sudo either.
    runTask(CmdDecision::killXrayAndSingBoxDesktop());
    // The limit also covers the Xray start and the clean-up that follow.
    EXPECT_EQ(tools.callsOf(QStringLiteral("sudo")).size(), 1u)
        << "one refused check, then no sudo call until another password is given";
    EXPECT_EQ(askedAgain, 3);
}

TEST_F(EngineCommandLayer, XrayThatFailsToLoadItsConfigStopsAndTakesTheCompanionStepOff)
{
    // Xray prints a config failure line and then exits with status 23.
    tools.scriptEngine(
        QStringLiteral("xray"),
        {QStringLiteral("out Failed to start: main: failed to load config: broken"), QStringLiteral("exit 23")});
    runTask(CommandsUnix::toggleXray());
    ASSERT_TRUE(codesAre({3, 41}));
    ASSERT_TRUE(
        spinUntil([&] { return !tools.callsOf(QStringLiteral("killall")).empty() && records.xrayPID == -1; }, kWait));
    // The failure also kills sing-box by name, taking off the companion step.
    EXPECT_EQ(tools.callsOf(QStringLiteral("killall"))[0], (QStringList{"killall", "-9", "sing-box"}));
    EXPECT_TRUE(waitForChildProcesses(kWait));
    EXPECT_EQ(codes, (std::vector<int>{3, 41})) << "its end after the failure line posts nothing more";

    // The next toggle starts again.
    tools.scriptEngine(QStringLiteral("xray"), {QStringLiteral("start")});
    runTask(CommandsUnix::toggleXray());
    // A start code pair follows the earlier failure pair.
    EXPECT_TRUE(codesAre({3, 41, 3, 61}));
    EXPECT_TRUE(spinUntil([&] { return records.singPID != -1; }, kWait)) << "with its companion";
}

// The traffic reporter on a virtual clock, following the command layer's
// traffic start and stop as the program's binding does; each statistics query
// it starts is kept by the xray stand-in.
class FollowedPolls : public EngineCommandLayer {
protected:
    // On top of the base fixture, starts and stops the traffic sender from the notifier's traffic
    // signals.
    void SetUp() override
    {
        EngineCommandLayer::SetUp();
        velmorant::testing::writeFile(QDir(tools.stateDir()).filePath(QStringLiteral("xray.stats")), R"({"stat": []})");
        QObject::connect(&records.notifier, &CommandNotifier::trafficStart, &following, [this] { sender.start(); });
        QObject::connect(&records.notifier, &CommandNotifier::trafficStop, &following, [this] { sender.stop(); });
    }
    qsizetype queries() const { return tools.configsRead(QStringLiteral("xray.queries")).size(); }
    // Once the failed start has settled: whether its poll is over, three
    // intervals on adding no statistics query.
    ::testing::AssertionResult noPollAfterTheFailure()
    {
        // The poll and the network settings must settle first. Otherwise a query from the failed
        // start itself could be counted as a later one.
        if (!spinUntil([&] { return sender.pollsInFlight() == 0 && CommandsUnix::networkSettingsIdle(); }, kWait))
            return ::testing::AssertionFailure() << "the failed start did not settle";
        const qsizetype afterFailure = queries();
        // Three poll intervals on the virtual clock. A poll still scheduled would fire and add
        // queries.
        clock.advance(std::chrono::milliseconds(3 * TrafficSender::kPollIntervalMs));
        if (!spinUntil([&] { return sender.pollsInFlight() == 0; }, kWait))
            return ::testing::AssertionFailure() << "a poll never ended";
        // Both counts must hold: no new query and no timer still armed on the virtual clock.
        if (queries() != afterFailure || clock.activeTimers() != 0)
            return ::testing::AssertionFailure()
                   << queries() - afterFailure << " statistics queries after the connection failed";
        return ::testing::AssertionSuccess();
    }

    // Declared before sender, so the clock exists when the sender is built with it.
    velmorant::testing::VirtualClock clock;
    // The sender is built from the base fixture's session and records.
    TrafficSender sender{AppRepository(std::make_shared<AppService>(), session), records, clock};
    QObject following;
};

// However an Xray start fails, the traffic poll it began ends with it.
TEST_F(FollowedPolls, EveryFailedXrayStartEndsTheTrafficPoll)
{
    struct Case {
        const char *name;
        QStringList script;
        std::vector<int> codes;
        // When true, the case uses a wrong password instead of the fixture's.
        bool refusedPassword = false;
    };
    // Five ways to fail, each paired with the exact codes it must post.
    const std::vector<Case> cases{
        {"a failure line, the engine still running",
         {QStringLiteral("out Failed to start: main: failed to load config: broken")},
         {3, 41}},
        {"a failure line, then its end",
         {QStringLiteral("out Failed to start: main: failed to load config: V2Ray refused it"),
          QStringLiteral("exit 23")},
         {3, 41}},
        {"its end before the start line", {QStringLiteral("exit 1")}, {3, 32}},
        {"its end after the start line",
         {QStringLiteral("start"), QStringLiteral("sleep 100"), QStringLiteral("exit 1")},
         {3, 61, 41}},
        {"the administrator password refused", {QStringLiteral("start")}, {3, 32}, true},
    };
    for (const Case &failing : cases) {
        SCOPED_TRACE(failing.name);
        codes.clear();
        tools.scriptEngine(QStringLiteral("xray"), failing.script);
        session.setAdminPassword(failing.refusedPassword ? QStringLiteral("not the password") : kPassword);
        // Each case starts with the sudo check results cleared, as TearDown leaves them.
        forgetSudoChecks();
        // The query count before this case, so only this case's queries are compared.
        const qsizetype before = queries();

        runTask(CommandsUnix::toggleXray());
        ASSERT_TRUE(codesAre(failing.codes));
        EXPECT_TRUE(noPollAfterTheFailure());
        // Only a start that got as far as the engine polled at all.
        EXPECT_EQ(queries() > before, !failing.refusedPassword);
        // An engine that printed its failure and stayed goes before the next case.
        if (records.xrayPID != -1)
            runTask(CommandsUnix::killing(QStringLiteral("xray")));
        // Every child must be gone before the next case starts.
        ASSERT_TRUE(waitForChildProcesses(kWait));
    }
}

// Xray cannot open its SOCKS port: V2Ray behind the stand-in gives up, as the
// real engine does, and the poll ends.
TEST_F(FollowedPolls, XrayWhosePortIsTakenEndsTheTrafficPoll)
{
    // The scripted engine hands over to the v2ray binary at this path.
    if (!QFileInfo(QStringLiteral("/usr/bin/v2ray")).isExecutable())
        GTEST_SKIP() << "Debian's v2ray is not installed (scripts/install-deps.sh)";
    const velmorant::testing::PrivateNetwork network; // the port is fixed
    if (!network.isReady())
        GTEST_SKIP() << network.error().toStdString();
    QTcpServer taken;
    // Occupies port 10808 on the loopback interface before Xray tries to bind it.
    ASSERT_TRUE(taken.listen(QHostAddress::LocalHost, 10808));
    records.encryptedXrayConfig = Aes256::encrypt(QStringLiteral(
        R"({"inbounds":[{"listen":"127.0.0.1","port":10808,"protocol":"socks"}],"outbounds":[{"protocol":"freedom"}]})"));
    // The script hands the configuration to the real v2ray, which is expected to fail on the taken
    // port.
    tools.scriptEngine(QStringLiteral("xray"), {QStringLiteral("v2ray")});

    runTask(CommandsUnix::toggleXray());
    ASSERT_TRUE(codesAre({3, 41}))
        << "V2Ray's output:\n"
        << velmorant::testing::fileContent(QDir(tools.stateDir()).filePath(QStringLiteral("xray.v2ray.log"))).toStdString();
    EXPECT_TRUE(noPollAfterTheFailure());
    // The start polled before it failed, so the query count is above zero.
    EXPECT_GT(queries(), 0) << "the start polled at once";
    EXPECT_TRUE(waitForChildProcesses(kWait));
}

TEST_F(EngineCommandLayer, SingBoxFatalErrorEndsBothPlugins)
{
    // sing-box sleeps and then prints a FATAL line on stderr without ever printing a start line.
    tools.scriptEngine(QStringLiteral("sing-box"),
                       {QStringLiteral("sleep 100"), QStringLiteral("err FATAL fatal error: x")});
    runTask(CommandsUnix::toggleNaive());
    runTask(CommandsUnix::toggleSingBox(true));
    // The start fails with its code pair and nothing more.
    ASSERT_TRUE(codesAre({3, 41}));
    // The naive record is cleared together with sing-box's.
    EXPECT_TRUE(spinUntil([&] { return records.singPID == -1 && records.naivePID == -1; }, kWait));
    EXPECT_TRUE(waitForChildProcesses(kWait));
    EXPECT_EQ(codes, (std::vector<int>{3, 41}));
}

TEST_F(EngineCommandLayer, AnEngineThatEndsAfterItsStartPostsStopped)
{
    // The engine prints its start line, sleeps and then exits with status 1.
    tools.scriptEngine(QStringLiteral("sing-box"),
                       {QStringLiteral("start"), QStringLiteral("sleep 200"), QStringLiteral("exit 1")});
    runTask(CommandsUnix::toggleSingBox());
    // The exit after the start adds one more code after the start pair.
    ASSERT_TRUE(codesAre({3, 61, 41}));
    EXPECT_EQ(records.singPID, -1);
}

TEST_F(EngineCommandLayer, AConnectRightAfterADisconnectSurvives)
{
    runTask(CommandsUnix::toggleSingBox());
    ASSERT_TRUE(codesAre({3, 61}));
    // A stop followed at once by a start, without waiting for the kill.
    runTask(CommandsUnix::toggleSingBox());
    runTask(CommandsUnix::toggleSingBox());
    ASSERT_TRUE(codesAre({3, 61, 3, 41, 3, 61}));
    const int pid = records.singPID;
    // Wait until every helper command (killall, the DNS queue) has ended.
    ASSERT_TRUE(spinUntil([&] { return childPids() == QStringList{QString::number(pid)}; }, kWait));
    EXPECT_TRUE(alive(pid));
    // Only the stop ran killall. The new engine was not caught by it.
    EXPECT_EQ(tools.callsOf(QStringLiteral("killall")).size(), 1u);
}

namespace {

// A tool in front of its stand-in that can hold the first call of a kind
// (numbered by `rules`, shell lines that call `hold N`) until the test says go.
class HeldTool {
public:
    HeldTool(const QString &tool, const QString &rules)
    {
        const QString script = m_dir.filePath(tool);
        velmorant::testing::writeFileContent(
            script,
            QStringLiteral("#!/bin/bash\n"
                           "hold() { [[ -e \"%1/$1.armed\" ]] && mkdir \"%1/$1.held\" 2>/dev/null || return 0\n"
                           "  while [[ ! -e \"%1/$1.go\" ]]; do sleep 0.05; done; }\n")
                    .arg(m_dir.path())
                    .toUtf8()
                + QString(rules).replace(QStringLiteral("%STANDINS%"), velmorant::testing::StandinTools::binDir()).toUtf8()
                + QStringLiteral("exec \"%1/%2\" \"$@\"\n").arg(velmorant::testing::StandinTools::binDir(), tool).toUtf8());
        QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("VELMORANT_TOOL_DIR", m_dir.path().toLocal8Bit() + ':' + qgetenv("VELMORANT_TOOL_DIR"));
    }
    // Arming writes N.armed. Without it, hold N returns at once.
    void arm(int call) { velmorant::testing::writeFileContent(path(call, "armed"), {}); }
    // N.held exists once the first call of that number is waiting.
    bool holding(int call) const { return QFileInfo::exists(path(call, "held")); }
    // Writing N.go lets the waiting call go on.
    void release(int call) { velmorant::testing::writeFileContent(path(call, "go"), {}); }

private:
    QString path(int call, const char *what) const
    {
        return m_dir.filePath(QStringLiteral("%1.%2").arg(call).arg(QLatin1String(what)));
    }
    // The temporary folder and its files are removed when the HeldTool is destroyed.
    QTemporaryDir m_dir;
};

// sudo holding a killall after it has done its work (slow to come back), or
// an engine start before sudo has turned into the engine.
class HeldSudo : public HeldTool {
public:
    // The enum values 0 and 1 are the numbers passed to hold in the rules below.
    enum Call { killall, engineStart };
    HeldSudo()
        : HeldTool(QStringLiteral("sudo"),
                   QStringLiteral("if [[ \" $* \" == *\"/killall \"* ]]; then \"%STANDINS%/sudo\" \"$@\"; status=$?; "
                                  "hold 0; exit $status; fi\n"
                                  "[[ \" $* \" == *\" run \"* ]] && hold 1\n"))
    {
    }
};

} // namespace

TEST_F(EngineCommandLayer, AStopOfThePluginEndsItsOwnChildAndLeavesTheReconnectsOneAlone)
{
    // A killall by name, still on its way when a reconnect started the next
    // plug-in, ended that one too; the plug-in is this program's own child.
    runTask(CommandsUnix::toggleMieru());
    const int first = records.mieruPID;
    ASSERT_NE(first, -1);
    // The stop task is kept and awaited only after the reconnect.
    QCoro::Task<void> stop = CommandsUnix::killing(QStringLiteral("mieru"));
    // Its end noticed: a toggle with the record still set would be a stop.
    ASSERT_TRUE(spinUntil([&] { return records.mieruPID == -1 && !alive(first); }, kWait));
    runTask(CommandsUnix::toggleMieru());
    const int second = records.mieruPID;
    ASSERT_NE(second, -1);
    // Finishing the old stop must leave the new record alone.
    runTask(std::move(stop));
    EXPECT_EQ(records.mieruPID, second) << "the stop's end forgot the new connection's plug-in";
    EXPECT_TRUE(alive(second));
    // No killall ran: the plug-in was ended as this program's own child.
    EXPECT_TRUE(tools.callsOf(QStringLiteral("killall")).empty());
    runTask(CommandsUnix::killing(QStringLiteral("mieru")));
    EXPECT_FALSE(alive(second));
    EXPECT_EQ(records.mieruPID, -1);
}

TEST_F(EngineCommandLayer, AStopRightAfterAStartEndsTheEngineSudoWasStillStarting)
{
    HeldSudo sudo;
    // Holds both the engine start and the killall that follows.
    sudo.arm(HeldSudo::engineStart);
    sudo.arm(HeldSudo::killall);
    runTask(CommandsUnix::toggleXray());
    // The record is set while sudo is still held before it becomes the engine.
    const int pid = records.xrayPID;
    ASSERT_NE(pid, -1);
    ASSERT_TRUE(spinUntil([&] { return sudo.holding(HeldSudo::engineStart); }, kWait));
    // The stop begins while the engine start is still held.
    QCoro::Task<void> stop = CommandsUnix::killing(QStringLiteral("xray"));
    // killall has looked for "xray" and found none; only then does sudo become the engine.
    ASSERT_TRUE(spinUntil([&] { return sudo.holding(HeldSudo::killall); }, kWait));
    // Lets sudo become the engine only after killall has already looked.
    sudo.release(HeldSudo::engineStart);
    // sudo has become the engine (which may also have ended already, having
    // found its configuration gone with the stop: not what this is about).
    ASSERT_TRUE(
        spinUntil([&] { return !alive(pid) || commandLineOf(pid).value(0).endsWith(QStringLiteral("/xray")); }, kWait));
    // The held killall returns only now, after the engine has appeared.
    sudo.release(HeldSudo::killall);
    runTask(std::move(stop));
    EXPECT_TRUE(spinUntil([&] { return !alive(pid); }, kWait)) << "the engine runs on with no record";
    EXPECT_EQ(records.xrayPID, -1);
}

TEST_F(EngineCommandLayer, StartUpCleanUpRestoresTheDnsFirstThenEndsEveryEngineEvenWithoutRecords)
{
    // What a previous run left: engines running without records here, and
    // the DNS still pointing at the resolver.
    std::vector<std::unique_ptr<QProcess>> leftovers;
    // Starts xray and mieru directly as QProcess children, outside the command layer, so no record
    // holds them.
    for (const auto &[engine, arguments] : std::vector<std::pair<QString, QStringList>>{
             {QStringLiteral("xray"), {"run", "-e", "-c", records.encryptedXrayConfig}},
             {QStringLiteral("mieru"), {"runEncrypted", records.encryptedPluginConfig}}}) {
        auto process = std::make_unique<QProcess>();
        process->start(engineDir() + QLatin1Char('/') + engine, arguments);
        ASSERT_TRUE(process->waitForStarted(kWait));
        // Some output shows the engine has started.
        ASSERT_TRUE(spinUntil([&] { return process->bytesAvailable() > 0; }, kWait)) << "started";
        leftovers.push_back(std::move(process));
    }
    // Puts a saved DNS in the store and changes the live DNS to something else, as a previous run
    // would leave them.
    runTask(SharedStore::setDnsRecord(QStringLiteral("Wi-Fi"), QStringLiteral("1.1.1.1\n9.9.9.9")));
    tools.setDnsServers(QStringLiteral("Wi-Fi"), {QStringLiteral("8.8.8.8")});
    velmorant::testing::VirtualClock clock;
    // The OpenConnect DNS restore delay runs on this virtual clock.
    records.timings.clock = &clock;
    std::vector<int> ocCodes;
    const int ocListener = connectionEventStreamOpenConnect().listen([&](int code) { ocCodes.push_back(code); });
    // A pid for OpenConnect that no process matches, so the clean-up has a client to stop by name.
    records.ocPID = 4242;

    runTask(CmdDecision::killXrayAndSingBoxDesktop());
    EXPECT_TRUE(CommandsUnix::networkSettingsIdle());
    const std::size_t netstatAtReturn = tools.callsOf(QStringLiteral("netstat")).size();
    // One netstat call at return shows the route step finished before the task did.
    EXPECT_EQ(netstatAtReturn, 1u) << "the OpenConnect stop and the route rewrite were awaited";

    for (auto &process : leftovers)
        EXPECT_TRUE(process->state() == QProcess::NotRunning || process->waitForFinished(kWait));
    EXPECT_EQ(dns(QStringLiteral("Wi-Fi")), (QStringList{"1.1.1.1", "9.9.9.9"}));
    const auto calls = tools.calls();
    qsizetype firstRestore = -1;
    qsizetype firstKillall = -1;
    // Finds the first DNS restore and the first killall in the order of all recorded calls.
    for (qsizetype i = 0; i < static_cast<qsizetype>(calls.size()); ++i) {
        if (firstRestore < 0 && calls[i].value(0) == QStringLiteral("networksetup")
            && calls[i].value(1) == QStringLiteral("-setdnsservers"))
            firstRestore = i;
        if (firstKillall < 0 && calls[i].value(0) == QStringLiteral("killall"))
            firstKillall = i;
    }
    ASSERT_GE(firstRestore, 0);
    EXPECT_LT(firstRestore, firstKillall) << "the DNS comes back first";
    // Done when it returns: every engine ended by name (side by side), the
    // OpenConnect client too, and the default routes read for their rewrite.
    std::vector<QStringList> killed = tools.callsOf(QStringLiteral("killall"));
    // The kills run side by side, so their order varies and the calls are sorted before the
    // compare.
    std::sort(killed.begin(), killed.end());
    const std::vector<QStringList> expected{{"killall", "-9", "mieru"},
                                            {"killall", "-9", "naive"},
                                            {"killall", "-9", "sing-box"},
                                            {"killall", "-9", "xray"},
                                            {"killall", "-TERM", "openconnect"}};
    EXPECT_EQ(killed, expected);
    ASSERT_TRUE(spinUntil([&] { return ocCodes == std::vector<int>{6}; }, kWait));
    EXPECT_EQ(records.ocPID, -1);
    // The client's routing script puts its own resolver back as it ends: the
    // saved DNS follows a little later.
    tools.setDnsServers(QStringLiteral("Wi-Fi"), {QStringLiteral("8.8.8.8")});
    // Advancing the virtual clock by the delay fires the later restore.
    clock.advance(records.timings.ocDnsRestoreDelayMs);
    ASSERT_TRUE(spinUntil([&] { return dns(QStringLiteral("Wi-Fi")) == QStringList{"1.1.1.1", "9.9.9.9"}; }, kWait));
    connectionEventStreamOpenConnect().cancel(ocListener);
    // The clean-up posts nothing on v2ray_events, checked through the codes from the fixture's
    // listener.
    EXPECT_TRUE(codes.empty()) << "the clean-up posts nothing on v2ray_events";
}

TEST_F(EngineCommandLayer, DnsIsSavedPerServiceAndEverySavedServerComesBack)
{
    const QString usb = QStringLiteral("USB 10/100/1000 LAN");
    const QString dhcp = QStringLiteral("Thunderbolt Bridge");
    tools.setNetworkServices(
        {QStringLiteral("Wi-Fi"), QStringLiteral("Ethernet"), usb, dhcp, QStringLiteral("*Bluetooth PAN")});
    // Three servers, one of them IPv6. All three must be saved and restored in order.
    tools.setDnsServers(QStringLiteral("Ethernet"), {"1.1.1.1", "2606:4700:4700::1111", "9.9.9.9"});
    tools.setDnsServers(usb, {QStringLiteral("9.9.9.9")});
    runTask(SharedStore::setDnsRecord(dhcp, QStringLiteral("4.4.4.4"))); // an old static DNS, now DHCP

    runTask(CommandsUnix::switchDns(true));
    EXPECT_EQ(stored(QStringLiteral("Wi-Fi")), QStringLiteral("1.1.1.1\n9.9.9.9"));
    EXPECT_EQ(stored(QStringLiteral("Ethernet")), QStringLiteral("1.1.1.1\n2606:4700:4700::1111\n9.9.9.9"));
    EXPECT_EQ(stored(usb), QStringLiteral("9.9.9.9"));
    // A service with no servers is saved as the word "empty", replacing the old record.
    EXPECT_EQ(stored(dhcp), QStringLiteral("empty"));
    for (const QString &service : {QStringLiteral("Wi-Fi"), QStringLiteral("Ethernet"), usb, dhcp})
        EXPECT_EQ(dns(service), QStringList{QStringLiteral("8.8.8.8")}) << service.toStdString();
    // The disabled service's servers cannot be read, so no set call names it.
    for (const auto &call : tools.callsOf(QStringLiteral("networksetup")))
        EXPECT_FALSE(call.value(1) == QStringLiteral("-setdnsservers")
                     && call.value(2).contains(QStringLiteral("Bluetooth")))
            << "a service whose servers cannot be read is not changed";

    const QString later = QStringLiteral("iPhone USB"); // never saved
    tools.setNetworkServices({QStringLiteral("Wi-Fi"), QStringLiteral("Ethernet"), usb, dhcp, later});
    tools.setDnsServers(later, {QStringLiteral("10.1.1.1")});
    // Restores only the services that were saved.
    runTask(CommandsUnix::switchDns(false));
    EXPECT_EQ(dns(QStringLiteral("Wi-Fi")), (QStringList{"1.1.1.1", "9.9.9.9"}));
    EXPECT_EQ(dns(QStringLiteral("Ethernet")), (QStringList{"1.1.1.1", "2606:4700:4700::1111", "9.9.9.9"}));
    EXPECT_EQ(dns(usb), QStringList{QStringLiteral("9.9.9.9")});
    // The service saved as "empty" ends with no servers, back on DHCP.
    EXPECT_TRUE(dns(dhcp).isEmpty()) << "DHCP comes back";
    EXPECT_EQ(dns(later), QStringList{QStringLiteral("10.1.1.1")}) << "a service never saved keeps what the user set";
    for (const auto &call : tools.callsOf(QStringLiteral("networksetup")))
        EXPECT_FALSE(call.value(1) == QStringLiteral("-setdnsservers") && call.value(2) == later);
}

TEST_F(EngineCommandLayer, ARestoreRightAfterASwitchRunsAfterItAndLeavesTheOriginalDns)
{
    // Neither call is awaited. Both are queued on the network settings queue.
    CommandsUnix::toggleDns(true);
    CommandsUnix::toggleDns(false);
    runTask(CommandsUnix::switchDns(false)); // queued behind both
    EXPECT_EQ(dns(QStringLiteral("Wi-Fi")), (QStringList{"1.1.1.1", "9.9.9.9"}));
    QStringList order;
    for (const auto &call : tools.callsOf(QStringLiteral("networksetup")))
        if (call.value(1) == QStringLiteral("-setdnsservers") && call.value(2) == QStringLiteral("Wi-Fi"))
            order << call.mid(3).join(QLatin1Char(' '));
    EXPECT_EQ(order, (QStringList{"8.8.8.8", "1.1.1.1 9.9.9.9"})) << "the second restore finds the DNS as saved";
}

TEST_F(EngineCommandLayer, TheListingsHeaderAndDisabledServicesAreNeverChanged)
{
    // Proxy mode, so the proxy calls below really change settings.
    SharedStore::setInterfaceAdapter(InterfaceAdapterMode::PROXY);
    runTask(CommandsUnix::switchDns(true));
    runTask(CommandsUnix::setProxy(CommandsUnix::kSingBoxProxyPort, QStringLiteral("sing-box")));
    runTask(CommandsUnix::clearProxy());
    runTask(CommandsUnix::switchDns(false));
    int changes = 0;
    for (const QStringList &call : tools.calls()) {
        // Any networksetup call other than the listing counts as a change.
        const bool change =
            call.value(0) == QLatin1String("networksetup") && call.value(1) != QLatin1String("-listallnetworkservices");
        changes += change;
        if (change) {
            EXPECT_TRUE(call.value(2) == QLatin1String("Wi-Fi") || call.value(2) == QLatin1String("Ethernet"))
                << call.join(QLatin1Char(' ')).toStdString();
        }
    }
    // At least one change happened, so the loop above did check something.
    EXPECT_GT(changes, 0);
    EXPECT_EQ(dns(QStringLiteral("Wi-Fi")), (QStringList{"1.1.1.1", "9.9.9.9"}));
}

TEST_F(EngineCommandLayer, AProxyStillBeingSetForAStoppedConnectionPostsNothingForTheNextOne)
{
    SharedStore::setInterfaceAdapter(InterfaceAdapterMode::PROXY);
    records.encryptedSingBoxConfig = Aes256::encrypt(mixedConfig());
    // networksetup holding its first listing of the services.
    HeldTool listing(QStringLiteral("networksetup"),
                     QStringLiteral("[[ \"$1\" == -listallnetworkservices ]] && hold 0\n"));
    // Only the first listing is held. Later listings pass through.
    listing.arm(0);
    // The first connection's DNS switch, and its proxy behind it, wait their turn...
    runTask(CommandsUnix::toggleSingBox());
    ASSERT_TRUE(spinUntil([&] { return listing.holding(0); }, kWait));
    // ...while it is stopped and the next one starts.
    runTask(CommandsUnix::toggleSingBox());
    runTask(CommandsUnix::toggleSingBox());
    // The second connection's pid, compared after the release.
    const int second = records.singPID;
    ASSERT_NE(second, -1);
    listing.release(0);
    // The held first connection posts only its stop pair, and the second posts its own start pair.
    ASSERT_TRUE(codesAre({3, 3, 41, 3, 61}));
    ASSERT_TRUE(spinUntil([] { return CommandsUnix::networkSettingsIdle(); }, kWait));
    // One more turn, so any late code from the first connection would have been posted.
    QCoreApplication::processEvents();
    EXPECT_EQ(codes, (std::vector<int>{3, 3, 41, 3, 61}))
        << "one connected code, from the running connection's own proxy";
    EXPECT_EQ(records.singPID, second);
    EXPECT_TRUE(alive(second));
    EXPECT_EQ(tools.proxy(QStringLiteral("Wi-Fi"), QStringLiteral("socksfirewall")),
              QStringLiteral("on 127.0.0.1 2080"));
    EXPECT_EQ(dns(QStringLiteral("Wi-Fi")), QStringList{QStringLiteral("8.8.8.8")});
    EXPECT_EQ(stored(QStringLiteral("Wi-Fi")), QStringLiteral("1.1.1.1\n9.9.9.9"));
}

namespace {

// The command lines of this program's descendants at this moment (what "ps
// -eo args" shows of them), the program's own children and theirs.
QStringList descendantCommandLines()
{
    QStringList lines;
    // Breadth-first from this process. "self" is its /proc name.
    QStringList pending{QStringLiteral("self")};
    while (!pending.isEmpty()) {
        const QString pid = pending.takeFirst();
        const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
        for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            QFile children(tasks.filePath(task + QStringLiteral("/children")));
            if (!children.open(QIODevice::ReadOnly))
                continue;
            for (const QString &child :
                 QString::fromLatin1(children.readAll()).split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
                // Queued so that the child's own children are read too.
                pending << child;
                lines << commandLineOf(child.toInt()).join(QLatin1Char(' '));
            }
        }
    }
    return lines;
}

} // namespace

TEST_F(EngineCommandLayer, ThePasswordGoesToSudoOnlyWhetherItAsksOrNot)
{
    // The file where the scripted sing-box writes what it read on its input.
    const QString input = tools.stateDir() + QStringLiteral("/sing-box.input");
    for (const bool asks : {true, false}) {
        SCOPED_TRACE(asks ? "sudo asks for the password" : "sudo asks for none");
        // One pass with a sudo that asks for the password and one with a sudo that asks for
        // nothing.
        tools.setSudoAsksNothing(!asks);
        // The engine reads its input before printing its start line.
        tools.scriptEngine(QStringLiteral("sing-box"), {QStringLiteral("input"), QStringLiteral("start")});
        QFile::remove(input);
        codes.clear();
        runTask(CommandsUnix::toggleSingBox());
        ASSERT_TRUE(codesAre({3, 61})) << "the engine started as before";
        QFile read(input);
        ASSERT_TRUE(read.open(QIODevice::ReadOnly)) << "the engine looked at its input";
        EXPECT_FALSE(read.readAll().contains(kPassword.toUtf8())) << "the engine received the administrator password";
        runTask(CommandsUnix::toggleSingBox());
        ASSERT_TRUE(codesAre({3, 61, 3, 41}));
    }
    // The check before each start tells the three answers apart.
    const int limit = records.timings.sudoCheckMs;
    // The last pass left sudo asking for nothing.
    EXPECT_EQ(runTask(checkSudoPassword(kPassword, limit)), SudoCheck::notAsked);
    tools.setSudoAsksNothing(false);
    EXPECT_EQ(runTask(checkSudoPassword(kPassword, limit)), SudoCheck::accepted);
    EXPECT_EQ(runTask(checkSudoPassword(QStringLiteral("not it"), limit)), SudoCheck::refused);
    std::size_t checks = 0;
    // A check is a four-word sudo call ending in -v.
    for (const QStringList &call : tools.callsOf(QStringLiteral("sudo")))
        checks += call.size() == 4 && call.last() == QLatin1String("-v");
    // Two starts in the loop plus the three direct checks.
    EXPECT_EQ(checks, 2u + 3u) << "one check before each start";
}

TEST_F(EngineCommandLayer, NoCommandLineShowsAConfigurationOrThePassword)
{
    QStringList seen;
    // Looks at the command lines on every turn of the loop until `done`.
    auto sampleUntil = [&](const std::function<bool()> &done) {
        return spinUntil(
            [&] {
                seen << descendantCommandLines();
                return done();
            },
            kWait);
    };

    // A connection of each family, its start and its stop.
    runTask(CommandsUnix::toggleMieru());
    runTask(CommandsUnix::toggleSingBox(true));
    // Each sampling step records what the descendants' command lines show right now.
    ASSERT_TRUE(sampleUntil([&] { return codes == std::vector<int>{3, 61}; }));
    runTask(CommandsUnix::toggleMieru());
    runTask(CommandsUnix::toggleSingBox(true));
    // All four codes are posted and both records are cleared.
    ASSERT_TRUE(sampleUntil([&] { return codes.size() == 4 && records.singPID == -1 && records.mieruPID == -1; }));
    runTask(CommandsUnix::toggleNaive());
    // naive is up and its configuration file has been removed.
    ASSERT_TRUE(sampleUntil(
        [&] { return records.naivePID != -1 && !QFile::exists(engineDir() + QStringLiteral("/naive.json")); }));
    runTask(CommandsUnix::toggleNaive());
    codes.clear();
    runTask(CommandsUnix::toggleXray());
    ASSERT_TRUE(sampleUntil([&] {
        return codes == std::vector<int>{3, 61} && records.singPID != -1;
    })) << "Xray and its companion";
    ASSERT_TRUE(sampleUntil([&] { return logged.join(QString()).contains(QStringLiteral("started at utun7")); }));
    runTask(CommandsUnix::toggleXray());
    // Four codes and no child left, so Xray and its companion have both ended.
    ASSERT_TRUE(sampleUntil([&] { return codes.size() == 4 && childPids().isEmpty(); }));

    // A delay test of each family: its engine prints its delay (and is ended
    // for it) only once the sampling has seen it, then stays until ended.
    for (const char *engine : {"xray", "sing-box"}) {
        QFile script(tools.stateDir() + QLatin1Char('/') + QLatin1String(engine) + QStringLiteral(".delay"));
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        // Each engine's delay script waits for a .seen mark, which is written below only after the
        // sampling has caught its command line.
        script.write(QByteArray("* after ") + engine + ".seen hold RealDelay: 12\n");
    }
    // The probe link given to the delay tests.
    pingTestLink() = QStringLiteral("http://probe.test/generate_204");
    // For each engine: the substring its delay test shows on a command line, and a server
    // description carrying the secret.
    const struct {
        const char *engine;
        const char *commandLine;
        const char *server;
    } delayTests[] = {
        {"xray", "/xray -p",
         R"({"id":"x-1","name":"X","protocol_type":"v2ray_protocol","authorization_string":"trojan://%1@192.0.2.1:443?sni=t.test&security=tls#x"})"},
        {"sing-box", "/sing-box -e",
         R"({"id":"s-1","name":"S","protocol_type":"singbox_protocol","authorization_string":[{"type":"vless","tag":"proxy","server":"192.0.2.8","server_port":443,"uuid":"%1"}]})"},
    };
    // The delay tests take this virtual clock, which is never advanced here.
    velmorant::testing::VirtualClock clock;
    for (const auto &t : delayTests) {
        SCOPED_TRACE(t.engine);
        const VpnService server =
            VpnService::fromJson(json::Json::parse(QString::fromLatin1(t.server).arg(kSecret).toStdString()));
        std::vector<int> delays;
        CorePing test([&delays](int delay) { delays.push_back(delay); }, clock);
        runTask(test.getRealPingAService(server));
        // Keeps the index of the last sample checked, so each pass scans only new samples.
        qsizetype looked = 0;
        ASSERT_TRUE(sampleUntil([&] {
            for (; looked < seen.size(); ++looked)
                if (seen[looked].contains(QLatin1String(t.commandLine)))
                    return true;
            return false;
        })) << "never sampled: "
            << t.commandLine;
        // An empty mark file lets the held engine print its delay.
        QFile seenMark(tools.stateDir() + QLatin1Char('/') + QLatin1String(t.engine) + QStringLiteral(".seen"));
        ASSERT_TRUE(seenMark.open(QIODevice::WriteOnly));
        seenMark.close();
        ASSERT_TRUE(sampleUntil([&] { return !delays.empty(); }));
        // The delay of 12 comes from the script line.
        EXPECT_EQ(delays, std::vector<int>{12});
    }
    // Each family's delay test read its configuration once.
    EXPECT_EQ(tools.configsRead(QStringLiteral("xray.delay-configs")).size(), 1);
    EXPECT_EQ(tools.configsRead(QStringLiteral("sing-box.delay-configs")).size(), 1);

    // The sampling saw the engines, and none of them showed a secret.
    const QString all = seen.join(QLatin1Char('\n'));
    for (const char *engine :
         {"/sing-box run", "/xray run", "/mieru runEncrypted", "/naive ", "/xray -p", "/sing-box -e"})
        EXPECT_TRUE(all.contains(QLatin1String(engine))) << "never sampled: " << engine;
    // The opening brace is searched for as well, since any JSON configuration on a command line
    // would contain one.
    for (const QString &secret : {kPassword, kSecret, kPluginSecret, records.encryptedSingBoxConfig,
                                  records.encryptedXrayConfig, records.encryptedPluginConfig, QStringLiteral("{")})
        EXPECT_FALSE(all.contains(secret)) << "on a command line: " << secret.toStdString();
}
