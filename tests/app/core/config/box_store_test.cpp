/*
 * Tests Box, a file of string keys and values opened from a folder by name, plain or encrypted
 * with a key. Each test works in a QTemporaryDir and inspects the file at Box::filePathFor. Values
 * survive reopening in insertion order, and an encrypted file does not hold the plain text. The
 * file cannot be read by group or others. A CreateOnWrite box makes no file until its first put,
 * and an unreadable file is renamed with a ".corrupt" suffix while the box starts empty. A write
 * cut short by a file-size limit leaves the earlier file as it was.
 */
#include "core/config/box_store.h"

#include "support/files.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using velmorant::Box;
using velmorant::testing::fileContent;

namespace {

// The key for the encrypted cases; as the last check below shows, a short key such as "short"
// makes open throw std::invalid_argument.
const QByteArray kKey("Yb3N&kd8RmT2vwXq0Lz5Hc9Fj@7GsA==");


} // namespace

TEST(Box, ValuesSurviveReopeningPlainAndEncrypted)
{
    QTemporaryDir dir;
    // The loop runs twice: plain under "directedDomainBox", then encrypted with kKey under
    // "appConfig".
    for (const std::optional<QByteArray> &key : {std::optional<QByteArray>(), std::optional<QByteArray>(kKey)}) {
        const QString name = key ? QStringLiteral("appConfig") : QStringLiteral("directedDomainBox");
        {
            auto box = Box::open(dir.path(), name, key);
            EXPECT_TRUE(box->put(QStringLiteral("b.test"), QStringLiteral("secret value 1")));
            EXPECT_TRUE(box->put(QStringLiteral("a.test"), QStringLiteral("2")));
            // Removing a key that was never put still reports success.
            EXPECT_TRUE(box->remove(QStringLiteral("missing")));
        }
        const QString path = Box::filePathFor(dir.path(), name);
        // The file name is the box name in lowercase plus ".box", for example "appConfig" gives
        // "appconfig.box".
        EXPECT_TRUE(path.endsWith(name.toLower() + QStringLiteral(".box")));
        // The plain value appears in the file's bytes exactly when no key is given.
        EXPECT_EQ(fileContent(path).contains("secret value"), !key.has_value());
        EXPECT_EQ(QFile::permissions(path) & (QFileDevice::ReadGroup | QFileDevice::ReadOther),
                  QFileDevice::Permissions{});
        auto reopened = Box::open(dir.path(), name, key);
        EXPECT_EQ(reopened->keys(), (QStringList{"b.test", "a.test"})) << "insertion order";
        EXPECT_EQ(reopened->get(QStringLiteral("b.test")), QStringLiteral("secret value 1"));
        EXPECT_TRUE(reopened->deleteFromDisk());
        EXPECT_FALSE(QFile::exists(path));
    }
}

TEST(Box, OpenedToCreateOnWriteAMissingFileWaitsForTheFirstWrite)
{
    QTemporaryDir dir;
    const QString path = Box::filePathFor(dir.path(), QStringLiteral("appConfig"));
    auto box = Box::open(dir.path(), QStringLiteral("appConfig"), kKey, Box::MissingFile::CreateOnWrite);
    // A missing file opened with CreateOnWrite gives an empty box, and deleteFromDisk returns true
    // even though there is no file to delete.
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_TRUE(box->keys().isEmpty());
    EXPECT_TRUE(box->deleteFromDisk());
    EXPECT_FALSE(QFile::exists(path));

    ASSERT_TRUE(box->put(QStringLiteral("tokenKey"), QStringLiteral("t")));
    EXPECT_TRUE(QFile::exists(path));
    // An existing file is read as by a plain open.
    auto reopened = Box::open(dir.path(), QStringLiteral("appConfig"), kKey, Box::MissingFile::CreateOnWrite);
    EXPECT_EQ(reopened->get(QStringLiteral("tokenKey")), QStringLiteral("t"));
}

TEST(Box, AnUnreadableFileIsMovedAsideAndTheBoxStartsEmpty)
{
    QTemporaryDir dir;
    {
        auto box = Box::open(dir.path(), QStringLiteral("appConfig"), kKey);
        box->put(QStringLiteral("tokenKey"), QStringLiteral("t"));
    }
    const QString encryptedPath = Box::filePathFor(dir.path(), QStringLiteral("appConfig"));
    const QByteArray encrypted = fileContent(encryptedPath);
    const QString plainPath = Box::filePathFor(dir.path(), QStringLiteral("notifications"));
    const struct {
        QString path;
        QByteArray content;
        std::optional<QByteArray> key;
    } cases[] = {
        {encryptedPath, encrypted, QByteArray(32, 'w')}, // another key
        {plainPath, "{not json", std::nullopt},
        {plainPath, "{\"k\": 3}", std::nullopt},
        {plainPath, "[]", std::nullopt},
    };
    for (const auto &c : cases) {
        ASSERT_TRUE(velmorant::testing::writeFileContent(c.path, c.content));
        ::testing::internal::CaptureStdout();
        auto box = Box::open(dir.path(), QFileInfo(c.path).baseName(), c.key);
        // Moving the unreadable file aside is announced on stdout with the words "moved to".
        EXPECT_NE(::testing::internal::GetCapturedStdout().find("moved to"), std::string::npos);
        EXPECT_TRUE(box->keys().isEmpty()) << c.content.constData();
        // The moved copy keeps the exact bytes that failed to load.
        EXPECT_EQ(fileContent(c.path + QStringLiteral(".corrupt")), c.content);
    }
    EXPECT_THROW(Box::open(dir.path(), QStringLiteral("appConfig"), QByteArray("short")), std::invalid_argument);
}

TEST(Box, AFailedWriteLeavesThePreviousFileIntact)
{
    QTemporaryDir dir;
    auto box = Box::open(dir.path(), QStringLiteral("directedDomainBox"));
    ASSERT_TRUE(box->put(QStringLiteral("a.test"), QStringLiteral("{}")));
    const QString path = Box::filePathFor(dir.path(), QStringLiteral("directedDomainBox"));
    const QByteArray before = fileContent(path);
    {
        velmorant::testing::FileSizeLimit limit(256);
        // The 256-byte limit makes this 4096-character write fail, so put returns false and the
        // file on disk still holds the old value.
        EXPECT_FALSE(box->put(QStringLiteral("b.test"), QString(4096, QLatin1Char('b'))));
    }
    EXPECT_EQ(fileContent(path), before);
    {
        // The empty file of a new box, cut short, is not left behind. (The
        // limit cuts the captured debug line too: only captured, not read.)
        velmorant::testing::FileSizeLimit limit(1);
        ::testing::internal::CaptureStdout();
        auto fresh = Box::open(dir.path(), QStringLiteral("notifications"));
        ::testing::internal::GetCapturedStdout();
        EXPECT_TRUE(fresh->keys().isEmpty());
        EXPECT_FALSE(QFile::exists(Box::filePathFor(dir.path(), QStringLiteral("notifications"))));
    }
    // Only the first box's file is left: the failed writes leave no temporary file, and the new
    // box leaves no empty file.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("directeddomainbox.box")});
}
