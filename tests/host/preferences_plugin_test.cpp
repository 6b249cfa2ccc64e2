#include "services/preferences_plugin.h"

#include "support/files.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using velmorant::host::PreferencesFileStore;
using velmorant::testing::fileContent;

TEST(PreferencesFileStore, ValuesSurviveAReloadAndKeysMayHoldSlashes)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("support/shared_preferences.json"));
    {
        PreferencesFileStore store(path);
        EXPECT_TRUE(store.setString(QStringLiteral("Wi-Fi/Ethernet"), QStringLiteral("8.8.8.8")));
        EXPECT_TRUE(store.setString(QStringLiteral("tokenKey"), QStringLiteral("abc")));
        EXPECT_TRUE(store.remove(QStringLiteral("tokenKey")));
    }
    PreferencesFileStore reloaded(path);
    EXPECT_EQ(reloaded.getString(QStringLiteral("Wi-Fi/Ethernet")), QStringLiteral("8.8.8.8"));
    EXPECT_FALSE(reloaded.getString(QStringLiteral("tokenKey")).has_value());
    EXPECT_EQ(QFile::permissions(path) & (QFileDevice::ReadGroup | QFileDevice::ReadOther), QFileDevice::Permissions{})
        << "only the user may read the store";
}

TEST(PreferencesFileStore, UnreadableFileIsMovedAsideNotOverwritten)
{
    for (const QByteArray &content : {QByteArray("{not json"), QByteArray("[1,2]"), QByteArray("{\"k\": 3}")}) {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("shared_preferences.json"));
        ASSERT_TRUE(velmorant::testing::writeFileContent(path, content));

        PreferencesFileStore store(path);
        EXPECT_TRUE(store.keys().isEmpty()) << content.constData();
        QFile aside(path + QStringLiteral(".corrupt"));
        ASSERT_TRUE(aside.open(QIODevice::ReadOnly)) << content.constData();
        EXPECT_EQ(aside.readAll(), content);
    }
}

TEST(PreferencesFileStore, AFailedWriteLeavesThePreviousFileIntact)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("shared_preferences.json"));
    PreferencesFileStore store(path);
    ASSERT_TRUE(store.setString(QStringLiteral("currentLanguage"), QStringLiteral("fa")));
    const QByteArray before = fileContent(path);
    {
        velmorant::testing::FileSizeLimit limit(256);
        EXPECT_FALSE(store.setString(QStringLiteral("loginRpKey"), QString(4096, QLatin1Char('a'))));
    }
    EXPECT_EQ(fileContent(path), before);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("shared_preferences.json")})
        << "no half-written file is left behind";
    // The refused value still holds for this run; the next good write keeps both.
    EXPECT_EQ(store.getString(QStringLiteral("loginRpKey"))->size(), 4096);
    ASSERT_TRUE(store.setString(QStringLiteral("cacheVersionKey"), QStringLiteral("2.4.0")));
    PreferencesFileStore reloaded(path);
    EXPECT_EQ(reloaded.getString(QStringLiteral("currentLanguage")), QStringLiteral("fa"));
    EXPECT_EQ(reloaded.getString(QStringLiteral("cacheVersionKey")), QStringLiteral("2.4.0"));
}
