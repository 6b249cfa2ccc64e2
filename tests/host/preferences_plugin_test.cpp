/*
 * Checks PreferencesFileStore, which keeps string values by key in one JSON object file. The early
 * tests cover reloads, damaged and unreadable files, refused writes, and unchanged values that
 * must not rewrite the file. The later ones cover writes spread over calls: setStringInPieces,
 * setStringQueued and removeQueued return a PieceWrite. Its writeSome moves the write on and
 * returns true when done, and kept() tells whether the change held on disk. Every change is
 * readable in memory at once, and encodedValues() counts escaped values so the tests can see what
 * was encoded again.
 */
#include "services/preferences_plugin.h"

#include "support/files.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <sys/stat.h>

#include <memory>
#include <vector>

using velmorant::host::PreferencesFileStore;
using velmorant::testing::fileContent;

TEST(PreferencesFileStore, ValuesSurviveAReloadAndKeysMayHoldSlashes)
{
    QTemporaryDir dir;
    // The support folder does not exist yet, so the writes can only succeed if the store makes it.
    const QString path = dir.filePath(QStringLiteral("support/shared_preferences.json"));
    {
        PreferencesFileStore store(path);
        // The slash must stay part of the key, not become a folder.
        EXPECT_TRUE(store.setString(QStringLiteral("Wi-Fi/Ethernet"), QStringLiteral("8.8.8.8")));
        EXPECT_TRUE(store.setString(QStringLiteral("tokenKey"), QStringLiteral("abc")));
        EXPECT_TRUE(store.remove(QStringLiteral("tokenKey")));
    }
    // A fresh store on the same path shows only what reached disk: the slash key, and no tokenKey
    // since it was removed.
    PreferencesFileStore reloaded(path);
    EXPECT_EQ(reloaded.getString(QStringLiteral("Wi-Fi/Ethernet")), QStringLiteral("8.8.8.8"));
    EXPECT_FALSE(reloaded.getString(QStringLiteral("tokenKey")).has_value());
    // Masking with both read bits must leave nothing, so neither group nor others may read the
    // file.
    EXPECT_EQ(QFile::permissions(path) & (QFileDevice::ReadGroup | QFileDevice::ReadOther), QFileDevice::Permissions{})
        << "only the user may read the store";
}

TEST(PreferencesFileStore, UnreadableFileIsMovedAsideNotOverwritten)
{
    // Broken JSON, an array, and an object with a number value each leave the store empty. Each
    // also leaves the exact bytes in <path>.corrupt.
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

// The file cut short by a crash or a full disk, at each kind of place: every
// entry before the damage is kept, now and at the next start, and the damaged
// file stays beside it.
TEST(PreferencesFileStore, ADamagedFileKeepsEveryEntryReadWholeBeforeTheDamage)
{
    // The entries are listed in the order the file holds them, so the entries a cut keeps are the
    // first ones of this list.
    const std::vector<std::pair<QString, QString>> entries = {
        {"currentLanguage", "fa"},
        {"interfaceAdapterKey", "PROXY"},
        {"loginRpKey", "v2:" + QString(600, 'a')},
        {"selectedDnsKey", "2"},
        {"selectedVpnService", "v2:0123 \"quoted\" سرور"},
        {"tokenKey", "v2:" + QString(64, 'f')}, // the last in the file
    };
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("shared_preferences.json"));
    {
        PreferencesFileStore store(path);
        for (const auto &[key, value] : entries)
            ASSERT_TRUE(store.setString(key, value));
    }
    const QByteArray whole = fileContent(path);
    // The last :" in the file precedes tokenKey's value, so + 2 is that value's first byte, and a
    // cut 10 bytes later falls inside it.
    const qsizetype lastValue = whole.lastIndexOf(":\"") + 2;
    // A cut at the last ," + 4 keeps the comma, the opening quote and two letters of the last key,
    // which drops that entry. A cut one byte short of the end loses only the closing brace, so
    // every entry stands.
    const struct {
        const char *where;
        qsizetype size;
        std::size_t kept; // entries that stand whole
    } cuts[] = {
        {"inside the last value", lastValue + 10, entries.size() - 1},
        {"inside the last key", whole.lastIndexOf(",\"") + 4, entries.size() - 1},
        {"before the closing brace", whole.size() - 1, entries.size()},
    };
    for (const auto &cut : cuts) {
        SCOPED_TRACE(cut.where);
        const QByteArray damaged = whole.left(cut.size);
        ASSERT_TRUE(velmorant::testing::writeFileContent(path, damaged));
        // The first start finds the file damaged and replaces it with the entries it kept. So the
        // second start reads it whole with the same entries, while the damaged bytes stay in
        // .corrupt.
        for (int start = 0; start < 2; ++start) {
            PreferencesFileStore store(path);
            EXPECT_EQ(store.loaded(),
                      start == 0 ? PreferencesFileStore::Loaded::damaged : PreferencesFileStore::Loaded::whole);
            EXPECT_EQ(static_cast<std::size_t>(store.keys().size()), cut.kept);
            for (std::size_t i = 0; i < cut.kept; ++i)
                EXPECT_EQ(store.getString(entries[i].first), entries[i].second) << entries[i].first.toStdString();
        }
        EXPECT_EQ(fileContent(path + QStringLiteral(".corrupt")), damaged);
    }
}

// Nothing read is no reason to write over what is there: a file that did not
// open at start may well open at the next.
TEST(PreferencesFileStore, AFileThatCannotBeReadIsNeverWrittenOver)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("shared_preferences.json"));
    {
        PreferencesFileStore earlier(path);
        ASSERT_TRUE(earlier.setString(QStringLiteral("tokenKey"), QStringLiteral("v2:00ff")));
        ASSERT_TRUE(earlier.setString(QStringLiteral("currentLanguage"), QStringLiteral("fa")));
    }
    const QByteArray before = fileContent(path);
    std::unique_ptr<PreferencesFileStore> store;
    {
        velmorant::testing::NoFreeFileHandles exhausted; // the open at start fails: too many open files
        store = std::make_unique<PreferencesFileStore>(path);
    }
    // Unreadable is not damaged: nothing is moved aside, and the store refuses every write.
    // setString and remove therefore return false, while the value still holds in memory.
    EXPECT_EQ(store->loaded(), PreferencesFileStore::Loaded::unreadable);
    EXPECT_TRUE(store->keys().isEmpty());
    EXPECT_FALSE(store->setString(QStringLiteral("currentLanguage"), QStringLiteral("en")));
    EXPECT_EQ(store->getString(QStringLiteral("currentLanguage")), QStringLiteral("en")) << "holds for this run";
    EXPECT_FALSE(store->remove(QStringLiteral("currentLanguage")));
    store.reset();
    // The file is byte for byte as before, and a store opened with free handles reads the old fa.
    EXPECT_EQ(fileContent(path), before);
    EXPECT_EQ(PreferencesFileStore(path).getString(QStringLiteral("currentLanguage")), QStringLiteral("fa"))
        << "the next start reads it";

    // A folder where the file should be: neither read nor written.
    const QString folder = dir.filePath(QStringLiteral("folder.json"));
    ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/inside")));
    // A folder at the file's path also counts as unreadable. setString fails, and the folder and
    // its content stay.
    PreferencesFileStore overFolder(folder);
    EXPECT_EQ(overFolder.loaded(), PreferencesFileStore::Loaded::unreadable);
    EXPECT_FALSE(overFolder.setString(QStringLiteral("currentLanguage"), QStringLiteral("en")));
    EXPECT_TRUE(QFileInfo(folder + QStringLiteral("/inside")).isDir());
}

TEST(PreferencesFileStore, AFailedWriteLeavesThePreviousFileIntact)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("shared_preferences.json"));
    PreferencesFileStore store(path);
    ASSERT_TRUE(store.setString(QStringLiteral("currentLanguage"), QStringLiteral("fa")));
    const QByteArray before = fileContent(path);
    {
        // With a 256-byte file size limit the 4096-character value cannot be written. The set
        // returns false and the old file stays, with no temporary file left in the folder.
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
    // This further change writes a file holding all three values, as the reload below shows.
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
    // The same value again returns true without replacing the file; a different value replaces it.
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

// Every key also holds a quote, a slash and a newline, so keys need escapes as well as values. The
// index keeps the keys apart.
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
    // The written file must parse as plain JSON and equal the object that was set, escapes
    // included.
    const QJsonDocument written = QJsonDocument::fromJson(fileContent(path), &error);
    ASSERT_EQ(error.error, QJsonParseError::NoError) << fileContent(path).constData();
    EXPECT_EQ(written.object(), expected);

    // A file an earlier version wrote (or one laid out by hand) reads back value for value.
    for (const auto format : {QJsonDocument::Compact, QJsonDocument::Indented}) {
        // Compact and indented layouts of the same object must both read back every key and value,
        // with no extra key.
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
    // One value is 1 << 20 characters and the other 4096. Since encodedValues() counts each value
    // the store escapes, it shows whether these are ever escaped again.
    const QString dashboard(1 << 20, QLatin1Char('c'));
    PreferencesFileStore store(path);
    ASSERT_TRUE(store.setString(QStringLiteral("loginRpKey"), dashboard));
    ASSERT_TRUE(store.setString(QStringLiteral("selectedProtocol"), dashboard.left(4096)));
    const std::size_t before = store.encodedValues();

    for (const char *language : {"fa", "en", "ar"})
        ASSERT_TRUE(store.setString(QStringLiteral("currentLanguage"), QString::fromLatin1(language)));
    ASSERT_TRUE(store.remove(QStringLiteral("selectedProtocol")));
    // The three language changes count three. Removing selectedProtocol escapes nothing, and
    // neither large value is escaped again.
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
    // The file is written 64 KiB a call and stays the old one until the final call.
    EXPECT_EQ(store.getString(QStringLiteral("loginRpKey")), QString::fromLatin1(large)) << "in memory at once";
    int calls = 1;
    while (!write->writeSome(64 * 1024)) {
        EXPECT_EQ(fileContent(path), before) << "the old file until the new one is whole";
        ++calls;
    }
    // The new file is over 300 KiB, so 64 KiB a call takes at least five calls. calls starts at 1
    // to count the call that returns true.
    EXPECT_GE(calls, 5);
    EXPECT_TRUE(write->kept());
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), onlyTheStore);
    PreferencesFileStore reloaded(path);
    EXPECT_EQ(reloaded.getString(QStringLiteral("loginRpKey")), QString::fromLatin1(large));
    EXPECT_EQ(reloaded.getString(QStringLiteral("currentLanguage")), QStringLiteral("fa"));

    // Unchanged and on disk: nothing to write.
    const auto again = store.setStringInPieces(QStringLiteral("loginRpKey"), large);
    // An unchanged value already on disk gives a write that is done on its first call and counts
    // as kept.
    EXPECT_TRUE(again->writeSome(1));
    EXPECT_TRUE(again->kept());

    // A failed write leaves the old file and no new one behind.
    const QByteArray whole = fileContent(path);
    {
        // The limit admits the current file but not one holding the doubled value. So the write
        // runs to its end, fails, and leaves the old file with no temporary beside it.
        velmorant::testing::FileSizeLimit limit(whole.size() + 1024);
        const auto refused = store.setStringInPieces(QStringLiteral("loginRpKey"), large + large);
        while (!refused->writeSome(64 * 1024)) {
        }
        EXPECT_FALSE(refused->kept());
    }
    EXPECT_EQ(fileContent(path), whole);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), onlyTheStore);
}

// A large value costs no pass over it when set: it is escaped while written,
// a piece a call, and a value without escapes is then kept as its own body.
// Setting a small value again while it is written does not write it whole.
TEST(PreferencesFileStore, ALargeValueIsEscapedAndWrittenOnlyAPieceACall)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("shared_preferences.json"));
    // The repeated piece mixes a quote, a backslash, a newline, a control character and two
    // non-ASCII characters, so the value needs escapes all through.
    QByteArray awkward;
    while (awkward.size() < 300 * 1024)
        awkward += QStringLiteral("ab\"c\\d\ne\u0001f\u0634\U0001F600 ").toUtf8();
    const QByteArray plain(300 * 1024, 'c');
    PreferencesFileStore store(path);

    // With escapes it stays as set; without, it counts as escaped once written.
    for (const auto &[large, counted] : {std::pair{awkward, 0u}, std::pair{plain, 1u}}) {
        const std::size_t before = store.encodedValues();
        const auto write = store.setStringInPieces(QStringLiteral("loginRpKey"), large);
        EXPECT_EQ(store.encodedValues(), before) << "nothing escaped when set";
        EXPECT_EQ(store.getString(QStringLiteral("loginRpKey")), QString::fromUtf8(large)) << "in memory at once";
        int calls = 1;
        while (!write->writeSome(64 * 1024))
            ++calls;
        // Each value is over 300 KiB, and the awkward one is larger once escaped, so both take at
        // least five 64 KiB calls.
        EXPECT_GE(calls, 5);
        ASSERT_TRUE(write->kept());
        EXPECT_EQ(store.encodedValues() - before, counted);
        EXPECT_EQ(PreferencesFileStore(path).getString(QStringLiteral("loginRpKey")), QString::fromUtf8(large));
    }
    // The plain value is its own body now: a small change escapes only itself,
    // and the same value again is no change.
    const std::size_t before = store.encodedValues();
    ASSERT_TRUE(store.setString(QStringLiteral("currentLanguage"), QStringLiteral("fa")));
    EXPECT_EQ(store.encodedValues() - before, 1u);
    EXPECT_TRUE(store.setStringInPieces(QStringLiteral("loginRpKey"), plain)->writeSome(1));

    // A value with escapes stays as set and is escaped again by a later write.
    const auto write = store.setStringInPieces(QStringLiteral("loginRpKey"), awkward);
    while (!write->writeSome(64 * 1024)) {
    }
    // The reload below and the JSON parse show that this small change wrote a whole, valid file
    // around the awkward value.
    ASSERT_TRUE(store.setString(QStringLiteral("currentLanguage"), QStringLiteral("en")));
    PreferencesFileStore reloaded(path);
    EXPECT_EQ(reloaded.getString(QStringLiteral("loginRpKey")), QString::fromUtf8(awkward));
    EXPECT_EQ(reloaded.getString(QStringLiteral("currentLanguage")), QStringLiteral("en"));
    EXPECT_TRUE(QJsonDocument::fromJson(fileContent(path)).isObject()) << "the file stays JSON";

    const auto going = store.setStringInPieces(QStringLiteral("loginRpKey"), plain);
    ASSERT_FALSE(going->writeSome(1024));
    // A real change would write the file at once and finish the piece write with it. Setting the
    // language to what it already is writes nothing.
    EXPECT_TRUE(store.setString(QStringLiteral("currentLanguage"), QStringLiteral("en")));
    EXPECT_FALSE(going->writeSome(1024)) << "an unchanged value leaves the write going in pieces";
    while (!going->writeSome(64 * 1024)) {
    }
    EXPECT_TRUE(going->kept());
    PreferencesFileStore last(path);
    EXPECT_EQ(last.getString(QStringLiteral("loginRpKey")), QString::fromLatin1(plain));
    EXPECT_EQ(last.getString(QStringLiteral("currentLanguage")), QStringLiteral("en"));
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
    // Only the older write is driven to its end. The newer one then completes on a 1-byte call,
    // which shows the older write carried selectedProtocol too.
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
    // No temporary file is left beside the store once the closing store has finished the write.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("shared_preferences.json")});
}

TEST(PreferencesFileStore, QueuedChangesWaitForTheWriteGoingAndLandTogether)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("shared_preferences.json"));
    const QStringList onlyTheStore{QStringLiteral("shared_preferences.json")};
    PreferencesFileStore store(path);
    const auto small = store.setStringQueued(QStringLiteral("currentLanguage"), QStringLiteral("fa"));
    EXPECT_TRUE(small->writeSome(64 * 1024)) << "a small file is written in the first call";
    EXPECT_TRUE(small->kept());
    EXPECT_EQ(PreferencesFileStore(path).getString(QStringLiteral("currentLanguage")), QStringLiteral("fa"));

    // The 300 KiB value makes every later file need several 64 KiB calls, so queued writes can be
    // seen waiting.
    ASSERT_TRUE(store.setString(QStringLiteral("loginRpKey"), QString(300 * 1024, QLatin1Char('c'))));
    const QByteArray before = fileContent(path);
    const auto first = store.setStringQueued(QStringLiteral("usageTrafficUp"), QStringLiteral("1.5"));
    EXPECT_EQ(store.getString(QStringLiteral("usageTrafficUp")), QStringLiteral("1.5")) << "in memory at once";
    // A change every call while the first is written: none of them restarts
    // it, and all of them go to disk together in the next write.
    std::vector<std::unique_ptr<velmorant::embedder::PieceWrite>> later;
    int calls = 0;
    while (!first->writeSome(64 * 1024)) {
        EXPECT_EQ(fileContent(path), before) << "the old file until the new one is whole";
        // Each turn queues a new change while the first write goes on. The bound of 10 turns stops
        // the test if the first write never ends.
        later.push_back(store.setStringQueued(QStringLiteral("sendTrafficTime"), QString::number(++calls)));
        ASSERT_LT(calls, 10);
    }
    // The file is over 300 KiB and takes five or more calls, so at least four turns queue a
    // change.
    EXPECT_GE(calls, 4);
    later.push_back(store.removeQueued(QStringLiteral("currentLanguage")));
    EXPECT_TRUE(first->kept());
    PreferencesFileStore afterFirst(path);
    EXPECT_EQ(afterFirst.getString(QStringLiteral("usageTrafficUp")), QStringLiteral("1.5"));
    // The first file holds only its own change; the changes queued meanwhile are not in it.
    EXPECT_FALSE(afterFirst.getString(QStringLiteral("sendTrafficTime")).has_value());

    const QByteArray firstFile = fileContent(path);
    int more = 0;
    // All the queued changes and the removal travel in one later write, driven here through the
    // first of them. The rest are then done at writeSome(0).
    while (!later.front()->writeSome(64 * 1024)) {
        EXPECT_EQ(fileContent(path), firstFile);
        ASSERT_LT(++more, 10);
    }
    for (const auto &write : later)
        EXPECT_TRUE(write->writeSome(0) && write->kept());
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), onlyTheStore);
    PreferencesFileStore reloaded(path);
    // The last queued number wins, the removal holds, and the large value is carried over.
    EXPECT_EQ(reloaded.getString(QStringLiteral("sendTrafficTime")), QString::number(calls));
    EXPECT_FALSE(reloaded.getString(QStringLiteral("currentLanguage")).has_value());
    EXPECT_EQ(reloaded.getString(QStringLiteral("loginRpKey"))->size(), 300 * 1024);
}

TEST(PreferencesFileStore, QueuedChangesAreCarriedByAWriteAtOnceOrFailWithTheirWrite)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("shared_preferences.json"));
    const QStringList onlyTheStore{QStringLiteral("shared_preferences.json")};
    const QString large(300 * 1024, QLatin1Char('c'));
    auto store = std::make_unique<PreferencesFileStore>(path);
    ASSERT_TRUE(store->setString(QStringLiteral("loginRpKey"), large));

    // Going and queued: a write at once meanwhile takes both along.
    const auto going = store->setStringQueued(QStringLiteral("usageTrafficUp"), QStringLiteral("1.5"));
    ASSERT_FALSE(going->writeSome(64 * 1024));
    const auto queued = store->setStringQueued(QStringLiteral("usageTrafficDown"), QStringLiteral("2.5"));
    // A waiting write is not done on writeSome(0), since it waits for the write going.
    ASSERT_FALSE(queued->writeSome(0));
    EXPECT_TRUE(store->setString(QStringLiteral("isExpire"), QStringLiteral("1")));
    {
        PreferencesFileStore reloaded(path);
        EXPECT_EQ(reloaded.getString(QStringLiteral("usageTrafficUp")), QStringLiteral("1.5"));
        EXPECT_EQ(reloaded.getString(QStringLiteral("usageTrafficDown")), QStringLiteral("2.5"));
        EXPECT_EQ(reloaded.getString(QStringLiteral("isExpire")), QStringLiteral("1"));
    }
    // Both writes are done at writeSome(0) with no work left, since setString already put their
    // changes on disk.
    EXPECT_TRUE(going->writeSome(0) && going->kept());
    EXPECT_TRUE(queued->writeSome(0) && queued->kept());
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), onlyTheStore);

    // A refused write fails the going change and the queued ones, leaves the
    // old file and no new one behind, and the next change writes them all.
    const QByteArray whole = fileContent(path);
    {
        velmorant::testing::FileSizeLimit limit(100 * 1024); // either new file is larger
        const auto refused = store->setStringQueued(QStringLiteral("usageTrafficUp"), QStringLiteral("3.5"));
        ASSERT_FALSE(refused->writeSome(64 * 1024));
        const auto alsoRefused = store->removeQueued(QStringLiteral("isExpire"));
        while (!refused->writeSome(64 * 1024)) {
        }
        while (!alsoRefused->writeSome(64 * 1024)) {
        }
        EXPECT_FALSE(refused->kept());
        EXPECT_FALSE(alsoRefused->kept());
        EXPECT_EQ(fileContent(path), whole);
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), onlyTheStore);
    }
    // The refused change still holds in memory and reaches disk with the next write, the one made
    // when the store closes below.
    EXPECT_EQ(store->getString(QStringLiteral("usageTrafficUp")), QStringLiteral("3.5")) << "holds for this run";

    // Left queued, the changes are written when the store closes.
    {
        const auto begun = store->setStringQueued(QStringLiteral("usageTrafficDown"), QStringLiteral("4.5"));
        ASSERT_FALSE(begun->writeSome(1024));
        const auto waiting = store->setStringQueued(QStringLiteral("sendTrafficTime"), QStringLiteral("30"));
        // Both PieceWrite objects outlive the store and still answer writeSome(0) and kept() after
        // it is gone.
        store.reset();
        EXPECT_TRUE(begun->writeSome(0) && begun->kept());
        EXPECT_TRUE(waiting->writeSome(0) && waiting->kept());
    }
    PreferencesFileStore reloaded(path);
    EXPECT_EQ(reloaded.getString(QStringLiteral("usageTrafficUp")), QStringLiteral("3.5"));
    EXPECT_EQ(reloaded.getString(QStringLiteral("usageTrafficDown")), QStringLiteral("4.5"));
    EXPECT_EQ(reloaded.getString(QStringLiteral("sendTrafficTime")), QStringLiteral("30"));
    // The refused removal of isExpire was carried by the write at close, together with the refused
    // 3.5.
    EXPECT_FALSE(reloaded.getString(QStringLiteral("isExpire")).has_value());
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), onlyTheStore);
}
