// The engines' configuration folders in the temporary folder: the run's own
// held for its life, and those that earlier runs of this user left (a run
// ended by a signal or killed) removed by a later start.
#include "core/utils/cmd/engine_config_folder.h"

#include "support/spin.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

using namespace velmorant;
using velmorant::testing::spinUntil;

namespace {

// A folder as a run leaves it, with a configuration file inside.
QString leftFolder(const QString &name)
{
    const QDir temporary(QDir::tempPath());
    temporary.mkdir(name);
    QFile config(temporary.filePath(name + QStringLiteral("/config-Xy12Zw")));
    config.open(QIODevice::WriteOnly);
    config.write("{}");
    return temporary.filePath(name);
}

bool exists(const QString &path)
{
    return QFileInfo(path).exists() || QFileInfo(path).isSymLink();
}

} // namespace

TEST(EngineConfigFolders, AStartRemovesThisUsersLeftFoldersButNoneARunningProgramHolds)
{
    if (QStandardPaths::findExecutable(QStringLiteral("flock")).isEmpty())
        GTEST_SKIP() << "util-linux's flock is not installed";
    // This process's own folder, as a connection of this run made it.
    const QString own = engineConfigFolder();
    ASSERT_TRUE(QFileInfo(own).isDir());
    EXPECT_EQ(QFileInfo(own).permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::ExeOther), 0);

    const QString killedRun = leftFolder(QStringLiteral("velmorant-engines-Ab12Cd"));
    const QString emptyLeft = QDir::tempPath() + QStringLiteral("/velmorant-engines-zz99ZZ");
    ASSERT_TRUE(QDir().mkdir(emptyLeft));
    // Another program's (a second data folder's instance): held while it runs.
    const QString running = leftFolder(QStringLiteral("velmorant-engines-Run000"));
    QProcess holder;
    holder.start(QStringLiteral("flock"),
                 {QStringLiteral("--no-fork"), running, QStringLiteral("sleep"), QStringLiteral("600")});
    ASSERT_TRUE(holder.waitForStarted());
    struct stat runningFolder {};
    ASSERT_EQ(::stat(QFile::encodeName(running).constData(), &runningFolder), 0);
    const QByteArray lockedInode = ":" + QByteArray::number(static_cast<qulonglong>(runningFolder.st_ino)) + " ";
    ASSERT_TRUE(spinUntil([&] {
        QFile locks(QStringLiteral("/proc/locks"));
        return locks.open(QIODevice::ReadOnly) && locks.readAll().contains(lockedInode);
    })) << "flock never took its lock";
    // Not of that name, or no folder of this user's.
    const QString otherName = leftFolder(QStringLiteral("velmorant-engines-abc"));
    const QString otherPrefix = leftFolder(QStringLiteral("velmorant-enginesXabcdef"));
    QFile plainFile(QDir::tempPath() + QStringLiteral("/velmorant-engines-File01"));
    ASSERT_TRUE(plainFile.open(QIODevice::WriteOnly));
    plainFile.close();
    const QTemporaryDir elsewhere;
    const QString target = leftFolder(QDir(QDir::tempPath()).relativeFilePath(elsewhere.path()));
    const QString link = QDir::tempPath() + QStringLiteral("/velmorant-engines-Link01");
    ASSERT_TRUE(QFile::link(target, link));
    QString anotherUsers;
    if (::geteuid() == 0) {
        anotherUsers = leftFolder(QStringLiteral("velmorant-engines-Nobody"));
        ASSERT_EQ(::chown(QFile::encodeName(anotherUsers).constData(), 65534, 65534), 0);
    }

    EXPECT_EQ(removeLeftEngineFolders(), 2);
    EXPECT_FALSE(exists(killedRun));
    EXPECT_FALSE(exists(emptyLeft));
    for (const QString &kept : {own, running, otherName, otherPrefix, plainFile.fileName(), link, target})
        EXPECT_TRUE(exists(kept)) << kept.toStdString();
    EXPECT_TRUE(QFile::exists(target + QStringLiteral("/config-Xy12Zw"))) << "a link is not followed";
    if (!anotherUsers.isEmpty()) {
        EXPECT_TRUE(exists(anotherUsers)) << "another user's stays";
    }

    // That program killed: its folder is left behind, and the next start takes it.
    holder.kill();
    holder.waitForFinished();
    EXPECT_EQ(removeLeftEngineFolders(), 1);
    EXPECT_FALSE(exists(running));
    EXPECT_TRUE(exists(own)) << "this run's own stays while it runs";

    QFile::remove(link);
    QFile::remove(plainFile.fileName());
    for (const QString &folder : {otherName, otherPrefix, anotherUsers})
        if (!folder.isEmpty())
            QDir(folder).removeRecursively();
}
