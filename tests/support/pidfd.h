// Signals through a pidfd, never by a process id alone: an id read a moment
// ago may name another process once its own has ended and been reaped, and
// 0 or a negative id names a whole process group (the test run's own).
// No Qt: the run guard uses it after a fork.
#pragma once

#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

namespace velmorant::testing {

// A pidfd of the process `pid` (closed on exec), or -1: no such process, or
// an id that names no single process.
inline int openPidfd(pid_t pid)
{
    if (pid <= 0)
        return -1;
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
}

// False once the process has ended and been reaped (the signal reaches nobody).
inline bool signalPidfd(int pidfd, int signal)
{
    return pidfd >= 0 && ::syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0) == 0;
}

// True once the process has ended, reaped or not.
inline bool pidfdEnded(int pidfd)
{
    if (pidfd < 0)
        return true;
    pollfd watched{pidfd, POLLIN, 0};
    return ::poll(&watched, 1, 0) > 0 && watched.revents != 0;
}

// Sends `signal` to the process with this id only if `stillTheOne()` holds
// while a pidfd of it is held. `stillTheOne` reads /proc/<pid>: read after the
// pidfd was taken, it reads the pidfd's own process as long as that has not
// ended, and once it has, the signal through the pidfd reaches nobody; so a
// process that took the id meanwhile is never signalled.
template <class Check>
bool signalIfStill(pid_t pid, int signal, Check stillTheOne)
{
    const int pidfd = openPidfd(pid);
    if (pidfd < 0)
        return false;
    const bool sent = stillTheOne() && signalPidfd(pidfd, signal);
    ::close(pidfd);
    return sent;
}

} // namespace velmorant::testing
