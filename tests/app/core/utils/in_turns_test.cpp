// Work sliced over turns of the loop leaves each turn its frame time, however
// many tasks are sliced at once.
#include "core/utils/in_turns.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QObject>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <map>

using namespace velmorant;

namespace {

void busyFor(std::chrono::microseconds time)
{
    QElapsedTimer clock;
    clock.start();
    while (std::chrono::nanoseconds(clock.nsecsElapsed()) < time) {
    }
}

} // namespace

// Two tasks, one awaited and one on a context's timers, each far longer than
// a share: the one that runs second in a turn finds the share used up and
// does one step only (each on its own share, both did a share's worth and a
// turn held two shares). Neither is starved: each moves on every turn.
TEST(InTurns, TasksSlicedAtOnceShareOneShareOfATurnAndEachMovesOnEveryTurn)
{
    constexpr int kSteps = 150;
    const std::chrono::microseconds stepTime(400);
    int turn = 0;
    std::map<int, std::array<int, 2>> stepsIn; // per turn, per task
    std::array<int, 2> left{kSteps, kSteps};
    std::array<int, 2> endedIn{-1, -1};
    const auto task = [&](int which) {
        return [&, which] {
            busyFor(stepTime);
            ++stepsIn[turn][which];
            if (--left[which] > 0)
                return false;
            endedIn[which] = turn;
            return true;
        };
    };
    QObject context;
    QCoro::Task<void> awaited = inTurns(task(0));
    inTurnsOf(&context, task(1));
    while (left[0] > 0 || left[1] > 0) {
        ++turn;
        QCoreApplication::processEvents();
        ASSERT_LT(turn, 10 * kSteps);
    }
    EXPECT_TRUE(awaited.isReady());

    std::array<int, 2> firstIn{turn, turn};
    for (const auto &[at, steps] : stepsIn)
        for (int which : {0, 1})
            if (steps[which] > 0)
                firstIn[which] = std::min(firstIn[which], at);
    int shared = 0;
    for (const auto &[at, steps] : stepsIn) {
        const bool bothGoingOn = at >= std::max(firstIn[0], firstIn[1]) && at < std::min(endedIn[0], endedIn[1]);
        if (!bothGoingOn)
            continue;
        ++shared;
        EXPECT_TRUE(steps[0] == 1 || steps[1] == 1)
            << "turn " << at << ": " << steps[0] << " and " << steps[1] << " steps";
    }
    EXPECT_GT(shared, 2) << "the tasks ran side by side";
    for (int which : {0, 1})
        for (int at = firstIn[which]; at <= endedIn[which]; ++at)
            EXPECT_GE(stepsIn[at][which], 1) << "task " << which << " skipped turn " << at;
}
