// Installing the shipped macOS assets under the home folder, against a
// throw-away home, a throw-away asset bundle and the stand-in tools.
#include "core/utils/aes256.h"
#include "core/utils/asset_bundle.h"
#include "core/utils/cmd/commands_unix.h"
#include "core/utils/cmd/sudo_run.h"
#include "core/utils/common_util.h"
#include "data/datastores/local/singletons.h"

#include "core/utils/file_stamp.h"

#include "support/child_processes.h"
#include "support/files.h"
#include "support/settings_store_fixture.h"
#include "support/spin.h"
#include "support/standin_tools.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <functional>
#include <map>

#include <fcntl.h>
#include <sys/stat.h>

using namespace velmorant;
using velmorant::testing::kWait;
using velmorant::testing::nothingHappens;
using velmorant::testing::runTask;
using velmorant::testing::spinUntil;

namespace {

using velmorant::testing::writeFile;

// The installation as the program starts it, its shell started by the command layer.
QCoro::Task<void> installAssets()
{
    // The launcher starts each command through CommandsUnix::startNewProcessTerminal. The tests
    // then read the mkdir, chmod and sudo calls recorded by tools.
    return moveAssetFileToCorrectPath(
        [](QStringList arguments) { return CommandsUnix::startNewProcessTerminal(std::move(arguments)); });
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    // "<absent>" makes a missing file compare unequal to any expected content, and it shows up
    // plainly in failure messages.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<absent>");
}

} // namespace

// Each test gets an empty temporary home, which HOME points to, and an empty temporary asset
// bundle. The sudo password of tools and the session's administrator password are set to the same
// value.
class AssetInstallation : public velmorant::testing::SettingsStoreTest {
protected:
    void SetUp() override
    {
        SettingsStoreTest::SetUp();
        open();
        // HOME is saved here and restored in TearDown, because the install folder is derived from
        // it.
        m_previousHome = qgetenv("HOME");
        qputenv("HOME", home.path().toLocal8Bit());
        AssetBundle::setRoot(bundle.path());
        tools.setSudoPassword(QStringLiteral("admin-pw"));
        session.setAdminPassword(QStringLiteral("admin-pw"));
    }
    void TearDown() override
    {
        // TearDown runs before the members are destroyed, so the installation's child processes
        // finish while home and bundle still exist.
        EXPECT_TRUE(velmorant::testing::waitForChildProcesses());
        // An empty root restores the default bundle location.
        AssetBundle::setRoot(QString());
        qputenv("HOME", m_previousHome);
        SettingsStoreTest::TearDown();
    }

    // Writes the bundle's assets and a manifest listing them in the given order.
    void ship(const std::vector<std::pair<QString, QByteArray>> &assets)
    {
        // ordered_json keeps keys in insertion order, so the manifest lists the assets in the
        // order given. Each key maps to a one-element array holding {"asset": key}.
        nlohmann::ordered_json manifest = nlohmann::ordered_json::object();
        for (const auto &[key, bytes] : assets) {
            writeFile(bundle.filePath(key), bytes);
            manifest[key.toStdString()] = nlohmann::ordered_json::array({{{"asset", key.toStdString()}}});
        }
        writeFile(bundle.filePath(QStringLiteral("assets/AssetManifest.json")),
                  QByteArray::fromStdString(manifest.dump()));
    }

    QString installFolder() const { return home.path() + QStringLiteral("/Applications/velmorant"); }

    // Runs the installation and waits for its last step, the administrator shell.
    void install()
    {
        runTask(installAssets());
        // The administrator shell is the last step, so one recorded sudo call means the
        // installation has run to its end.
        ASSERT_TRUE(spinUntil([&] { return tools.callsOf(QStringLiteral("sudo")).size() == 1; }));
    }

    QTemporaryDir home;
    QTemporaryDir bundle;
    velmorant::testing::StandinTools tools;

private:
    QByteArray m_previousHome;
};

// Only files directly under assets/macos whose names do not start with a dot are copied.
TEST_F(AssetInstallation, CopiesTheMacosAssetsSkipsDotNamesAndOtherFoldersAndMakesThemExecutable)
{
    ship({{QStringLiteral("assets/macos/xray"), "xray-binary"},
          {QStringLiteral("assets/macos/.DS_Store"), "finder"},
          {QStringLiteral("assets/languages/xray2"), "not macos"},
          {QStringLiteral("assets/macos/vpnc-script"), "#!/bin/sh\n"}});
    install();
    // The stand-in records a call before the real chmod runs: wait for the effect.
    ASSERT_TRUE(spinUntil([&] {
        return QFileInfo(installFolder() + QStringLiteral("/xray")).isExecutable()
               && QFileInfo(installFolder() + QStringLiteral("/vpnc-script")).isExecutable();
    }));
    // Two chmod calls, one for xray and one for vpnc-script, and none for the skipped files.
    EXPECT_EQ(tools.callsOf(QStringLiteral("chmod")).size(), 2u);

    EXPECT_EQ(readFile(installFolder() + QStringLiteral("/xray")), QByteArray("xray-binary"));
    EXPECT_TRUE(QFileInfo(installFolder() + QStringLiteral("/xray")).isExecutable());
    EXPECT_TRUE(QFileInfo(installFolder() + QStringLiteral("/vpnc-script")).isExecutable());
    EXPECT_FALSE(QFileInfo::exists(installFolder() + QStringLiteral("/.DS_Store")));
    EXPECT_FALSE(QFileInfo::exists(installFolder() + QStringLiteral("/xray2")));

    // A single mkdir call creates both Applications and the install folder.
    const auto mkdirs = tools.callsOf(QStringLiteral("mkdir"));
    ASSERT_EQ(mkdirs.size(), 1u);
    EXPECT_EQ(mkdirs[0],
              QStringList({QStringLiteral("mkdir"), home.path() + QStringLiteral("/Applications"), installFolder()}));
    EXPECT_EQ(stored(QStringLiteral("integrationPathKey")), AssetBundle::path(QStringLiteral("assets/macos")))
        << "the engines run from the program's own folder, never from the copy under the home folder";
}

// The decision uses length: "old-xray" and "new-xray" are both 8 bytes, so xray is kept. "old" has
// 3 bytes and "new sing-box" has 12, so sing-box is replaced.
TEST_F(AssetInstallation, SameLengthIsLeftAloneAnotherLengthIsOverwrittenAndMadeExecutableAgain)
{
    ship({{QStringLiteral("assets/macos/xray"), "new-xray"}, {QStringLiteral("assets/macos/sing-box"), "new sing-box"}});
    writeFile(installFolder() + QStringLiteral("/xray"), "old-xray"); // same length, other content
    writeFile(installFolder() + QStringLiteral("/sing-box"), "old");
    // Execute permission is removed so that only a new chmod can make sing-box executable again.
    QFile(installFolder() + QStringLiteral("/sing-box")).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);

    install();
    ASSERT_TRUE(spinUntil([&] { return QFileInfo(installFolder() + QStringLiteral("/sing-box")).isExecutable(); }));
    // A copy of xray, were one started, would show by now.
    EXPECT_TRUE(nothingHappens([&] { return readFile(installFolder() + QStringLiteral("/xray")) != "old-xray"; }));

    EXPECT_EQ(readFile(installFolder() + QStringLiteral("/xray")), QByteArray("old-xray"));
    EXPECT_EQ(readFile(installFolder() + QStringLiteral("/sing-box")), QByteArray("new sing-box"));
    EXPECT_TRUE(QFileInfo(installFolder() + QStringLiteral("/sing-box")).isExecutable());
    // The first recorded chmod is the one for sing-box.
    EXPECT_EQ(tools.callsOf(QStringLiteral("chmod"))[0], QStringList({QStringLiteral("chmod"), QStringLiteral("+x"),
                                                                      installFolder() + QStringLiteral("/sing-box")}));
    EXPECT_TRUE(tools.callsOf(QStringLiteral("mkdir")).empty()) << "xray is there: no mkdir";
}

TEST_F(AssetInstallation, ExportsTheFolderToAnAdministratorShellThatTheFolderNameCannotSteer)
{
    // A home folder whose name is shell text: it must stay a name.
    QTemporaryDir strangeRoot;
    // The quotes and semicolons in this name would run a command if the name were pasted into
    // shell text.
    const QString strangeHome = strangeRoot.path() + QStringLiteral("/me\"; touch pwned; echo \"");
    QDir().mkpath(strangeHome);
    qputenv("HOME", strangeHome.toLocal8Bit());
    ship({});

    runTask(installAssets());
    ASSERT_TRUE(spinUntil([&] { return tools.callsOf(QStringLiteral("sudo")).size() == 1; }));
    const QString folder = strangeHome + QStringLiteral("/Applications/velmorant");
    // The script text is fixed, and the folder is passed as a separate argument. "bash" becomes $0
    // and the folder becomes $1, so the name is never parsed as shell text. -S makes sudo read the
    // password from standard input, and -k ignores cached credentials.
    EXPECT_EQ(tools.callsOf(QStringLiteral("sudo"))[0],
              QStringList({QStringLiteral("sudo"), QStringLiteral("-S"), QStringLiteral("-k"),
                           QStringLiteral("/usr/bin/bash"), QStringLiteral("-c"),
                           QStringLiteral("export XRAY_LOCATION_ASSET=\"$1\""), QStringLiteral("bash"), folder}));
    // The file is looked for both where the shell runs and beside the strange home.
    EXPECT_TRUE(nothingHappens([&] {
        return QFileInfo::exists(QDir::current().filePath(QStringLiteral("pwned")))
               || QFileInfo::exists(strangeRoot.filePath(QStringLiteral("pwned")));
    }));
    EXPECT_TRUE(QFileInfo(folder).isDir());
}

// "[1, 2]" is valid JSON but not an object. It throws, as does a missing manifest, before any tool
// is called or any setting is changed.
TEST_F(AssetInstallation, AnUnreadableManifestEndsItBeforeAnythingAndKeepsTheEarlierEngineFolder)
{
    runTask(SharedStore::set(QStringLiteral("integrationPathKey"), QStringLiteral("/earlier")));
    writeFile(bundle.filePath(QStringLiteral("assets/AssetManifest.json")), "[1, 2]");
    EXPECT_THROW(runTask(installAssets()), std::runtime_error);
    QFile::remove(bundle.filePath(QStringLiteral("assets/AssetManifest.json")));
    EXPECT_THROW(runTask(installAssets()), std::runtime_error);
    EXPECT_TRUE(tools.calls().empty());
    EXPECT_EQ(stored(QStringLiteral("integrationPathKey")), QStringLiteral("/earlier"));
}

TEST_F(AssetInstallation, TheShippedBundleInstallsItsEnginesAndTheInstalledXrayRunsWhatTheProgramEncrypts)
{
    // An empty root falls back to the real bundle beside the library.
    AssetBundle::setRoot(QString()); // the bundle beside the library, with its real manifest
    install();
    // Listed in name order, to match entryList, which sorts by name for a default QDir.
    const QStringList engines = {"mieru", "naive", "run", "sing-box", "vpnc-script", "xray"};
    const auto installed = [&](const QString &name) {
        const QFileInfo file(installFolder() + QLatin1Char('/') + name);
        return file.isExecutable()
               && file.size() == QFileInfo(AssetBundle::path(QStringLiteral("assets/macos/") + name)).size();
    };
    // Matching size plus the execute bit marks each copy as finished.
    ASSERT_TRUE(spinUntil([&] { return std::all_of(engines.begin(), engines.end(), installed); }));
    for (const QString &name : engines)
        EXPECT_EQ(readFile(installFolder() + QLatin1Char('/') + name),
                  readFile(AssetBundle::path(QStringLiteral("assets/macos/") + name)));
    EXPECT_EQ(QDir(installFolder()).entryList(QDir::Files | QDir::Hidden), engines) << "only the macOS assets";

    // The configuration pass phrase reaches the engine through the key material's variable.
    QTemporaryDir configFolder;
    const QString config = configFolder.filePath(QStringLiteral("config"));
    QFile configFile(config);
    ASSERT_TRUE(configFile.open(QIODevice::WriteOnly));
    // The config is encrypted with the configuration pass phrase, which xray must decrypt to
    // start.
    configFile.write(Aes256::encrypt(QStringLiteral(R"({"inbounds":[{"tag":"socks","port":10808}]})")).toUtf8());
    configFile.close();
    QProcess xray;
    xray.start(installFolder() + QStringLiteral("/xray"), {"run", "-e", "-c", config});
    QByteArray out;
    EXPECT_TRUE(spinUntil([&] {
        out += xray.readAllStandardOutput();
        // Startup is judged by xray's own log lines on standard output.
        return out.contains("[Warning] core: Xray") && out.contains("started");
    })) << out.toStdString()
        << xray.readAllStandardError().toStdString();
    EXPECT_EQ(xray.state(), QProcess::Running);
    // The process is killed and reaped so that the child-process check in TearDown passes.
    xray.kill();
    xray.waitForFinished(kWait);
}

TEST_F(AssetInstallation, TheEngineFolderSettingTakesThePlaceOfTheInstallFolder)
{
    // The variable overrides the stored engine folder, but the assets are still copied.
    qputenv(kEngineFolderVariable, "/opt/velmorant engines");
    ship({{QStringLiteral("assets/macos/xray"), "xray-binary"}});
    install();
    // The variable is cleared right away so that later tests keep the default folder.
    qunsetenv(kEngineFolderVariable);
    EXPECT_EQ(stored(QStringLiteral("integrationPathKey")), QStringLiteral("/opt/velmorant engines"));
    EXPECT_TRUE(spinUntil([&] { return QFileInfo(installFolder() + QStringLiteral("/xray")).isExecutable(); }))
        << "the assets are installed all the same";
}

namespace {

// What a later installation could have changed in the install folder.
std::map<QString, std::optional<FileStamp>> folderStamps(const QString &folder)
{
    // One stamp per file in the folder, hidden files included, so that any rewrite or new file
    // changes the map.
    std::map<QString, std::optional<FileStamp>> stamps;
    for (const QString &name : QDir(folder).entryList(QDir::Files | QDir::Hidden))
        stamps[name] = fileStampOf(QDir(folder).filePath(name));
    return stamps;
}

} // namespace

TEST_F(AssetInstallation, ASecondInstallationOfTheSameAssetsWritesNothingAndStartsNothing)
{
    ship({{QStringLiteral("assets/macos/xray"), "xray-binary"}, {QStringLiteral("assets/macos/sing-box"), "sing-box"}});
    install();
    // The "installedAssets" record is what lets the second run skip the work.
    ASSERT_NE(stored(QStringLiteral("installedAssets")), QStringLiteral("<absent>")) << "the first one is recorded";
    // The first run's shell has to exit before hasChildProcesses below can mean anything.
    ASSERT_TRUE(velmorant::testing::waitForChildProcesses()); // its administrator shell
    const auto stamps = folderStamps(installFolder());
    const auto calls = tools.calls().size();
    // prefs->operations logs each settings write, so its length shows whether anything was
    // written.
    const auto writes = prefs->operations.size();

    runTask(installAssets());
    EXPECT_FALSE(velmorant::testing::hasChildProcesses());
    EXPECT_EQ(tools.calls().size(), calls) << "no mkdir, chmod or sudo";
    EXPECT_EQ(prefs->operations.size(), writes) << "no setting written";
    EXPECT_EQ(folderStamps(installFolder()), stamps);
    EXPECT_EQ(stored(QStringLiteral("integrationPathKey")), AssetBundle::path(QStringLiteral("assets/macos")));

    // Another engine folder setting is still recorded, and only that.
    qputenv(kEngineFolderVariable, "/opt/engines");
    runTask(installAssets());
    qunsetenv(kEngineFolderVariable);
    EXPECT_EQ(stored(QStringLiteral("integrationPathKey")), QStringLiteral("/opt/engines"));
    // The only new write is the engine folder path.
    EXPECT_EQ(prefs->operations.mid(writes), QStringList{QStringLiteral("set integrationPathKey")});
    EXPECT_EQ(tools.calls().size(), calls);
}

// Each change must lead to a full reinstall. With a record present, even a same-length file with
// new content is replaced, unlike the first install in the length test above.
TEST_F(AssetInstallation, AChangedOrMissingEngineIsInstalledAgainAtTheNextStart)
{
    const QString xray = installFolder() + QStringLiteral("/xray");
    const struct {
        const char *what;
        std::function<void()> change;
        QByteArray expected;
    } cases[] = {
        {"a new engine of the same length",
         [&] {
             ship({{QStringLiteral("assets/macos/xray"), "xray-BINARY"}});
         },
         "xray-BINARY"},
        {"a new engine of another length",
         [&] {
             ship({{QStringLiteral("assets/macos/xray"), "xray 2"}});
         },
         "xray 2"},
        {"the installed copy removed", [&] { QFile::remove(xray); }, "xray-binary"},
    };
    std::size_t sudos = 0;
    const auto installAndWait = [&] {
        runTask(installAssets());
        ++sudos;
        return spinUntil([&] { return tools.callsOf(QStringLiteral("sudo")).size() == sudos; });
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // The folder and the record are cleared for each case, so its first install behaves as a
        // first start.
        QDir(installFolder()).removeRecursively();
        prefs->values.erase(QStringLiteral("installedAssets"));
        ship({{QStringLiteral("assets/macos/xray"), "xray-binary"}});
        ASSERT_TRUE(installAndWait());
        const auto chmods = tools.callsOf(QStringLiteral("chmod")).size();

        c.change();
        // The rest of the installation runs as at a first start, the administrator shell too.
        ASSERT_TRUE(installAndWait());
        EXPECT_EQ(readFile(xray), c.expected);
        // Exactly one more chmod, for the replaced xray.
        EXPECT_EQ(tools.callsOf(QStringLiteral("chmod")).size(), chmods + 1);
        EXPECT_TRUE(QFileInfo(xray).isExecutable());
    }
}

// The installed copy gets a new file identity, and the shipped file's bytes change while its stamp
// stays the same. The record then still holds the digest of the old bytes, which shows the shipped
// file was not read again.
TEST_F(AssetInstallation, ACopiedHomeTrustsTheRecordedDigestOfAnUnchangedShippedEngine)
{
    const QString shipped = bundle.filePath(QStringLiteral("assets/macos/xray"));
    const QString xray = installFolder() + QStringLiteral("/xray");
    ship({{QStringLiteral("assets/macos/xray"), "xray-binary"}});
    install();
    ASSERT_TRUE(spinUntil([&] { return stored(QStringLiteral("installedAssets")) != QStringLiteral("<absent>"); }));
    const QString recordBefore = stored(QStringLiteral("installedAssets"));

    // The installed copy gets a new identity, as in a copied or restored home.
    ASSERT_TRUE(QFile::copy(xray, xray + QStringLiteral(".new")));
    ASSERT_TRUE(QFile::remove(xray));
    // Copy, remove and rename keep the bytes but give the installed file a new identity.
    ASSERT_TRUE(QFile::rename(xray + QStringLiteral(".new"), xray));
    // The shipped file's bytes change behind an unchanged stamp: were they
    // read, the record would take their digest.
    const std::optional<FileStamp> stamp = fileStampOf(shipped);
    {
        QFile file(shipped);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        file.write("XRAY-binary");
    }
    // UTIME_OMIT leaves the access time alone. The modification time is set back to the stamp,
    // split into seconds and nanoseconds.
    const timespec times[2] = {{0, UTIME_OMIT}, {stamp->modifiedNs / 1'000'000'000, stamp->modifiedNs % 1'000'000'000}};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(shipped).constData(), times, 0), 0);
    // The stamp is confirmed unchanged, so the installer cannot notice the new bytes from it.
    ASSERT_EQ(fileStampOf(shipped), stamp);

    const auto chmods = tools.callsOf(QStringLiteral("chmod")).size();
    runTask(installAssets());
    ASSERT_TRUE(spinUntil([&] { return stored(QStringLiteral("installedAssets")) != recordBefore; }));
    EXPECT_EQ(readFile(xray), QByteArray("xray-binary")) << "same length: left in place";
    EXPECT_EQ(tools.callsOf(QStringLiteral("chmod")).size(), chmods);
    const QString record = stored(QStringLiteral("installedAssets"));
    // The record holds the SHA-256 hex of the original "xray-binary", not of the "XRAY-binary" now
    // on disk.
    EXPECT_TRUE(record.contains(
        QString::fromLatin1(QCryptographicHash::hash("xray-binary", QCryptographicHash::Sha256).toHex())))
        << record.toStdString();
}
