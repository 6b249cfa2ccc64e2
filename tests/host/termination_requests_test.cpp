#include "termination_requests.h"

#include "support/spin.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include <signal.h>

using velmorant::host::TerminationRequests;
using velmorant::testing::spinUntil;

// Each signal reaches the event loop, never work inside the handler: the
// first asks the application to quit, any later one ends at once; the
// earlier handlers come back when the object goes.
TEST(TerminationRequests, TheFirstSignalAsksToQuitAndALaterOneEndsAtOnce)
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

            for (const int later : {SIGTERM, first}) {
                ASSERT_EQ(::raise(later), 0);
                const std::size_t seen = ended.size();
                ASSERT_TRUE(spinUntil([&] { return ended.size() > seen; }));
                EXPECT_EQ(ended.back(), later);
            }
            EXPECT_EQ(quits.size(), 1U) << "quit is asked once";
        }
        for (std::size_t i = 0; i < before.size(); ++i) {
            struct sigaction now {};
            ASSERT_EQ(::sigaction(TerminationRequests::kSignals[i], nullptr, &now), 0);
            EXPECT_EQ(now.sa_handler, before[i].sa_handler) << ::strsignal(TerminationRequests::kSignals[i]);
        }
    }
}
