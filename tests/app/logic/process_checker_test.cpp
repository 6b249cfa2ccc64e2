// The engine watchdog on a virtual clock, asking the ps stand-in about real
// child processes of this test.
#include "logic/process_checker.h"

#include "core/plugin_port/engine_event_channels.h"
#include "core/utils/cmd/commands_unix.h"
#include "core/utils/cmd/process_records.h"
#include "core/utils/cmd/tool_path.h"
#include "data/models/rp/login_rp/server_records.h"
#include "support/virtual_clock.h"

#include "support/child_processes.h"
#include "support/spin.h"
#include "support/standin_tools.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QTemporaryDir>

using namespace velmorant;
using velmorant::testing::spinUntil;

namespace {

using velmorant::testing::kWait;

// One code received on an event stream, tagged with the stream's name; the defaulted == lets
// vectors of them be compared whole.
struct Posted {
    QString channel;
    int code;
    bool operator==(const Posted &) const = default;
};

// Each test drives a ProcessChecker whose WatchdogSource reads the fixture's connected, running
// and toggles fields, while the virtual clock fires its passes.
class Watchdog : public ::testing::Test {
protected:
    void SetUp() override
    {
        CommandsUnix::setRecords(&records); // an OpenConnect pass reaches the command layer
        // The listeners capture this, so TearDown cancels them before the fixture goes away.
        v2rayListener = connectionEventStreamV2Ray().listen([this](int code) { posted.push_back({"v2ray", code}); });
        ocListener = connectionEventStreamOpenConnect().listen([this](int code) { posted.push_back({"oc", code}); });
        // A pid that belonged to a child which has ended and been reaped.
        QProcess ended;
        ended.start(QStringLiteral("/bin/true"));
        ASSERT_TRUE(ended.waitForStarted());
        // The pid is read while the process is still running. After waitForFinished it is reaped,
        // so the pid no longer names a live process.
        deadPid = static_cast<int>(ended.processId());
        ASSERT_TRUE(ended.waitForFinished());
    }
    void TearDown() override
    {
        // Ending the sleep children first lets the waits below finish promptly.
        for (auto &child : children) {
            child->kill();
            child->waitForFinished();
        }
        // No ps check may still be running once the fixture is torn down.
        EXPECT_TRUE(spinUntil([this] { return checker.checksInFlight() == 0; }, kWait));
        EXPECT_TRUE(velmorant::testing::waitForChildProcesses());
        // Codes posted by a finished check arrive on a later event-loop turn, so they are
        // delivered here before the listeners are cancelled.
        QCoreApplication::processEvents(); // codes still on their way
        connectionEventStreamV2Ray().cancel(v2rayListener);
        connectionEventStreamOpenConnect().cancel(ocListener);
        // The command layer must not keep a pointer to this fixture's records.
        CommandsUnix::setRecords(nullptr);
    }

    // A live process of this test, as an engine would be.
    int livePid()
    {
        auto child = std::make_unique<QProcess>();
        // sleep 600 stays alive for the whole test; TearDown kills it.
        child->start(QStringLiteral("/bin/sleep"), {QStringLiteral("600")});
        EXPECT_TRUE(child->waitForStarted());
        const int pid = static_cast<int>(child->processId());
        // The fixture owns each child, so every live pid is cleaned up in TearDown.
        children.push_back(std::move(child));
        return pid;
    }

    // Runs one pass and waits until its check has ended.
    void runPass()
    {
        // Advancing the clock by exactly one interval fires the armed pass.
        clock.advance(ProcessChecker::kPassIntervalMs);
        ASSERT_TRUE(spinUntil([this] { return checker.checksInFlight() == 0; }, kWait));
        QCoreApplication::processEvents(); // the codes arrive on a later turn
    }

    std::vector<QString> psPids() const
    {
        std::vector<QString> pids;
        // Index 2 of each ps call is the pid, as in ps -p <pid> -o pid=.
        for (const QStringList &call : tools.callsOf(QStringLiteral("ps")))
            pids.push_back(call.value(2));
        return pids;
    }

    velmorant::testing::StandinTools tools;
    velmorant::testing::VirtualClock clock;
    ProcessRecords records; // the engines' records, the command layer's too
    // connected, running and toggles feed the checker's source; toggles counts the stop requests
    // it makes.
    bool connected = true;
    std::optional<WatchedConnection> running;
    int toggles = 0;
    // The fourth part of the source is left empty, so only the connection's family decides which
    // records are tested (compare the full checker below).
    ProcessChecker checker{
        WatchdogSource{[this] { return connected; }, [this] { return running; }, [this] { ++toggles; }, {}}, records,
        clock};
    std::vector<Posted> posted;
    std::vector<std::unique_ptr<QProcess>> children;
    int deadPid = -1;
    int v2rayListener = -1;
    int ocListener = -1;
};

} // namespace

// While not connected, passes keep coming but none runs ps, posts a code or toggles.
TEST_F(Watchdog, TestsNothingOutsideAConnectionAndKeepsPassing)
{
    records.xrayPID = deadPid;
    running = WatchedConnection{ProtocolType::v2ray_protocol, ProtocolType::v2ray_protocol, false};
    connected = false;
    // checkProcess arms the first pass; each pass after that arms the next.
    checker.checkProcess();
    for (int pass = 0; pass < 3; ++pass)
        runPass();
    EXPECT_TRUE(tools.callsOf(QStringLiteral("ps")).empty());
    EXPECT_TRUE(posted.empty());
    EXPECT_EQ(toggles, 0);
    EXPECT_EQ(clock.activeTimers(), 1) << "one pass is always armed";

    // The next pass after the connection came up tests it.
    connected = true;
    runPass();
    // Once connected, the next pass runs ps on the recorded xray pid.
    EXPECT_EQ(psPids(), std::vector<QString>{QString::number(deadPid)});
    EXPECT_EQ(tools.callsOf(QStringLiteral("ps")).front(),
              QStringList({"ps", "-p", QString::number(deadPid), "-o", "pid="}));
    // A gone v2ray engine posts the stopped code on the v2ray stream and toggles the connection
    // once.
    EXPECT_EQ(posted, std::vector<Posted>({{"v2ray", wireCode(V2rayState::stopped)}}));
    EXPECT_EQ(toggles, 1);
    EXPECT_EQ(clock.activeTimers(), 1);
}

// Each case sets the engine records, runs one pass, and checks which pids ps was asked about, in
// order, with the codes and toggles that followed.
TEST_F(Watchdog, ChecksTheRunningFamilysEnginesWithOneStopPerPass)
{
    enum State { none, alive, gone };
    struct Case {
        const char *name;
        WatchedConnection connection;
        std::vector<std::pair<ProcessRecord, State>> records;
        std::vector<ProcessRecord> tested; // in order
        std::vector<Posted> posted;
        int toggles;
    };
    const auto v2ray = ProtocolType::v2ray_protocol;
    const auto sing = ProtocolType::singbox_protocol;
    const auto mieru = ProtocolType::mieru_protocol;
    const auto naive = ProtocolType::naive_protocol;
    const auto oc = ProtocolType::openconnect_protocol;
    // Every family in these cases except OpenConnect reports on the v2ray stream.
    const Posted stopped{"v2ray", wireCode(V2rayState::stopped)};
    const std::vector<Case> cases = {
        {"xray in proxy mode, no companion",
         {v2ray, v2ray, false},
         {{&ProcessRecords::xrayPID, alive}},
         {&ProcessRecords::xrayPID},
         {},
         0},
        {"xray and companion alive",
         {v2ray, v2ray, false},
         {{&ProcessRecords::xrayPID, alive}, {&ProcessRecords::singPID, alive}},
         {&ProcessRecords::xrayPID, &ProcessRecords::singPID},
         {},
         0},
        {"companion gone",
         {v2ray, v2ray, false},
         {{&ProcessRecords::xrayPID, alive}, {&ProcessRecords::singPID, gone}},
         {&ProcessRecords::xrayPID, &ProcessRecords::singPID},
         {stopped},
         1},
        {"both gone: one stop",
         {v2ray, v2ray, false},
         {{&ProcessRecords::xrayPID, gone}, {&ProcessRecords::singPID, gone}},
         {&ProcessRecords::xrayPID},
         {stopped},
         1},
        {"openconnect gone: 6, no toggle",
         {oc, oc, false},
         {{&ProcessRecords::ocPID, gone}},
         {&ProcessRecords::ocPID},
         {{"oc", wireCode(OpenConnectState::disconnected)}},
         0},
        {"openconnect alive", {oc, oc, false}, {{&ProcessRecords::ocPID, alive}}, {&ProcessRecords::ocPID}, {}, 0},
        {"mieru plug-in gone with sing-box: one stop",
         {mieru, mieru, true},
         {{&ProcessRecords::mieruPID, gone}, {&ProcessRecords::singPID, gone}},
         {&ProcessRecords::mieruPID},
         {stopped},
         1},
        {"naive without plug-in outbound tests only sing-box",
         {naive, naive, false},
         {{&ProcessRecords::naivePID, gone}, {&ProcessRecords::singPID, alive}},
         {&ProcessRecords::singPID},
         {},
         0},
        {"a plug-in of another type counts as naive",
         {sing, sing, true},
         {{&ProcessRecords::naivePID, alive}, {&ProcessRecords::singPID, gone}},
         {&ProcessRecords::naivePID, &ProcessRecords::singPID},
         {stopped},
         1},
        {"sing-box gone", {sing, sing, false}, {{&ProcessRecords::singPID, gone}}, {&ProcessRecords::singPID}, {stopped}, 1},
        {"WireGuard/WARP is never tested",
         {ProtocolType::ww_protocol, std::nullopt, false},
         {{&ProcessRecords::singPID, gone}},
         {},
         {},
         0},
        {"an unknown group is never tested",
         {ProtocolType::unknown, v2ray, false},
         {{&ProcessRecords::xrayPID, gone}},
         {},
         {},
         0},
    };
    // Armed once; each runPass below fires the next pass.
    checker.checkProcess();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Every record is cleared to -1 so pids from the previous case do not leak in.
        for (int *record : {&records.singPID, &records.xrayPID, &records.mieruPID, &records.naivePID, &records.ocPID})
            *record = -1;
        for (const auto &[record, state] : c.records)
            records.*record = state == alive ? livePid() : state == gone ? deadPid : -1;
        std::vector<QString> expectedPs;
        for (ProcessRecord record : c.tested)
            expectedPs.push_back(QString::number(records.*record));
        running = c.connection;
        posted.clear();
        toggles = 0;
        const auto psBefore = psPids().size();

        runPass();
        const auto pids = psPids();
        EXPECT_EQ(std::vector<QString>(pids.begin() + static_cast<long>(psBefore), pids.end()), expectedPs);
        EXPECT_EQ(posted, c.posted);
        EXPECT_EQ(toggles, c.toggles);
    }
}

// A live OpenConnect engine makes the pass go on to the command layer, whose netstat call is the
// sign of that step.
TEST_F(Watchdog, AnOpenConnectPassRewritesTheDefaultRoutes)
{
    records.ocPID = livePid();
    running = WatchedConnection{ProtocolType::openconnect_protocol, ProtocolType::openconnect_protocol, false};
    checker.checkProcess();
    runPass();
    // The netstat call happens after the check ends, hence the separate wait.
    ASSERT_TRUE(spinUntil([this] { return !tools.callsOf(QStringLiteral("netstat")).empty(); }, kWait));
    EXPECT_TRUE(posted.empty());
}

// Pointing the tool folder at an empty directory means ps cannot start.
TEST_F(Watchdog, APsThatCannotRunGivesNoVerdict)
{
    QTemporaryDir empty;
    const QByteArray previous = qgetenv(kToolFolderVariable);
    qputenv(kToolFolderVariable, empty.path().toLocal8Bit());
    records.xrayPID = deadPid;
    running = WatchedConnection{ProtocolType::v2ray_protocol, ProtocolType::v2ray_protocol, false};
    checker.checkProcess();
    runPass();
    // The previous tool folder is put back for the tests that follow.
    qputenv(kToolFolderVariable, previous);
    // A check that cannot run ps neither reports nor toggles, and the passes keep being armed.
    EXPECT_TRUE(posted.empty());
    EXPECT_EQ(toggles, 0);
    EXPECT_EQ(clock.activeTimers(), 1);
}

TEST_F(Watchdog, AConnectionStoppedWhilePsRunsIsNeitherReportedNorToggled)
{
    // First the running connection is forgotten, then (stillKnown) only the connected flag drops;
    // in both cases the ps result has to be discarded.
    for (const bool stillKnown : {false, true}) {
        SCOPED_TRACE(stillKnown ? "flag dropped" : "connection forgotten");
        records.xrayPID = deadPid;
        running = WatchedConnection{ProtocolType::v2ray_protocol, ProtocolType::v2ray_protocol, false};
        connected = true;
        checker.checkProcess();
        // The pass starts ps without waiting for it, leaving one check in flight.
        clock.advance(ProcessChecker::kPassIntervalMs); // ps starts
        ASSERT_EQ(checker.checksInFlight(), 1);
        // A toggle now would start a connection, not stop one.
        if (stillKnown)
            connected = false;
        else
            running.reset();
        ASSERT_TRUE(spinUntil([this] { return checker.checksInFlight() == 0; }, kWait));
        QCoreApplication::processEvents();
        EXPECT_EQ(psPids(), std::vector<QString>(stillKnown ? 2 : 1, QString::number(deadPid)));
        EXPECT_TRUE(posted.empty());
        EXPECT_EQ(toggles, 0);
    }
}

// Even while connected, a pass with no running connection asks ps about nothing.
TEST_F(Watchdog, APassWithoutAKnownConnectionTestsNothing)
{
    records.xrayPID = deadPid;
    running.reset();
    checker.checkProcess();
    runPass();
    EXPECT_TRUE(tools.callsOf(QStringLiteral("ps")).empty());
    EXPECT_EQ(clock.activeTimers(), 1);
}

TEST_F(Watchdog, EveryProcessTheConnectionStartedIsTestedAndOneThatEndedCountsAsGone)
{
    // What the family alone would not name: a plug-in the group does not show,
    // and a record already cleared by the process's own end.
    std::vector<ProcessRecord> started;
    // A checker whose source also lists the records the connection started; these are tested
    // instead of the ones the family implies.
    ProcessChecker full(WatchdogSource{[this] { return connected; }, [this] { return running; }, [this] { ++toggles; },
                                       [&started] { return started; }},
                        records, clock);
    running = WatchedConnection{ProtocolType::singbox_protocol, ProtocolType::singbox_protocol, false};
    records.singPID = livePid();
    records.mieruPID = livePid();
    started = {&ProcessRecords::singPID, &ProcessRecords::mieruPID};
    full.checkProcess();
    clock.advance(ProcessChecker::kPassIntervalMs);
    ASSERT_TRUE(spinUntil([&] { return full.checksInFlight() == 0; }, kWait));
    QCoreApplication::processEvents();
    // Both started records are tested, in the listed order, even though the family is sing-box
    // without a plug-in.
    EXPECT_EQ(psPids(), (std::vector<QString>{QString::number(records.singPID), QString::number(records.mieruPID)}));
    EXPECT_TRUE(posted.empty());

    // A record cleared to -1 counts as gone without asking ps, which triggers one stop.
    records.mieruPID = -1; // ended, its record cleared
    clock.advance(ProcessChecker::kPassIntervalMs);
    ASSERT_TRUE(spinUntil([&] { return full.checksInFlight() == 0; }, kWait));
    QCoreApplication::processEvents();
    EXPECT_EQ(posted, std::vector<Posted>({{"v2ray", wireCode(V2rayState::stopped)}}));
    EXPECT_EQ(toggles, 1);
}

// listsProcess accepts a line only when its first column is exactly the pid. Header lines, a pid
// that merely appears in the command text, and empty output all fail to match.
TEST(WatchdogPsOutput, MatchesTheWholeIdInThePidColumn)
{
    const struct {
        const char *output;
        int pid;
        bool listed;
    } cases[] = {
        {"  123\n", 123, true},
        {"123", 123, true},
        {"  1234\n", 123, false},
        {"  123\n", 1234, false},
        {"  4123\n", 123, false},
        {"", 123, false},
        {"  PID TTY           TIME CMD\n  123 ??         0:00.00 sleep 600\n", 123, true},
        {"  PID TTY           TIME CMD\n  999 ??         0:00.00 xray run 123\n", 123, false},
        {"  PID TTY           TIME CMD\n", 123, false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ProcessChecker::listsProcess(QString::fromLatin1(c.output), c.pid), c.listed)
            << c.output << " / " << c.pid;
}

// The family comes from the group's icon, where only the exact protocol names map and anything
// else is unknown. hasPlugin depends on the server's sing plug-in config, and serverType comes
// from the server.
TEST(WatchedConnectionOf, TakesTheFamilyFromTheGroupIconAndThePlugInFromTheServer)
{
    const struct {
        std::optional<std::string> icon;
        ProtocolType family;
    } icons[] = {
        {"v2ray_protocol", ProtocolType::v2ray_protocol},
        {"openconnect_protocol", ProtocolType::openconnect_protocol},
        {"singbox_protocol", ProtocolType::singbox_protocol},
        {"mieru_protocol", ProtocolType::mieru_protocol},
        {"naive_protocol", ProtocolType::naive_protocol},
        {"ww_protocol", ProtocolType::ww_protocol},
        {"v2ray", ProtocolType::unknown},
        {std::nullopt, ProtocolType::unknown},
    };
    VpnService server;
    server.protocolType = ProtocolType::mieru_protocol;
    for (const auto &c : icons) {
        Protocols group;
        group.icon = c.icon;
        EXPECT_EQ(WatchedConnection::of(group, server).family, c.family) << c.icon.value_or("<none>");
    }
    Protocols group;
    group.icon = "mieru_protocol";
    // The server type is mieru, but with no plug-in config set, hasPlugin is false.
    EXPECT_FALSE(WatchedConnection::of(group, server).hasPlugin);
    // Setting a plug-in outbound on the server is enough to make hasPlugin true.
    server.config.singPluginConfig = std::make_unique<singbox::SingPluginOutbound>();
    const WatchedConnection withPlugin = WatchedConnection::of(group, server);
    EXPECT_TRUE(withPlugin.hasPlugin);
    EXPECT_EQ(withPlugin.serverType, ProtocolType::mieru_protocol);
}
