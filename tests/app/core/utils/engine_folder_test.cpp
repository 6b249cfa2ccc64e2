#include "core/utils/desktop_utils.h"

#include "support/engine_standin_fixture.h"

#include <QScopeGuard>

using namespace velmorant;
using velmorant::testing::runTask;

using EngineFolderUnrecorded = velmorant::testing::EngineStandinTest;

// With no engine folder recorded (before the first installation, or a store
// that lost it), a start as root still takes the installed engines and never
// the ones that lie in the current directory.
TEST_F(EngineFolderUnrecorded, AStartRunsNothingFromTheCurrentDirectory)
{
    runTask(SharedStore::remove(QStringLiteral("integrationPathKey")));
    EXPECT_THROW(getCurrentExeDir(), EngineFolderUnknown);
    QTemporaryDir current;
    velmorant::testing::placeEngines(current.path(), {"xray", "sing-box"});
    const QString previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(current.path()));
    const auto restore = qScopeGuard([&previous] { QDir::setCurrent(previous); });

    records.encryptedXrayConfig = Aes256::encrypt(QStringLiteral(R"({"outbounds":[{"protocol":"freedom"}]})"));
    records.encryptedSingBoxConfig = Aes256::encrypt(QStringLiteral(R"({"outbounds":[{"type":"direct"}]})"));
    runTask(CommandsUnix::toggleXray());
    ASSERT_TRUE(codesAre({3, 61}));
    runTask(CommandsUnix::toggleXray());
    ASSERT_TRUE(codesAre({3, 61, 3, 41}));
    bool installedRan = false;
    for (const QStringList &call : tools.callsOf(QStringLiteral("sudo"))) {
        installedRan = installedRan || call.contains(engineDir() + QStringLiteral("/xray"));
        for (const QString &argument : call)
            EXPECT_FALSE(argument.startsWith(current.path())) << call.join(QLatin1Char(' ')).toStdString();
    }
    EXPECT_TRUE(installedRan);
}
