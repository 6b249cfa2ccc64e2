#include "core/utils/cmd/commands_unix.h"
#include "data/datastores/local/singletons.h"

#include "support/settings_store_fixture.h"
#include "support/spin.h"
#include "support/standin_tools.h"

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
    linuxSudoPass() = QStringLiteral("s3cret");
    runTask(SharedStore::set(QStringLiteral("integrationPathKey"), QStringLiteral("/engines here")));
    const QString out = work.filePath(QStringLiteral("out.txt"));
    const QPointer<QProcess> process = runTask(CommandsUnix::startNewProcessTerminal(
        {QStringLiteral("-S"), QStringLiteral("bash"), QStringLiteral("-c"),
         QStringLiteral("printf '%s|%s|%s' \"$XRAY_LOCATION_ASSET\" \"$XRAY_LOCATION_CONFIG\" \"$PWD\" > \"$1\""),
         QStringLiteral("bash"), out},
        work.path()));
    ASSERT_FALSE(process.isNull());
    ASSERT_TRUE(spinUntil([&] { return process.isNull(); })) << "the process frees itself when it ends";
    QFile file(out);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("/engines here|/engines here|") + work.path().toUtf8());
}

TEST_F(CommandsUnixTest, AWrongStoredPasswordRunsNothing)
{
    linuxSudoPass() = QStringLiteral("wrong");
    const QString out = work.filePath(QStringLiteral("out.txt"));
    const QPointer<QProcess> process = runTask(CommandsUnix::startNewProcessTerminal(
        {QStringLiteral("-S"), QStringLiteral("touch"), out}));
    ASSERT_FALSE(process.isNull());
    int exitCode = -1;
    QObject::connect(process, &QProcess::finished, [&exitCode](int code) { exitCode = code; });
    ASSERT_TRUE(spinUntil([&] { return process.isNull(); }));
    EXPECT_EQ(exitCode, 1);
    EXPECT_FALSE(QFile::exists(out));
}

TEST_F(CommandsUnixTest, GivesNoProcessWhenSudoCannotBeStarted)
{
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", "/nonexistent");
    const QPointer<QProcess> process = runTask(CommandsUnix::startNewProcessTerminal({QStringLiteral("-S"), QStringLiteral("true")}));
    qputenv("PATH", path);
    EXPECT_TRUE(process.isNull());
}
