#pragma once

namespace velmorant::host {

// Runs the application loop on the main thread for the life of the process:
// makes the application and its delegate, loads the main window and returns the
// loop's exit status. The arguments reach the application unchanged.
int applicationMain(int argc, char *argv[]);

} // namespace velmorant::host
