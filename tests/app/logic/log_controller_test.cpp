// The log controller records nothing outside a debug build, whatever the flavour.
#include "env.h"
#include "data/datastores/local/singletons.h"
#include "logic/log_controller.h"

#include "support/settings_store_fixture.h"

#include <QDirIterator>
#include <QSignalSpy>

using namespace velmorant;
using velmorant::testing::runTask;

// Inherits the settings-store fixture, whose root and directories members the tests below read.
class LogControllerTest : public velmorant::testing::SettingsStoreTest {};

TEST_F(LogControllerTest, WritesNoLogFileInAnyFlavourOfThisBuild)
{
    // currentAppFlavor returns an assignable global, so the old flavour is saved here and put back
    // after the loop; otherwise the last flavour tried would carry into later tests.
    const Flavor previous = currentAppFlavor();
    for (Flavor flavor :
         {Flavor::API_DEV, Flavor::API_STAGE, Flavor::API_KESTRAN, Flavor::API_KESTRAN_MIRROR, Flavor::API_LOCAL}) {
        currentAppFlavor() = flavor;
        LogController controller;
        // writeToLogFile returns a task, and runTask drives it to the end before logFile is
        // checked.
        runTask(controller.writeToLogFile(QStringLiteral("failure text")));
        EXPECT_FALSE(controller.logFile().has_value()) << flavorText(flavor).toStdString();
    }
    currentAppFlavor() = previous;

    // The iterator lists files only, so creating the folder adds nothing it can count; any hit
    // under the fixture root is a file some flavour wrote.
    QDir().mkpath(directories->applicationSupportDirectory());
    QDirIterator files(root.path(), QDir::Files, QDirIterator::Subdirectories);
    // gtest evaluates the streamed message only when the expectation fails, so next() runs only
    // then, and it names the first stray file.
    EXPECT_FALSE(files.hasNext()) << files.next().toStdString();
}

TEST_F(LogControllerTest, InitPointsAtLogTxtInTheApplicationSupportFolderWithoutCreatingIt)
{
    LogController controller;
    controller.onInit();
    ASSERT_TRUE(controller.logFile().has_value());
    EXPECT_EQ(*controller.logFile(), directories->applicationSupportDirectory() + QStringLiteral("/log.txt"));
    EXPECT_FALSE(QFile::exists(*controller.logFile()));
}

namespace {
bool debugBuild()
{
    return true;
}
} // namespace

TEST_F(LogControllerTest, OutsideADebugBuildLinesAreNeitherKeptNorAnnounced)
{
    LogController controller;
    QSignalSpy announced(&controller, &LogController::changed);
    controller.emitVal(QStringLiteral("engine line"));
    EXPECT_TRUE(controller.logLines().isEmpty());
    EXPECT_TRUE(controller.logText().isEmpty());
    EXPECT_EQ(announced.count(), 0);
}

TEST_F(LogControllerTest, InADebugBuildLinesAreKeptInOrderAndClearingKeepsTheFile)
{
    LogController controller(&debugBuild);
    QSignalSpy announced(&controller, &LogController::changed);
    controller.emitVal(QStringLiteral("first\n"));
    controller.emitVal(QStringLiteral("second"));
    EXPECT_EQ(controller.logLines(), (QStringList{QStringLiteral("first\n"), QStringLiteral("second")}));
    // logText joins the kept lines with no separator: "first\n" plus "second" gives
    // "first\nsecond".
    EXPECT_EQ(controller.logText(), QStringLiteral("first\nsecond"));
    EXPECT_EQ(announced.count(), 2);

    QDir().mkpath(directories->applicationSupportDirectory());
    // Each write appends the message and a newline, so two writes give "failure one\nfailure
    // two\n".
    runTask(controller.writeToLogFile(QStringLiteral("failure one")));
    runTask(controller.writeToLogFile(QStringLiteral("failure two")));
    ASSERT_TRUE(controller.logFile().has_value());
    QFile file(*controller.logFile());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("failure one\nfailure two\n"));
    file.close();

    // clearList empties the kept lines and announces once more (count 2 to 3), but the file on
    // disk stays.
    controller.clearList();
    EXPECT_TRUE(controller.logLines().isEmpty());
    EXPECT_TRUE(controller.logText().isEmpty());
    EXPECT_EQ(announced.count(), 3);
    EXPECT_TRUE(QFile::exists(*controller.logFile()));
}
