// A test process's temporary folder and the processes it starts, gone however
// the process ends: a failed assertion, a crash or a time-out's kill.
#pragma once

#include <sys/types.h>

#include <set>
#include <string>

namespace velmorant::testing {

// Gives this process a temporary folder of its own (TMPDIR) and marks the
// processes it starts (VELMORANT_TEST_RUN in their environment); a guard
// process, started here, removes the folder and ends the marked processes
// once this one has ended. Call first in main, before any thread starts.
void guardTestRun();

// A file's whole text (a /proc file's too), empty when it cannot be read;
// no allocation but the text's, no Qt: for the guard as for the tests.
std::string wholeFile(const std::string &path);

// Ends every marked process still running (children, theirs, detached ones)
// but the `spared`; returns their command lines, one a line.
std::string endRunProcesses(const std::set<pid_t> &spared = {});

} // namespace velmorant::testing
