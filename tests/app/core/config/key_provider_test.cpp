/*
 * Tests for KeyProvider, which reads wrapped key texts from a JSON key-material file and returns
 * them unwrapped. It uses the file named by the kPathVariable environment variable, or a file
 * beside the library in the build directory when the variable is unset. ScopedKeyMaterial writes a
 * test file and points the variable at it, restoring the variable when it goes. The tests cover
 * each key accessor, the fallback path, the lengths of the development keys, empty results for
 * missing, malformed or partly bad files, and that another path or a replaced file is read again.
 */
#include "core/config/local_storage.h"

#include "support/files.h"
#include "support/test_key_material.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QSaveFile>
#include <QTemporaryDir>

using velmorant::KeyProvider;
using velmorant::testing::ScopedKeyMaterial;
using velmorant::testing::TestKeys;

TEST(KeyProvider, UnwrapsEveryKeyTextFromTheFileNamedInTheEnvironment)
{
    ScopedKeyMaterial material;
    // The material points the variable at its own file.
    EXPECT_EQ(KeyProvider::keyMaterialPath(), material.path());
    const KeyProvider keys;
    EXPECT_EQ(keys.getSuperKey(), TestKeys::superKey());
    EXPECT_EQ(keys.ENCRYPT_KEY(), TestKeys::settingsKey());
    EXPECT_EQ(keys.ENCRYPT_KEY_IV(), TestKeys::settingsIv());
    EXPECT_EQ(keys.ENCRYPT_KEY_TOKEN(), TestKeys::tokenKey());
    EXPECT_EQ(keys.ENCRYPT_KEY_IV_TOKEN(), TestKeys::tokenIv());
    EXPECT_EQ(keys.ENCRYPT_KEY_CONFIG(), TestKeys::configPassPhrase());
    EXPECT_EQ(keys.appConfigBoxKey(), TestKeys::appConfigBoxKey());
}

TEST(KeyProvider, WithoutTheVariableTheFileBesideTheLibraryIsUsed)
{
    ScopedKeyMaterial material; // restores the variable afterwards
    qunsetenv(KeyProvider::kPathVariable);
    const QString expected =
        QDir(QStringLiteral(VELMORANT_BUILD_DIR "/lib")).filePath(QStringLiteral("assets/config/key_material.json"));
    // Both paths are cleaned, so separators and dot segments do not affect the comparison.
    EXPECT_EQ(QDir::cleanPath(KeyProvider::keyMaterialPath()), QDir::cleanPath(expected));
}

TEST(KeyProvider, ShippedDevelopmentMaterialGivesUsableKeys)
{
    const KeyProvider keys(QStringLiteral(VELMORANT_SOURCE_DIR "/app/assets/config/key_material.json"));
    for (const QString &key : {keys.ENCRYPT_KEY(), keys.ENCRYPT_KEY_TOKEN()}) {
        const auto length = key.toUtf8().size();
        // Counted in UTF-8 bytes: 16, 24 or 32 are accepted.
        EXPECT_TRUE(length == 16 || length == 24 || length == 32) << key.toStdString();
    }
    EXPECT_EQ(keys.ENCRYPT_KEY_IV().toUtf8().size(), 16);
    EXPECT_EQ(keys.ENCRYPT_KEY_IV_TOKEN().toUtf8().size(), 16);
    EXPECT_FALSE(keys.ENCRYPT_KEY_CONFIG().isEmpty());
    EXPECT_EQ(keys.appConfigBoxKey(), QStringLiteral("Yb3N&kd8RmT2vwXq0Lz5Hc9Fj@7GsA=="));
    EXPECT_TRUE(keys.ENCRYPT_KEY().contains(QStringLiteral("dev"))) << "development values only";
}

TEST(KeyProvider, MissingOrMalformedMaterialGivesEmptyKeysWithoutFailing)
{
    QTemporaryDir dir;
    // A path that does not exist gives empty keys, with no error.
    const KeyProvider missing(dir.filePath(QStringLiteral("absent.json")));
    EXPECT_EQ(missing.getSuperKey(), QString());
    EXPECT_EQ(missing.ENCRYPT_KEY(), QString());
    EXPECT_EQ(missing.appConfigBoxKey(), QString());

    const auto write = [&dir](const char *name, const QByteArray &content) {
        const QString path = dir.filePath(QString::fromLatin1(name));
        EXPECT_TRUE(velmorant::testing::writeFileContent(path, content));
        return path;
    };
    // JSON cut off in the middle.
    EXPECT_EQ(KeyProvider(write("broken.json", "{\"getSuperKey\": [")).getSuperKey(), QString());

    // A key whose pieces are not four texts, and one that does not unwrap: both empty,
    // while the sound entries still work.
    ScopedKeyMaterial material;
    QFile source(material.path());
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    auto json = nlohmann::ordered_json::parse(source.readAll().toStdString());
    // Three pieces instead of the four the format needs.
    json["ENCRYPT_KEY"] = nlohmann::ordered_json::array({"a", "b", "c"});
    // Pieces of a value that does not unwrap to a key.
    json["ENCRYPT_KEY_IV"] = ScopedKeyMaterial::pieces(QByteArray("Tm70U5VwbQGkICGHsFr="));
    const KeyProvider partial(write("partial.json", QByteArray::fromStdString(json.dump())));
    EXPECT_EQ(partial.ENCRYPT_KEY(), QString());
    EXPECT_EQ(partial.ENCRYPT_KEY_IV(), QString());
    // An entry left untouched still unwraps.
    EXPECT_EQ(partial.ENCRYPT_KEY_TOKEN(), TestKeys::tokenKey());
}

TEST(KeyProvider, AnotherFileOrAChangedOneIsReadAgain)
{
    ScopedKeyMaterial first;
    // The default constructor uses the path in the variable.
    EXPECT_EQ(KeyProvider().ENCRYPT_KEY(), TestKeys::settingsKey());

    // Another path: its keys, at once.
    QTemporaryDir dir;
    auto json = nlohmann::ordered_json::parse(velmorant::testing::fileContent(first.path()).toStdString());
    json["ENCRYPT_KEY"] = ScopedKeyMaterial::wrapped(QStringLiteral("another-settings-key-0123456789a"));
    const QString other = dir.filePath(QStringLiteral("other.json"));
    ASSERT_TRUE(velmorant::testing::writeFileContent(other, QByteArray::fromStdString(json.dump())));
    qputenv(KeyProvider::kPathVariable, other.toLocal8Bit());
    EXPECT_EQ(KeyProvider().ENCRYPT_KEY(), QStringLiteral("another-settings-key-0123456789a"));
    // An explicit path takes precedence over the variable.
    EXPECT_EQ(KeyProvider(first.path()).ENCRYPT_KEY(), TestKeys::settingsKey()) << "and back";

    // The same path replaced by a new file of the same size: the new keys.
    json["ENCRYPT_KEY_TOKEN"] = ScopedKeyMaterial::wrapped(QStringLiteral("rewritten-token-key-0123456789ab"));
    // QSaveFile writes to a temporary file and renames it over the path on commit, so the path now
    // holds a new file.
    QSaveFile replacement(other);
    ASSERT_TRUE(replacement.open(QIODevice::WriteOnly));
    replacement.write(QByteArray::fromStdString(json.dump()));
    ASSERT_TRUE(replacement.commit());
    EXPECT_EQ(KeyProvider().ENCRYPT_KEY_TOKEN(), QStringLiteral("rewritten-token-key-0123456789ab"));

    // Gone: empty keys, as for a file that was never there.
    ASSERT_TRUE(QFile::remove(other));
    // Once the file is removed, every key comes back empty.
    EXPECT_EQ(KeyProvider().ENCRYPT_KEY(), QString());
    EXPECT_EQ(KeyProvider().appConfigBoxKey(), QString());
}
