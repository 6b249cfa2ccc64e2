// Nothing a test starts outlives it. The test program splits in two at its
// start: the first process stays behind as a child subreaper, so that what
// the tests start and then orphan (a daemon, an engine's own child whose
// parent was killed) becomes its child instead of init's, and can be found;
// the second runs the tests. After each test, whatever runs under either that
// was not running when the test started is given the shared bound to end,
// then ended, and the test fails naming it. What a suite's fixture starts
// before its first test is checked once that suite has ended.
#pragma once

#include <sys/types.h>

namespace testing {
class TestEventListener;
}

namespace velmorant::testing {

// Call first in main, before any thread starts: returns in the process that
// runs the tests; the process left behind passes on the signals it is sent,
// ends what the tests left once they have ended, and leaves with their status.
void becomeReaperOfTheRun();

// A process (with all it starts) that runs until the test program ends by
// design, such as a bus shared by the tests: never a test's leftover.
void keepForTheRun(pid_t pid);

// The check after each test and each suite (listeners().Append takes it).
::testing::TestEventListener *newLeftoverCheck();

} // namespace velmorant::testing
