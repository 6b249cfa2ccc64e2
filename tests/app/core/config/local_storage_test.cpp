/*
 * Checks what opening the local storage does with the preferences double and with the old
 * "appConfig" box that the fixture writes into the documents folder. Each test sets up the old box
 * and the preference values, calls open(), then reads the results through SharedStore, stored()
 * and the recorded preference operations. Listed keys with non-empty values are copied: the token
 * in another stored form, and the sudo password outside the preferences. The old sign-in entries
 * are removed. The box file is deleted only after a full migration; failing writes or a missing
 * box key leave it for a later start.
 */
#include "support/settings_store_fixture.h"

#include "support/files.h"

#include <QFile>

using namespace velmorant;
using velmorant::testing::SettingsStoreTest;
using velmorant::testing::TestKeys;

using LocalStorageProviderTest = SettingsStoreTest;

namespace {

// The order in which the test expects migrated keys to be set in the preferences; keys not in this
// list are not migrated.
const QStringList kMigrationOrder{"tokenKey",
                                  "selectedNode",
                                  "listCustomV2ray",
                                  "currentLanguage",
                                  "selectedVpnService",
                                  "selectedProtocol",
                                  "loginRpKey",
                                  "appColorsKey",
                                  "vpnStartTime",
                                  "authDataKey",
                                  "uuidKey",
                                  "selectedCountry",
                                  "sellerId",
                                  "optionalState",
                                  "appTheme",
                                  "appIsFullyRun",
                                  "integrationPathKey",
                                  "batterOptimizeKey",
                                  "receivedNotificationKey",
                                  "killSwitchKey",
                                  "selectedDnsKey",
                                  "sudoPassKey",
                                  "isShowedHelpKey",
                                  "appNameKey",
                                  "cacheVersionKey"};

} // namespace

TEST_F(LocalStorageProviderTest, MigratesTheOldBoxAndDeletesIt)
{
    std::map<QString, QString> old;
    for (const QString &key : kMigrationOrder)
        old[key] = QStringLiteral("old ") + key;
    // The token is expected back in plain form from SharedStore but stored under tokenKey in
    // another form, as the two checks after open() show.
    old[QStringLiteral("tokenKey")] = QStringLiteral("the-old-token");
    old[QStringLiteral("currentLanguage")] = QStringLiteral("fa");
    old[QStringLiteral("sudoPassKey")] = QStringLiteral("admin password");
    // An empty old value is skipped, so the "kept" preference set below survives and no "set
    // appNameKey" is recorded.
    old[QStringLiteral("appNameKey")] = QString(); // empty: not copied
    old[QStringLiteral("unlistedKey")] = QStringLiteral("stays behind");
    writeOldBox(old);
    // Old sign-in entries that the migration is expected to remove before any key is set.
    prefs->values[QStringLiteral("username")] = QStringLiteral("u");
    prefs->values[QStringLiteral("password")] = QStringLiteral("p");
    prefs->values[QStringLiteral("appNameKey")] = QStringLiteral("kept");

    open();

    EXPECT_EQ(SharedStore::getEncryptedToken(), QStringLiteral("the-old-token"));
    EXPECT_NE(stored(QStringLiteral("tokenKey")), QStringLiteral("the-old-token"));
    EXPECT_EQ(stored(QStringLiteral("currentLanguage")), QStringLiteral("fa"));
    // Handed to the secret store (none here: kept for this session), never to the preferences.
    EXPECT_EQ(SharedStore::getSudoPass(), QStringLiteral("admin password"));
    EXPECT_EQ(stored(QStringLiteral("sudoPassKey")), QStringLiteral("<absent>"));
    EXPECT_EQ(stored(QStringLiteral("killSwitchKey")), QStringLiteral("old killSwitchKey"));
    EXPECT_EQ(stored(QStringLiteral("appNameKey")), QStringLiteral("kept"));
    EXPECT_FALSE(prefs->getString(QStringLiteral("unlistedKey")).has_value());
    EXPECT_FALSE(prefs->getString(QStringLiteral("username")).has_value());
    EXPECT_FALSE(prefs->getString(QStringLiteral("password")).has_value());
    // A successful migration deletes the old box file.
    EXPECT_FALSE(QFile::exists(Box::filePathFor(documents(), QStringLiteral("appConfig"))));

    // For example, the list opens with the two removes, then "set tokenKey", "set selectedNode"
    // and so on, with appNameKey and sudoPassKey left out.
    QStringList expected{QStringLiteral("remove username"), QStringLiteral("remove password")};
    for (const QString &key : kMigrationOrder) {
        if (key != QLatin1String("appNameKey") && key != QLatin1String("sudoPassKey"))
            expected << QStringLiteral("set ") + key;
    }
    EXPECT_EQ(prefs->operations, expected);
}

TEST_F(LocalStorageProviderTest, OpensTheBoxesInTheDocumentsFolder)
{
    open();
    ASSERT_TRUE(LocalStorageProvider::notificationsBox && LocalStorageProvider::directedDomainBox);
    EXPECT_TRUE(LocalStorageProvider::directedDomainBox->put(QStringLiteral("a.test"), QStringLiteral("{}")));
    for (const char *file : {"notifications.box", "directedappbox.box", "directeddomainbox.box"})
        EXPECT_TRUE(QFile::exists(documents() + QLatin1Char('/') + QLatin1String(file))) << file;
    // The provider holds the very preferences object the fixture made.
    EXPECT_EQ(LocalStorageProvider::prefs, prefs);
}

TEST_F(LocalStorageProviderTest, WithoutAnOldBoxNoneIsMadeAndTheOldSignInIsStillRemoved)
{
    prefs->values[QStringLiteral("username")] = QStringLiteral("u");
    prefs->values[QStringLiteral("password")] = QStringLiteral("p");
    prefs->values[QStringLiteral("currentLanguage")] = QStringLiteral("tr");
    open();
    ASSERT_NE(LocalStorageProvider::appBox, nullptr);
    // With no old file, the app box opens empty and, as the last check shows, no file is written
    // at its path.
    EXPECT_TRUE(LocalStorageProvider::appBox->keys().isEmpty());
    // Only the sign-in removals are recorded; the existing currentLanguage is not overwritten.
    EXPECT_EQ(prefs->operations, (QStringList{QStringLiteral("remove username"), QStringLiteral("remove password")}));
    EXPECT_EQ(stored(QStringLiteral("currentLanguage")), QStringLiteral("tr"));
    EXPECT_FALSE(QFile::exists(Box::filePathFor(documents(), QStringLiteral("appConfig"))));
}

TEST_F(LocalStorageProviderTest, AFailedMigrationKeepsTheOldBoxForTheNextStart)
{
    writeOldBox({{QStringLiteral("tokenKey"), QStringLiteral("tok")},
                 {QStringLiteral("currentLanguage"), QStringLiteral("ar")}});
    // Every preference write fails, so the migration stops, reports "migration ended" on standard
    // output and keeps the old box.
    prefs->failWrites = true;
    ::testing::internal::CaptureStdout();
    open();
    EXPECT_NE(::testing::internal::GetCapturedStdout().find("migration ended"), std::string::npos);
    EXPECT_TRUE(QFile::exists(Box::filePathFor(documents(), QStringLiteral("appConfig"))));

    prefs->failWrites = false;
    // Writes succeed again and the preferences start empty, so the second open() can find the
    // token and language only in the kept box.
    prefs->values.clear();
    open();
    EXPECT_EQ(SharedStore::getEncryptedToken(), QStringLiteral("tok"));
    EXPECT_EQ(SharedStore::getLanguage(), QStringLiteral("ar"));
    EXPECT_FALSE(QFile::exists(Box::filePathFor(documents(), QStringLiteral("appConfig"))));
}

TEST_F(LocalStorageProviderTest, WithoutTheBoxKeyTheOldBoxStaysUntouched)
{
    writeOldBox({{QStringLiteral("tokenKey"), QStringLiteral("tok")}});
    const QString path = Box::filePathFor(documents(), QStringLiteral("appConfig"));
    const QByteArray content = velmorant::testing::fileContent(path);
    // A non-empty file makes the byte comparison at the end meaningful.
    ASSERT_FALSE(content.isEmpty());

    // Pointing the key path at a file that does not exist leaves no key for the old box, so it is
    // neither read nor changed: the file bytes compared below stay identical.
    qputenv(KeyProvider::kPathVariable, root.filePath(QStringLiteral("missing.json")).toLocal8Bit());
    open();
    EXPECT_FALSE(prefs->getString(QStringLiteral("tokenKey")).has_value());
    EXPECT_EQ(velmorant::testing::fileContent(path), content);
}
