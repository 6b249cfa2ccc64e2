#include "core/localization/localization.h"
#include "core/utils/cmd/engine_trust.h"

#include "support/engine_standin_fixture.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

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
