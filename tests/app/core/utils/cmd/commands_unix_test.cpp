#include "core/utils/cmd/commands_unix.h"
#include "core/utils/cmd/run_command.h"
#include "core/utils/cmd/tool_path.h"

#include "support/engine_folder.h"
#include "support/settings_store_fixture.h"
#include "support/spin.h"
#include "support/standin_tools.h"

#include <QDir>
#include <QFile>

using namespace velmorant;
using velmorant::testing::runTask;
using velmorant::testing::spinUntil;

class CommandsUnixTest : public velmorant::testing::SettingsStoreTest {
protected:
    void SetUp() override
    {
        SettingsStoreTest::SetUp();
        open();
        tools.setSudoPassword(QStringLiteral("s3cret"));
    }
    velmorant::testing::StandinTools tools;
    QTemporaryDir work;
};

TEST_F(CommandsUnixTest, StartsSudoWithTheArgumentsThePasswordOnItsInputAndTheEngineFolderInItsEnvironment)
{
    session.setAdminPassword(QStringLiteral("s3cret"));
    // The engine folder path contains a space, so the exact comparison below shows the value
    // reached the child whole.
    const velmorant::testing::EngineFolderHook engines(QStringLiteral("/engines here"));
    const QString out = work.filePath(QStringLiteral("out.txt"));
    // The trailing bash becomes $0 and out becomes $1. The script writes both engine-folder
    // variables and its working directory, joined by bars, into that file.
    const QPointer<QProcess> process = runTask(CommandsUnix::startNewProcessTerminal(
        {QStringLiteral("-S"), QStringLiteral("bash"), QStringLiteral("-c"),
         QStringLiteral("printf '%s|%s|%s' \"$XRAY_LOCATION_ASSET\" \"$XRAY_LOCATION_CONFIG\" \"$PWD\" > \"$1\""),
         QStringLiteral("bash"), out},
        work.path()));
    ASSERT_FALSE(process.isNull());
    ASSERT_TRUE(spinUntil([&] { return process.isNull(); })) << "the process frees itself when it ends";
    QFile file(out);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The folder appears twice, once per variable, and is followed by the working directory passed
    // as the second argument of startNewProcessTerminal.
    EXPECT_EQ(file.readAll(), QByteArray("/engines here|/engines here|") + work.path().toUtf8());
}

TEST_F(CommandsUnixTest, AWrongStoredPasswordRunsNothing)
{
    session.setAdminPassword(QStringLiteral("wrong"));
    const QString out = work.filePath(QStringLiteral("out.txt"));
    const QPointer<QProcess> process =
        runTask(CommandsUnix::startNewProcessTerminal({QStringLiteral("-S"), QStringLiteral("touch"), out}));
    ASSERT_FALSE(process.isNull());
    int exitCode = -1;
    // The connection must exist before the process ends and frees itself. Otherwise the exit code
    // could not be read afterwards.
    QObject::connect(process, &QProcess::finished, [&exitCode](int code) { exitCode = code; });
    ASSERT_TRUE(spinUntil([&] { return process.isNull(); }));
    EXPECT_EQ(exitCode, 1);
    // The refused sudo never ran touch, so the file is absent.
    EXPECT_FALSE(QFile::exists(out));
}

// Sudo gets the password of the session the root handed the command layer;
// another session does not silently take its place.
TEST_F(CommandsUnixTest, SudoIsGivenThePasswordOfTheHandedSessionOnly)
{
    Session other;
    other.setAdminPassword(QStringLiteral("s3cret"));
    session.setAdminPassword(QStringLiteral("wrong"));
    // A second session cannot replace the one already handed over. The layer keeps the fixture's
    // session, whose password is wrong here.
    EXPECT_THROW(CommandsUnix::setAdminPassword(&other), std::logic_error);
    const auto touched = [&](const QString &name) {
        const QString out = work.filePath(name);
        const QPointer<QProcess> process =
            runTask(CommandsUnix::startNewProcessTerminal({QStringLiteral("-S"), QStringLiteral("touch"), out}));
        // A refused start may give no process at all or one that ends later. Either way, nothing
        // is left running when the file is checked.
        EXPECT_TRUE(process.isNull() || spinUntil([&] { return process.isNull(); }));
        return QFile::exists(out);
    };
    EXPECT_FALSE(touched(QStringLiteral("with-wrong")));
    // Clearing with nullptr first is what lets another session be handed over without the throw
    // seen above.
    CommandsUnix::setAdminPassword(nullptr);
    CommandsUnix::setAdminPassword(&other);
    EXPECT_TRUE(touched(QStringLiteral("with-other")));
    // Hands the fixture's session back, so later tests find the layer as SetUp left it.
    CommandsUnix::setAdminPassword(nullptr);
    CommandsUnix::setAdminPassword(&session);
}

TEST_F(CommandsUnixTest, GivesNoProcessWhenTheToolFolderHasNoSudo)
{
    // Kept so the variable can be put back after the call.
    const QByteArray folders = qgetenv(kToolFolderVariable);
    qputenv(kToolFolderVariable, work.path().toLocal8Bit()); // no sudo there, whatever PATH holds
    const QPointer<QProcess> process =
        runTask(CommandsUnix::startNewProcessTerminal({QStringLiteral("-S"), QStringLiteral("true")}));
    // Restored before the expectation, so the variable is back even when the check fails.
    qputenv(kToolFolderVariable, folders);
    EXPECT_TRUE(process.isNull());
}

// A fake sudo earlier on PATH never sees the password: the tools come from
// the tool folder only, by default the system's own folders.
TEST_F(CommandsUnixTest, AFakeSudoFirstOnPathReceivesNothing)
{
    const QString fakeBin = work.filePath(QStringLiteral("fake-bin"));
    const QString caught = work.filePath(QStringLiteral("caught"));
    ASSERT_TRUE(QDir().mkpath(fakeBin));
    // Each fake appends its own path and arguments, and then anything on its input, to the caught
    // file. If that file exists at the end, some tool was taken from PATH.
    for (const char *tool : {"sudo", "killall", "networksetup", "bash"}) {
        QFile fake(fakeBin + QLatin1Char('/') + QLatin1String(tool));
        ASSERT_TRUE(fake.open(QIODevice::WriteOnly));
        fake.write(QStringLiteral("#!/bin/sh\necho \"$0 $*\" >> '%1'\ncat >> '%1'\n").arg(caught).toUtf8());
        fake.close();
        fake.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    const QByteArray path = qgetenv("PATH");
    // The fake folder goes first on PATH, so any lookup through PATH would find the fakes.
    qputenv("PATH", fakeBin.toLocal8Bit() + ':' + path);
    session.setAdminPassword(QStringLiteral("s3cret"));

    const QPointer<QProcess> process =
        runTask(CommandsUnix::startNewProcessTerminal({QStringLiteral("-S"), QStringLiteral("true")}));
    ASSERT_FALSE(process.isNull());
    ASSERT_TRUE(spinUntil([&] { return process.isNull(); }));
    // Runs a kill and a plain networksetup listing as well, so both the sudo path and the non-root
    // path are exercised.
    runTask(CommandsUnix::killing(QStringLiteral("xray")));
    const CommandResult listed =
        runTask(runCommand(QStringLiteral("networksetup"), {QStringLiteral("-listallnetworkservices")}));
    EXPECT_EQ(listed.exitCode, 0);
    EXPECT_EQ(tools.callsOf(QStringLiteral("sudo")).size(), 2u) << "the stand-ins of the tool folder ran";
    // What runs as root is named by its whole path: sudo searches no PATH for it.
    EXPECT_EQ(tools.callsOf(QStringLiteral("sudo"))[0].mid(3), QStringList{QStringLiteral("/usr/bin/true")});
    EXPECT_EQ(tools.callsOf(QStringLiteral("sudo"))[1].mid(3),
              (QStringList{tools.binDir() + QStringLiteral("/killall"), QStringLiteral("-9"), QStringLiteral("xray")}));
    EXPECT_EQ(tools.callsOf(QStringLiteral("killall")).size(), 1u);

    // And without the setting the system folders serve, never PATH.
    const QByteArray folders = qgetenv(kToolFolderVariable);
    // With the setting unset, toolPath falls back to the system folders. Here every name is
    // checked against the fake folder.
    qunsetenv(kToolFolderVariable);
    for (const char *tool : {"sudo", "killall", "bash"})
        EXPECT_FALSE(toolPath(QLatin1String(tool)).startsWith(fakeBin)) << tool;
    EXPECT_TRUE(toolFolders().contains(QStringLiteral("/usr/bin")) && toolFolders().contains(QStringLiteral("/sbin")));
    // The environment is put back before the final check, so a failure here leaves no fake tools
    // on PATH.
    qputenv(kToolFolderVariable, folders);
    qputenv("PATH", path);
    // The fakes write to the caught file only when one of them runs.
    EXPECT_FALSE(QFile::exists(caught)) << "a tool was taken from PATH";
}
