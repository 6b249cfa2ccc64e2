// A test process that dies the way a timed-out test is ended (killed, no
// destructor runs) with a file in its temporary folder and two processes of
// its own running: a child and the child's detached child. Prints its folder
// and their process ids first.
#include "support/run_guard.h"

#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

extern char **environ;

int main()
{
    velmorant::testing::guardTestRun();
    const std::string folder = std::getenv("TMPDIR");
    std::ofstream(folder + "/left-behind") << "data";
    char shell[] = "/bin/bash";
    char option[] = "-c";
    char script[] = "sleep 300 & echo $!; exec sleep 300";
    char *arguments[] = {shell, option, script, nullptr};
    int out[2];
    if (pipe(out) != 0)
        return 2;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    pid_t child = 0;
    if (posix_spawn(&child, shell, &actions, nullptr, arguments, environ) != 0)
        return 2;
    close(out[1]);
    char grandchild[32] = {};
    if (read(out[0], grandchild, sizeof grandchild - 1) <= 0)
        return 2;
    std::printf("%s %d %s", folder.c_str(), static_cast<int>(child), grandchild);
    std::fflush(stdout);
    raise(SIGKILL);
    return 1;
}
