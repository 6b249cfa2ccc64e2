#include "core/localization/localization.h"
#include "core/utils/asset_bundle.h"
#include "core/utils/cmd/engine_trust.h"
#include "core/utils/cmd/shipped_engines.h"
#include "core/utils/common_util.h"

#include "support/engine_standin_fixture.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <nlohmann/json.hpp>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <vector>

using namespace velmorant;
using velmorant::testing::EngineFolderHook;
using velmorant::testing::placeEngines;
using velmorant::testing::runTask;
using velmorant::testing::spinUntil;

namespace {

constexpr uid_t kNobody = 65534;
constexpr gid_t kSameGroup = static_cast<gid_t>(-1);

} // namespace

// One way of setting up the engine folder, spoiled or not, and what the check says of it.
struct TrustCase {
    const char *name;
    std::function<void(const QString &folder, const QString &engine)> spoil;
    EngineTrust expected;
};

class EngineTrustCheck : public velmorant::testing::EngineStandinTest {
protected:
    void SetUp() override
    {
        EngineStandinTest::SetUp();
        records.encryptedXrayConfig = Aes256::encrypt(QStringLiteral(R"({"outbounds":[{"protocol":"freedom"}]})"));
        records.encryptedSingBoxConfig = Aes256::encrypt(QStringLiteral(R"({"outbounds":[{"type":"direct"}]})"));
        QObject::connect(&records.notifier, &CommandNotifier::startRefused, &follower,
                         [this](const QString &message) { refusals << message; });
    }

    // Each case in a folder of its own: an Xray start from a trusted folder
    // runs, from any other runs nothing at all (no sudo, no DNS, no proxy, no
    // killall), posts 32 and says why.
    void expectStartedOnlyWhenTrusted(const std::vector<TrustCase> &cases)
    {
        for (const auto &c : cases) {
            SCOPED_TRACE(c.name);
            QTemporaryDir folder; // 0700, owned by the user running the tests
            placeEngines(folder.path(), {"xray", "sing-box"}, true);
            const EngineFolderHook hook(folder.path());
            const QString engine = folder.filePath(QStringLiteral("xray"));
            c.spoil(folder.path(), engine);
            EXPECT_EQ(runTask(checkInstalledEngine(QStringLiteral("xray"))).trust, c.expected);

            // What the case before left going has ended.
            ASSERT_TRUE(spinUntil(
                [] { return CommandsUnix::networkSettingsIdle() && !velmorant::testing::hasChildProcesses(); }));
            refusals.clear();
            codes.clear();
            const std::size_t calls = tools.calls().size();
            runTask(CommandsUnix::toggleXray());
            if (c.expected == EngineTrust::trusted) {
                ASSERT_TRUE(codesAre({3, 61}));
                const auto sudo = tools.callsOf(QStringLiteral("sudo"));
                EXPECT_TRUE(std::any_of(sudo.begin(), sudo.end(), [&](const QStringList &call) {
                    return call.value(3) == engine;
                })) << "the engine ran from the installed folder";
                runTask(CommandsUnix::toggleXray());
                ASSERT_TRUE(codesAre({3, 61, 3, 41}));
                EXPECT_TRUE(refusals.isEmpty());
                continue;
            }
            ASSERT_TRUE(codesAre({3, 32}));
            const auto after = tools.calls();
            EXPECT_EQ(after.size(), calls) << "no tool ran: nothing on the system changed; last: "
                                           << after.back().join(QLatin1Char(' ')).toStdString();
            EXPECT_EQ(records.xrayPID, -1);
            EXPECT_EQ(refusals,
                      QStringList{Localization::tr(QStringLiteral("engineNotTrusted"), {QStringLiteral("xray")})});
            ::chmod(QFile::encodeName(folder.path()).constData(), 0700);
        }
    }

    QObject follower;
    QStringList refusals;
};

TEST_F(EngineTrustCheck, AnEngineOthersCouldHaveChangedIsNeverStartedAsRoot)
{
    QTemporaryDir elsewhere;
    placeEngines(elsewhere.path(), {"xray"}, true);
    expectStartedOnlyWhenTrusted({
        {"as installed", [](const QString &, const QString &) {}, EngineTrust::trusted},
        {"the engine writable by its group",
         [](const QString &, const QString &engine) {
             ASSERT_EQ(::chmod(QFile::encodeName(engine).constData(), 0775), 0);
         },
         EngineTrust::writableByOthers},
        {"its folder writable by others",
         [](const QString &folder, const QString &) {
             ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0702), 0);
         },
         EngineTrust::writableByOthers},
        {"other bytes",
         [](const QString &, const QString &engine) {
             QFile file(engine);
             ASSERT_TRUE(file.open(QIODevice::Append));
             file.write("#");
         },
         EngineTrust::digestDiffers},
        {"a symbolic link swapped in",
         [&elsewhere](const QString &, const QString &engine) {
             ASSERT_TRUE(QFile::remove(engine));
             ASSERT_TRUE(QFile::link(elsewhere.filePath(QStringLiteral("xray")), engine));
         },
         EngineTrust::symbolicLink},
        {"missing", [](const QString &, const QString &engine) { ASSERT_TRUE(QFile::remove(engine)); },
         EngineTrust::missing},
    });
}

// Handing a file to another user takes root.
TEST_F(EngineTrustCheck, AnEngineOwnedByAnotherUserIsNeverStartedAsRoot)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root: it hands the engine and its folder to another user (chown)";
    expectStartedOnlyWhenTrusted({
        {"the engine owned by another user",
         [](const QString &, const QString &engine) {
             ASSERT_EQ(::chown(QFile::encodeName(engine).constData(), kNobody, kSameGroup), 0);
         },
         EngineTrust::foreignOwner},
        {"its folder owned by another user",
         [](const QString &folder, const QString &) {
             ASSERT_EQ(::chown(QFile::encodeName(folder).constData(), kNobody, kSameGroup), 0);
         },
         EngineTrust::foreignOwner},
    });
}

// Every folder from the anchor down counts, not only the engine's own; in a
// user's build the anchor is "/".
TEST_F(EngineTrustCheck, AFolderAboveTheEngineFolderThatOthersMayWriteFailsTheCheck)
{
    QTemporaryDir top;
    const QString open = top.filePath(QStringLiteral("open"));
    const QString inner = open + QStringLiteral("/engines");
    ASSERT_TRUE(QDir().mkpath(inner));
    ASSERT_EQ(::chmod(QFile::encodeName(open).constData(), 01777), 0); // like /tmp
    placeEngines(inner, {"xray"}, true);
    const std::vector<uid_t> owners{0, ::geteuid()};
    const QString engine = inner + QStringLiteral("/xray");
    EXPECT_EQ(checkEngineChain(engine, inner, owners).trust, EngineTrust::trusted);
    const EngineVerdict fromTop = checkEngineChain(engine, top.path(), owners);
    EXPECT_EQ(fromTop.trust, EngineTrust::writableByOthers);
    EXPECT_EQ(fromTop.path, QFileInfo(open).canonicalFilePath());
    EXPECT_NE(checkEngineChain(engine, QStringLiteral("/"), owners).trust, EngineTrust::trusted);
    const QTemporaryDir other;
    EXPECT_EQ(checkEngineChain(engine, other.path(), owners).trust, EngineTrust::outsideFolder);
}

// The copy under the home folder (where an older version ran its engines, and
// which the stored engine folder may still name) is never what sudo runs.
TEST_F(EngineTrustCheck, AnEnginePlantedInTheHomeCopyIsNeverRunAsRoot)
{
    QTemporaryDir home;
    const QString copy = home.path() + QStringLiteral("/Applications/velmorant");
    ASSERT_TRUE(QDir().mkpath(copy));
    const QString marker = home.filePath(QStringLiteral("planted-ran"));
    for (const char *name : {"xray", "sing-box"}) {
        QFile planted(copy + QLatin1Char('/') + QLatin1String(name));
        ASSERT_TRUE(planted.open(QIODevice::WriteOnly));
        planted.write(QStringLiteral("#!/bin/sh\necho \"$(id -u)\" >> '%1'\n").arg(marker).toUtf8());
        planted.close();
        planted.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    runTask(SharedStore::set(QStringLiteral("integrationPathKey"), copy));

    runTask(CommandsUnix::toggleXray());
    ASSERT_TRUE(codesAre({3, 61})) << "the installed engine ran";
    runTask(CommandsUnix::toggleXray());
    ASSERT_TRUE(codesAre({3, 61, 3, 41}));
    EXPECT_FALSE(QFile::exists(marker)) << "the planted engine ran";
    for (const QStringList &call : tools.callsOf(QStringLiteral("sudo")))
        for (const QString &argument : call)
            EXPECT_FALSE(argument.startsWith(copy)) << call.join(QLatin1Char(' ')).toStdString();
}

// The digest an engine must have comes from the build, not from the
// installation's record in the settings, which any program of the user's may
// rewrite: a record made to match a planted engine does not let it run as
// root, and the shipped engine needs no record at all. The check as a user's
// build makes it: no engine-folder hook, every folder from "/" owned by root.
TEST_F(EngineTrustCheck, ARecordRewrittenToMatchAPlantedEngineDoesNotMakeItTrusted)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root: without the engine-folder hook only root-owned engines pass the check";
    // Under the build folder: root-owned and closed to others up from "/", unlike /tmp.
    QTemporaryDir bundle(QStringLiteral(VELMORANT_BUILD_DIR "/trust-XXXXXX"));
    ASSERT_TRUE(bundle.isValid());
    const QString folder = bundle.filePath(QStringLiteral("assets/macos"));
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_EQ(::chmod(QFile::encodeName(bundle.path()).constData(), 0755), 0);
    engineHook.reset();
    AssetBundle::setRoot(bundle.path());
    const auto restoreRoot = qScopeGuard([] { AssetBundle::setRoot(QString()); });
    ASSERT_EQ(installedEngineFolder(), folder);

    const QByteArray plantedBytes = "#!/bin/sh\necho planted\n";
    const QString engine = folder + QStringLiteral("/xray");
    const auto place = [&](const QByteArray &bytes) {
        QFile::remove(engine);
        QFile file(engine);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        file.close();
        ASSERT_EQ(::chmod(QFile::encodeName(engine).constData(), 0755), 0);
    };
    const auto recordDigestOf = [](const QByteArray &bytes) {
        const QString digest = QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
        const QString home = qEnvironmentVariable("HOME").trimmed() + QLatin1String(kAssetInstallFolder);
        const nlohmann::ordered_json record = {
            {"folder", home.toStdString()},
            {"assets",
             {{"xray", {{"shipped", {0, 0, 0, 0}}, {"installed", {0, 0, 0, 0}}, {"sha256", digest.toStdString()}}}}}};
        runTask(SharedStore::set(QStringLiteral("installedAssets"), QString::fromStdString(record.dump())));
    };

    QFile built(velmorant::testing::builtEngine(QStringLiteral("xray")));
    ASSERT_TRUE(built.open(QIODevice::ReadOnly));
    const QByteArray shipped = built.readAll();
    // A checkout under /tmp (or below any folder others may write to) can hold no engine the check trusts.
    place(shipped);
    if (const EngineVerdict chain = checkEngineChain(engine, QStringLiteral("/"), {0});
        chain.trust != EngineTrust::trusted)
        GTEST_SKIP() << "the build folder lies below a folder that is not root's alone: " << chain.path.toStdString();

    place(plantedBytes);
    recordDigestOf(plantedBytes);
    EXPECT_EQ(runTask(checkInstalledEngine(QStringLiteral("xray"))).trust, EngineTrust::digestDiffers);

    place(shipped);
    runTask(SharedStore::set(QStringLiteral("installedAssets"), QString()));
    EXPECT_EQ(runTask(checkInstalledEngine(QStringLiteral("xray"))).trust, EngineTrust::trusted)
        << "the shipped engine, with no record";
}

// The digests the check compares with are those of the engines the build
// ships: one for every macOS asset of the manifest, each its file's SHA-256.
TEST_F(EngineTrustCheck, TheBuildsTableHoldsEveryShippedEngineByItsBytes)
{
    QStringList shipped;
    for (const QString &key : runTask(AssetBundle::loadManifestKeys()))
        if (key.contains(QLatin1String("/macos/")))
            shipped << key.section(QLatin1Char('/'), -1);
    QStringList inTable;
    for (const ShippedEngine &engine : shippedEngines()) {
        const QString name = QLatin1String(engine.name);
        inTable << name;
        QFile file(velmorant::testing::builtEngine(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << engine.name;
        EXPECT_EQ(QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256).toHex(), QByteArray(engine.sha256))
            << engine.name;
        EXPECT_EQ(shippedEngineDigest(name), QByteArray::fromHex(engine.sha256));
    }
    shipped.sort();
    inTable.sort();
    EXPECT_EQ(inTable, shipped);
    EXPECT_EQ(shippedEngineDigest(QStringLiteral("bash")), std::nullopt);
}
