#include "services/preferences_plugin.h"

#include "support/files.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <sys/stat.h>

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
    // The refused value still holds for this run; set again, it is written,
    // not taken for one already on disk.
    EXPECT_EQ(store.getString(QStringLiteral("loginRpKey"))->size(), 4096);
    EXPECT_TRUE(store.setString(QStringLiteral("loginRpKey"), QString(4096, QLatin1Char('a'))));
    ASSERT_TRUE(store.setString(QStringLiteral("cacheVersionKey"), QStringLiteral("2.4.0")));
    PreferencesFileStore reloaded(path);
    EXPECT_EQ(reloaded.getString(QStringLiteral("currentLanguage")), QStringLiteral("fa"));
    EXPECT_EQ(reloaded.getString(QStringLiteral("cacheVersionKey")), QStringLiteral("2.4.0"));
    EXPECT_EQ(reloaded.getString(QStringLiteral("loginRpKey"))->size(), 4096);
}

TEST(PreferencesFileStore, AnUnchangedValueDoesNotRewriteTheFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("shared_preferences.json"));
    // Each write replaces the file by renaming a new one over it.
    const auto fileId = [&path] {
        struct stat info {};
        return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_ino : ino_t{0};
    };
    PreferencesFileStore store(path);
    ASSERT_TRUE(store.setString(QStringLiteral("loginRpKey"), QStringLiteral("large")));
    const ino_t written = fileId();
    ASSERT_NE(written, ino_t{0});
    EXPECT_TRUE(store.setString(QStringLiteral("loginRpKey"), QStringLiteral("large")));
    EXPECT_EQ(fileId(), written);
    EXPECT_TRUE(store.setString(QStringLiteral("loginRpKey"), QStringLiteral("larger")));
    EXPECT_NE(fileId(), written);
    EXPECT_EQ(PreferencesFileStore(path).getString(QStringLiteral("loginRpKey")), QStringLiteral("larger"));
}

namespace {

// Values that need the file's escapes, and some that do not.
const QStringList kAwkwardValues = {
    QString(),
    QStringLiteral("plain"),
    QStringLiteral("quote \" backslash \\ slash /"),
    QStringLiteral("line\nbreak\ttab\rreturn\bback\fform"),
    QStringLiteral("control ") + QChar(0x01) + QChar(0x1f) + QChar(0x7f),
    QStringLiteral("ÿ فارسی 中文 😀"),
};

QJsonObject awkwardObject()
{
    QJsonObject object;
    for (int i = 0; i < kAwkwardValues.size(); ++i)
        object.insert(QStringLiteral("key \"%1\"/\n").arg(i), kAwkwardValues[i]);
    return object;
}

} // namespace

TEST(PreferencesFileStore, TheFileStaysTheJsonObjectEarlierVersionsWroteAndRead)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("shared_preferences.json"));
    const QJsonObject expected = awkwardObject();
    {
        PreferencesFileStore store(path);
        for (auto it = expected.begin(); it != expected.end(); ++it)
            ASSERT_TRUE(store.setString(it.key(), it.value().toString()));
    }
    QJsonParseError error{};
    const QJsonDocument written = QJsonDocument::fromJson(fileContent(path), &error);
    ASSERT_EQ(error.error, QJsonParseError::NoError) << fileContent(path).constData();
    EXPECT_EQ(written.object(), expected);

    // A file an earlier version wrote (or one laid out by hand) reads back value for value.
    for (const auto format : {QJsonDocument::Compact, QJsonDocument::Indented}) {
        ASSERT_TRUE(velmorant::testing::writeFileContent(path, QJsonDocument(expected).toJson(format)));
        PreferencesFileStore earlier(path);
        for (auto it = expected.begin(); it != expected.end(); ++it)
            EXPECT_EQ(earlier.getString(it.key()), it.value().toString()) << qPrintable(it.key());
        EXPECT_EQ(earlier.keys().size(), expected.size());
    }
}

TEST(PreferencesFileStore, ASmallChangeDoesNotEncodeTheLargeValuesAgain)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("shared_preferences.json"));
    const QString dashboard(1 << 20, QLatin1Char('c'));
    PreferencesFileStore store(path);
    ASSERT_TRUE(store.setString(QStringLiteral("loginRpKey"), dashboard));
    ASSERT_TRUE(store.setString(QStringLiteral("selectedProtocol"), dashboard.left(4096)));
    const std::size_t before = store.encodedValues();

    for (const char *language : {"fa", "en", "ar"})
        ASSERT_TRUE(store.setString(QStringLiteral("currentLanguage"), QString::fromLatin1(language)));
    ASSERT_TRUE(store.remove(QStringLiteral("selectedProtocol")));
    EXPECT_EQ(store.encodedValues() - before, 3u) << "only the language, once per change";

    PreferencesFileStore reloaded(path);
    EXPECT_EQ(reloaded.getString(QStringLiteral("loginRpKey")), dashboard);
    EXPECT_EQ(reloaded.getString(QStringLiteral("currentLanguage")), QStringLiteral("ar"));
    EXPECT_FALSE(reloaded.getString(QStringLiteral("selectedProtocol")).has_value());
}

TEST(PreferencesFileStore, AValueWrittenInPiecesReplacesTheFileOnlyWhenWhole)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("shared_preferences.json"));
    const QStringList onlyTheStore{QStringLiteral("shared_preferences.json")};
    const QByteArray large(300 * 1024, 'c');
    PreferencesFileStore store(path);
    ASSERT_TRUE(store.setString(QStringLiteral("currentLanguage"), QStringLiteral("fa")));
    const QByteArray before = fileContent(path);

    const auto write = store.setStringInPieces(QStringLiteral("loginRpKey"), large);
    EXPECT_EQ(store.getString(QStringLiteral("loginRpKey")), QString::fromLatin1(large)) << "in memory at once";
    int calls = 1;
    while (!write->writeSome(64 * 1024)) {
        EXPECT_EQ(fileContent(path), before) << "the old file until the new one is whole";
        ++calls;
    }
    EXPECT_GE(calls, 5);
    EXPECT_TRUE(write->kept());
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), onlyTheStore);
    PreferencesFileStore reloaded(path);
    EXPECT_EQ(reloaded.getString(QStringLiteral("loginRpKey")), QString::fromLatin1(large));
    EXPECT_EQ(reloaded.getString(QStringLiteral("currentLanguage")), QStringLiteral("fa"));

    // Unchanged and on disk: nothing to write.
    const auto again = store.setStringInPieces(QStringLiteral("loginRpKey"), large);
    EXPECT_TRUE(again->writeSome(1));
    EXPECT_TRUE(again->kept());

    // A failed write leaves the old file and no new one behind.
    const QByteArray whole = fileContent(path);
    {
        velmorant::testing::FileSizeLimit limit(whole.size() + 1024);
        const auto refused = store.setStringInPieces(QStringLiteral("loginRpKey"), large + large);
        while (!refused->writeSome(64 * 1024)) {
        }
        EXPECT_FALSE(refused->kept());
    }
    EXPECT_EQ(fileContent(path), whole);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), onlyTheStore);
}

TEST(PreferencesFileStore, AChangeDuringAWriteInPiecesCarriesItAlong)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("shared_preferences.json"));
    const QByteArray first(200 * 1024, 'a');
    const QByteArray second(200 * 1024, 'b');
    PreferencesFileStore store(path);

    // A small change: written at once, with the value in progress.
    const auto write = store.setStringInPieces(QStringLiteral("loginRpKey"), first);
    ASSERT_FALSE(write->writeSome(1024));
    ASSERT_TRUE(store.setString(QStringLiteral("currentLanguage"), QStringLiteral("fa")));
    EXPECT_TRUE(write->writeSome(1)) << "finished by the change";
    EXPECT_TRUE(write->kept());
    EXPECT_EQ(PreferencesFileStore(path).getString(QStringLiteral("loginRpKey")), QString::fromLatin1(first));

    // A newer value in pieces: the older write goes on with it, and the file
    // never holds the older one over the newer.
    const auto older = store.setStringInPieces(QStringLiteral("loginRpKey"), second);
    ASSERT_FALSE(older->writeSome(1024));
    const auto newer = store.setStringInPieces(QStringLiteral("selectedProtocol"), first);
    while (!older->writeSome(64 * 1024)) {
    }
    EXPECT_TRUE(newer->writeSome(1));
    EXPECT_TRUE(older->kept() && newer->kept());
    PreferencesFileStore reloaded(path);
    EXPECT_EQ(reloaded.getString(QStringLiteral("loginRpKey")), QString::fromLatin1(second));
    EXPECT_EQ(reloaded.getString(QStringLiteral("selectedProtocol")), QString::fromLatin1(first));
    EXPECT_EQ(reloaded.getString(QStringLiteral("currentLanguage")), QStringLiteral("fa"));

    // Left unfinished, it is finished when the store closes.
    {
        PreferencesFileStore closing(path);
        const auto dropped = closing.setStringInPieces(QStringLiteral("loginRpKey"), first);
        ASSERT_FALSE(dropped->writeSome(1024));
    }
    EXPECT_EQ(PreferencesFileStore(path).getString(QStringLiteral("loginRpKey")), QString::fromLatin1(first));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("shared_preferences.json")});
}
