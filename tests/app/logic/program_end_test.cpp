// The program's end leaves nothing suspended: a task still waiting when the
// event loop goes is never resumed, and its frame with all it holds (the
// account service's client and its TLS state, a process, timers) is never
// freed. The end lets the running tasks finish, then cancels the account calls
// among them, before the loop goes.
#include "support/account_service_fixture.h"

#include "core/utils/detached_task.h"
#include "core/utils/signal_wait.h"
#include "data/repository/app_respository.h"
#include "logic/program_exit.h"
#include "services/preferences_plugin.h"
#include "support/spin.h"

#include <gtest/gtest.h>

#include <QCoro/QCoroSignal>
#include <QElapsedTimer>
#include <QScopeGuard>

#include <memory>
#include <optional>

using namespace velmorant;
using velmorant::testing::nothingHappens;
using velmorant::testing::spinUntil;

namespace {

// The settings on the real file store, written a small piece a turn (a cached
// dashboard makes the file large), beside the account service stand-in.
class FileStore : public velmorant::testing::SettingsStoreTest {
protected:
    void SetUp() override
    {
        SettingsStoreTest::SetUp();
        messenger.publishService(file);
        messenger.publishService(std::make_shared<velmorant::testing::FakeDeviceInfo>());
    }
    std::optional<QString> onDisk(const QString &key) const
    {
        return host::PreferencesFileStore(preferencesPath).getString(key);
    }

    const QString preferencesPath = root.filePath(QStringLiteral("preferences/shared_preferences.json"));
    const std::shared_ptr<host::PreferencesFileStore> file =
        std::make_shared<host::PreferencesFileStore>(preferencesPath);
};

class ProgramEnd : public velmorant::testing::AccountServiceOver<FileStore> {
protected:
    void SetUp() override
    {
        AccountServiceOver::SetUp();
        SharedStore::fileBytesPerTurn = 64 * 1024;
        ASSERT_TRUE(file->setString(QStringLiteral("loginRpKey"), QString(300 * 1024, QLatin1Char('c'))));
        ProgramExit::setEnder([this](int code) {
            endedWith = code;
            whenEnded();
        });
    }
    void TearDown() override
    {
        ProgramExit::setEnder({});
        SharedStore::fileBytesPerTurn = m_bytesPerTurn;
        AccountServiceOver::TearDown();
    }

    // What a test reads as the loop would go.
    std::function<void()> whenEnded = [] {};
    std::optional<int> endedWith;
    AppRepository repository{std::make_shared<AppService>(), session};

private:
    const qint64 m_bytesPerTurn = SharedStore::fileBytesPerTurn;
};

} // namespace

// The traffic totals a stop stores, nobody awaiting them, are on disk before
// the loop goes: the end waits for them.
TEST_F(ProgramEnd, SettingsOnTheirWayToDiskAreWrittenFirst)
{
    std::optional<QString> storedAtTheEnd;
    whenEnded = [&] { storedAtTheEnd = onDisk(QStringLiteral("usageTrafficUp")); };
    SharedStore::setUsageTrafficUp(7.5); // not awaited, as the traffic stop stores it
    ProgramExit::end(0);
    ASSERT_TRUE(spinUntil([&] { return endedWith.has_value(); }));
    EXPECT_EQ(endedWith, 0);
    EXPECT_EQ(storedAtTheEnd, QStringLiteral("7.5"));
}

// A task nobody awaits (a poll waiting for its command, a dashboard being
// read in slices) ends before the loop goes, and the end waits for it.
TEST_F(ProgramEnd, ARunningTaskEndsBeforeTheLoopGoes)
{
    EmissionRelay gate;
    bool taskEnded = false;
    const auto waitForTheGate = [](EmissionRelay *opened, bool *ended) -> QCoro::Task<void> {
        co_await qCoro(opened, &EmissionRelay::passed);
        *ended = true;
    };
    startDetached(logConnection(), waitForTheGate(&gate, &taskEnded), QStringLiteral("waiting for the gate"));
    std::optional<bool> taskEndedAtTheEnd;
    whenEnded = [&] { taskEndedAtTheEnd = taskEnded; };
    ProgramExit::end(0);
    EXPECT_TRUE(nothingHappens([&] { return endedWith.has_value(); })) << "ended with the task still running";
    gate.pass();
    ASSERT_TRUE(spinUntil([&] { return endedWith.has_value(); }));
    EXPECT_EQ(taskEndedAtTheEnd, true);
}

// An account call the service never answers has the tasks' bound, then it is
// cancelled; its task ends, and the client with it, before the loop goes.
TEST_F(ProgramEnd, AnAccountCallStillRunningAtTheBoundIsCancelledFirst)
{
    service.setHang(kApi + QStringLiteral("/dashboard"));
    std::optional<BaseModel> failure;
    bool callEnded = false;
    const auto fetch = [](AppRepository *calls, std::optional<BaseModel> *failed, bool *ended) -> QCoro::Task<void> {
        co_await calls->fetchDashboard([failed](const BaseModel &model) { *failed = model; }, nullptr, nullptr);
        *ended = true;
    };
    startDetached(logAccount(), fetch(&repository, &failure, &callEnded), QStringLiteral("dashboard"));
    ASSERT_TRUE(spinUntil([&] { return requestsTo(QStringLiteral("/dashboard")) == 1; }));
    std::optional<bool> callEndedAtTheEnd;
    whenEnded = [&] { callEndedAtTheEnd = callEnded; };
    QElapsedTimer ending;
    ending.start();
    ProgramExit::end(0);
    ASSERT_TRUE(spinUntil([&] { return endedWith.has_value(); }));
    EXPECT_GE(ending.elapsed(), ProgramExit::kTasksBound.count()) << "the call had its time";
    EXPECT_EQ(callEndedAtTheEnd, true);
    EXPECT_TRUE(failure.has_value()) << "the cancelled call reports its failure";
}
