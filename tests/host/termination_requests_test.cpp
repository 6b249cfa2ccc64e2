#include "termination_requests.h"

#include "support/spin.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include <signal.h>

using velmorant::host::TerminationRequests;
using velmorant::testing::spinUntil;

// Each signal reaches the event loop, never work inside the handler: the
// first asks the application to quit, the second runs the end that does not
// wait; the earlier handlers come back when the object goes.
TEST(TerminationRequests, TheFirstSignalAsksToQuitAndTheSecondEndsNow)
{
    for (const int first : TerminationRequests::kSignals) {
        SCOPED_TRACE(::strsignal(first));
        std::vector<struct sigaction> before(TerminationRequests::kSignals.size());
        for (std::size_t i = 0; i < before.size(); ++i)
            ASSERT_EQ(::sigaction(TerminationRequests::kSignals[i], nullptr, &before[i]), 0);
        std::vector<int> quits;
        std::vector<int> ended;
        {
            TerminationRequests requests([&quits](int signal) { quits.push_back(signal); },
                                         [&ended](int signal) { ended.push_back(signal); });
            ASSERT_TRUE(requests.install());
            EXPECT_FALSE(TerminationRequests().install()) << "one holder of the signals at a time";

            ASSERT_EQ(::raise(first), 0);
            EXPECT_TRUE(quits.empty()) << "the handler only writes";
            ASSERT_TRUE(spinUntil([&] { return !quits.empty(); }));
            EXPECT_EQ(quits, std::vector<int>{first});
            EXPECT_TRUE(ended.empty());

            ASSERT_EQ(::raise(SIGTERM), 0);
            ASSERT_TRUE(spinUntil([&] { return !ended.empty(); }));
            EXPECT_EQ(ended, std::vector<int>{SIGTERM});
            EXPECT_EQ(quits.size(), 1U) << "quit is asked once";
        }
        for (std::size_t i = 0; i < before.size(); ++i) {
            struct sigaction now {};
            ASSERT_EQ(::sigaction(TerminationRequests::kSignals[i], nullptr, &now), 0);
            EXPECT_EQ(now.sa_handler, before[i].sa_handler) << ::strsignal(TerminationRequests::kSignals[i]);
        }
    }
}

// The third signal ends the process at once with the signal's own action,
// also while the end the second one asked for holds the event loop (as the
// program's does, putting the network back).
TEST(TerminationRequestsDeathTest, TheThirdSignalEndsAtOnceWhileTheSecondsEndRuns)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const int third : TerminationRequests::kSignals) {
        SCOPED_TRACE(::strsignal(third));
        EXPECT_EXIT(
            {
                bool quit = false;
                TerminationRequests requests([&quit](int) { quit = true; },
                                             [third](int) {
                                                 // Raised from inside the end, as from outside while it blocks.
                                                 ::raise(third);
                                                 std::_Exit(4); // it did not end the process
                                             });
                if (!requests.install())
                    std::_Exit(2);
                ::raise(SIGINT);
                spinUntil([&] { return quit; });
                ::raise(SIGHUP);
                spinUntil([] { return false; });
                std::_Exit(3); // the second never ran its end
            },
            ::testing::KilledBySignal(third), "");
    }
}
