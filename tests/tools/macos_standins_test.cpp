// The stand-ins of killall, ps and networksetup, and their refusal to run
// without a record folder of their own.
#include "support/spin.h"
#include "support/standin_tools.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

using velmorant::testing::kWait;
using velmorant::testing::StandinTools;

namespace {

// A run that does not finish within kWait keeps these defaults, exit code -1 and empty text, which
// no expectation below accepts.
struct ToolRun {
    int exitCode = -1;
    QString out;
    QString err;
};

ToolRun runTool(const QString &tool, const QStringList &arguments,
                const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment())
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(StandinTools::binDir() + QLatin1Char('/') + tool, arguments);
    ToolRun run;
    if (!process.waitForFinished(kWait))
        return run;
    run.exitCode = process.exitCode();
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

// A process named like an engine (a copy of sleep under that name).
std::unique_ptr<QProcess> startNamed(const QString &folder, const QString &name, const QString &stateDir)
{
    // QFile::copy does not overwrite, so a second call with the same folder and name reuses the
    // first copy, as the two "xray" processes of the killall test do.
    QFile::copy(QStringLiteral("/bin/sleep"), folder + QLatin1Char('/') + name);
    QFile::setPermissions(folder + QLatin1Char('/') + name, QFile::ReadOwner | QFile::ExeOwner);
    auto process = std::make_unique<QProcess>();
    auto environment = QProcessEnvironment::systemEnvironment();
    // The process carries a record folder in its environment; the killall test shows that killall
    // spares a same-named process whose folder differs from its own.
    environment.insert(QStringLiteral("VELMORANT_STANDIN_DIR"), stateDir);
    process->setProcessEnvironment(environment);
    // Sleeping 60 seconds keeps the process alive for the whole test; tests kill what they start.
    process->start(folder + QLatin1Char('/') + name, {QStringLiteral("60")});
    process->waitForStarted(kWait);
    return process;
}

} // namespace

// Each file in the bin folder is run twice with the same arguments: once with the variable removed
// and once pointing at a folder that does not exist.
TEST(MacosStandins, EachRefusesToRunWithoutItsRecordFolder)
{
    QTemporaryDir empty;
    auto environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("VELMORANT_STANDIN_DIR"));
    auto missing = environment;
    missing.insert(QStringLiteral("VELMORANT_STANDIN_DIR"), empty.filePath(QStringLiteral("not-there")));
    for (const QString &tool : QDir(StandinTools::binDir()).entryList(QDir::Files)) {
        for (const auto &env : {environment, missing}) {
            const ToolRun run = runTool(tool, {QStringLiteral("-S"), QStringLiteral("true")}, env);
            // 125 is the refusal code every tool must share, and stderr must name the variable.
            EXPECT_EQ(run.exitCode, 125) << tool.toStdString();
            EXPECT_TRUE(run.err.contains(QStringLiteral("VELMORANT_STANDIN_DIR"))) << tool.toStdString();
        }
    }
    // The temporary folder stays empty, so no tool created the missing record folder.
    EXPECT_TRUE(QDir(empty.path()).isEmpty());
}

TEST(MacosStandins, KillallSignalsOnlyTheProcessesOfItsOwnTest)
{
    StandinTools tools;
    QTemporaryDir folder;
    QTemporaryDir otherState;
    auto mine = startNamed(folder.path(), QStringLiteral("xray"), tools.stateDir());
    auto otherTests = startNamed(folder.path(), QStringLiteral("xray"), otherState.path());
    auto otherName = startNamed(folder.path(), QStringLiteral("xray2"), tools.stateDir());

    // The exact name "xray" leaves xray2 alone, and the process with the other record folder is
    // left alone as well.
    const ToolRun run = runTool(QStringLiteral("killall"), {QStringLiteral("-9"), QStringLiteral("xray")});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(mine->waitForFinished(kWait));
    // SIGKILL ends the process without a normal exit, which QProcess reports as CrashExit.
    EXPECT_EQ(mine->exitStatus(), QProcess::CrashExit);
    EXPECT_EQ(otherTests->state(), QProcess::Running);
    EXPECT_EQ(otherName->state(), QProcess::Running);

    // Nothing is left to match, so the second call exits 1 with the tool's message; both calls,
    // the failed one included, are in the call record.
    const ToolRun none = runTool(QStringLiteral("killall"), {QStringLiteral("-9"), QStringLiteral("xray")});
    EXPECT_EQ(none.exitCode, 1);
    EXPECT_EQ(none.err, QStringLiteral("No matching processes belonging to you were found\n"));
    EXPECT_EQ(tools.callsOf(QStringLiteral("killall")).size(), 2u);

    // ps -p finds a process of this test, not another one's.
    const ToolRun found = runTool(QStringLiteral("ps"), {QStringLiteral("-p"), QString::number(otherName->processId())});
    EXPECT_EQ(found.exitCode, 0);
    EXPECT_TRUE(found.out.contains(QString::number(otherName->processId()))) << found.out.toStdString();
    const ToolRun foreign =
        runTool(QStringLiteral("ps"), {QStringLiteral("-p"), QString::number(otherTests->processId())});
    EXPECT_EQ(foreign.exitCode, 1);
    // Output for a process of another test is the header line alone, with exit code 1.
    EXPECT_EQ(foreign.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts).size(), 1) << "the header only";
    // The killed process has already ended; the other two are killed here so that they do not
    // outlive the test.
    for (auto *process : {otherTests.get(), otherName.get()}) {
        process->kill();
        process->waitForFinished(kWait);
    }
}

TEST(MacosStandins, NetworksetupKeepsItsStateAndAnswersLikeTheTool)
{
    StandinTools tools;
    // A fresh state lists three services, Bluetooth PAN marked disabled by the asterisk, and no
    // DNS servers on Wi-Fi.
    const ToolRun listed = runTool(QStringLiteral("networksetup"), {QStringLiteral("-listallnetworkservices")});
    EXPECT_EQ(listed.out,
              QStringLiteral(
                  "An asterisk (*) denotes that a network service is disabled.\nWi-Fi\nEthernet\n*Bluetooth PAN\n"));
    EXPECT_EQ(runTool(QStringLiteral("networksetup"), {QStringLiteral("-getdnsservers"), QStringLiteral("Wi-Fi")}).out,
              QStringLiteral("There aren't any DNS Servers set on Wi-Fi.\n"));

    struct Case {
        QStringList arguments;
        int exitCode;
    };
    // Refusals exit 4; the last case uses the listing's header line as a service name.
    const Case cases[] = {
        {{"-setdnsservers", "Wi-Fi", "1.1.1.1", "2606:4700::1111", "9.9.9.9"}, 0},
        {{"-setdnsservers", "Ethernet", "", ""}, 4},           // empty arguments are refused
        {{"-setdnsservers", "*Bluetooth PAN", "1.1.1.1"}, 4}, // the listed form of a disabled service
        {{"-setdnsservers", "Bluetooth PAN", "1.1.1.1"}, 0},
        {{"-setsocksfirewallproxystate", "Ethernet", "on"}, 0},
        {{"-setsocksfirewallproxy", "Ethernet", "127.0.0.1", "10808"}, 0},
        {{"-getdnsservers", "An asterisk (*) denotes that a network service is disabled."}, 4},
    };
    for (const Case &c : cases)
        EXPECT_EQ(runTool(QStringLiteral("networksetup"), c.arguments).exitCode, c.exitCode)
            << c.arguments.join(' ').toStdString();
    // The recorded state keeps IPv6 addresses and the given order; the refused Ethernet call set
    // nothing, while the disabled service took servers under its plain name.
    EXPECT_EQ(tools.dnsServers(QStringLiteral("Wi-Fi")), (QStringList{"1.1.1.1", "2606:4700::1111", "9.9.9.9"}));
    EXPECT_TRUE(tools.dnsServers(QStringLiteral("Ethernet")).isEmpty());
    EXPECT_EQ(tools.dnsServers(QStringLiteral("Bluetooth PAN")), QStringList{QStringLiteral("1.1.1.1")});
    // The proxy state and the server were set by separate calls, and one read reports both.
    EXPECT_EQ(
        runTool(QStringLiteral("networksetup"), {QStringLiteral("-getsocksfirewallproxy"), QStringLiteral("Ethernet")}).out,
        QStringLiteral("Enabled: Yes\nServer: 127.0.0.1\nPort: 10808\nAuthenticated Proxy Enabled: 0\n"));

    // The argument "empty" clears the list, after which reading it back gives the tool's answer
    // for no servers.
    EXPECT_EQ(runTool(QStringLiteral("networksetup"),
                      {QStringLiteral("-setdnsservers"), QStringLiteral("Wi-Fi"), QStringLiteral("empty")})
                  .exitCode,
              0);
    EXPECT_EQ(runTool(QStringLiteral("networksetup"), {QStringLiteral("-getdnsservers"), QStringLiteral("Wi-Fi")}).out,
              QStringLiteral("There aren't any DNS Servers set on Wi-Fi.\n"));
}
