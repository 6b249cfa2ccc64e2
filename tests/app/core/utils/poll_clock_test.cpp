// The system clock's timers, as the watchdog and the traffic reporter use them.
#include "core/utils/poll_clock.h"

#include "support/spin.h"

#include <gtest/gtest.h>

using namespace velmorant;
using velmorant::testing::spinUntil;

TEST(SystemPollClock, ATimerReplacedFromItsOwnTimeoutKeepsFiringAndADestroyedOneStops)
{
    PollClock &clock = PollClock::system();
    std::unique_ptr<PollTimer> timer;
    int passes = 0;
    std::function<void()> arm = [&] {
        timer = clock.startTimer(1, false, [&] {
            ++passes;
            arm(); // the pass re-arms, destroying the timer that fired
        });
    };
    arm();
    ASSERT_TRUE(spinUntil([&] { return passes >= 3; }));

    int ticks = 0;
    timer = clock.startTimer(1, true, [&] { ++ticks; });
    ASSERT_TRUE(spinUntil([&] { return ticks >= 3; }));
    const int passesBefore = passes;
    timer.reset();
    const int ticksAtReset = ticks;
    // A later single shot shows the loop ran on past the cancelled timer's interval.
    bool later = false;
    timer = clock.startTimer(20, false, [&] { later = true; });
    ASSERT_TRUE(spinUntil([&] { return later; }));
    EXPECT_EQ(ticks, ticksAtReset);
    EXPECT_EQ(passes, passesBefore);
    EXPECT_LE(qAbs(clock.now().msecsTo(QDateTime::currentDateTime())), 1000);
}
