#include "core/utils/desktop_utils.h"

#include "support/engine_standin_fixture.h"

#include <QScopeGuard>

using namespace velmorant;
using velmorant::testing::runTask;

using EngineFolderUnrecorded = velmorant::testing::EngineStandinTest;

// Before the engines are installed no folder is recorded: a start fails with
// that reason and runs nothing, though engines lie in the current directory.
TEST_F(EngineFolderUnrecorded, AStartRunsNothingFromTheCurrentDirectory)
{
    runTask(SharedStore::remove(QStringLiteral("integrationPathKey")));
    const QString previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(engineDir()));
    const auto restore = qScopeGuard([&previous] { QDir::setCurrent(previous); });

    EXPECT_THROW(runTask(CommandsUnix::toggleXray()), EngineFolderUnknown);
    EXPECT_EQ(records.xrayPID, -1);
    for (const QStringList &call : tools.callsOf(QStringLiteral("sudo")))
        for (const QString &argument : call)
            EXPECT_FALSE(argument.endsWith(QLatin1String("/xray"))) << call.join(QLatin1Char(' ')).toStdString();
}
