#include "support/run_guard.h"

#include "support/pidfd.h"

#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <vector>

namespace velmorant::testing {

namespace {

std::string g_marker;

// The environment a process started with: entries set later in this process
// itself are not there, so the guard and this process never carry the mark.
bool isMarked(const std::string &pid, const std::string &marker)
{
    const std::string environment = wholeFile("/proc/" + pid + "/environ");
    for (std::size_t start = 0; start < environment.size();) {
        std::size_t end = environment.find('\0', start);
        if (end == std::string::npos)
            end = environment.size();
        if (environment.compare(start, end - start, marker) == 0)
            return true;
        start = end + 1;
    }
    return false;
}

// A process in the middle of an exec reads as having no environment until
// the new program's is laid out: not a kernel thread, not a zombie.
bool inExec(const std::string &pid)
{
    // Another account's process is not ours to read, nor to end.
    const int fd = open(("/proc/" + pid + "/environ").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    char byte;
    const ssize_t count = read(fd, &byte, 1);
    close(fd);
    if (count != 0)
        return false;
    const std::string stat = wholeFile("/proc/" + pid + "/stat");
    const std::size_t nameEnd = stat.rfind(')');
    if (nameEnd == std::string::npos || nameEnd + 2 >= stat.size() || stat[nameEnd + 2] == 'Z')
        return false;
    // The ninth field, the flags: PF_KTHREAD marks a kernel thread.
    std::size_t field = nameEnd + 2;
    for (int skip = 0; skip < 6 && field != std::string::npos; ++skip)
        field = stat.find(' ', field + 1);
    return field != std::string::npos && (std::strtoul(stat.c_str() + field + 1, nullptr, 10) & 0x00200000UL) == 0;
}

// The marked processes; `unsure` tells whether some process could not be read
// as marked or not, as one does in the middle of an exec.
std::vector<std::string> markedProcesses(const std::string &marker, bool *unsure = nullptr)
{
    std::vector<std::string> pids;
    DIR *proc = opendir("/proc");
    if (!proc)
        return pids;
    while (const dirent *entry = readdir(proc)) {
        const std::string name = entry->d_name;
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        if (isMarked(name, marker))
            pids.push_back(name);
        else if (unsure && !*unsure && inExec(name))
            *unsure = true;
    }
    closedir(proc);
    return pids;
}

std::string endMarked(const std::string &marker, const std::set<pid_t> &spared = {})
{
    std::string ended;
    // A process may start another while we look: look again until none is left.
    // A process in an exec may be one of them: it is read again.
    for (int round = 0; round < 20; ++round) {
        bool unsure = false;
        std::vector<std::string> pids = markedProcesses(marker, &unsure);
        std::erase_if(pids, [&](const std::string &pid) { return spared.count(std::atoi(pid.c_str())) != 0; });
        if (pids.empty() && !unsure)
            break;
        for (const std::string &pid : pids) {
            std::string line = wholeFile("/proc/" + pid + "/cmdline");
            for (char &c : line)
                if (c == '\0')
                    c = ' ';
            // Still marked once a pidfd of it is held: not a process that took its id meanwhile.
            if (signalIfStill(std::atoi(pid.c_str()), SIGKILL, [&] { return isMarked(pid, marker); }))
                ended += pid + ": " + line + "\n";
        }
        usleep(10000); // a killed process keeps its entry until it is reaped
    }
    return ended;
}

int removeEntry(const char *path, const struct stat *, int, FTW *)
{
    return remove(path);
}

} // namespace

std::string wholeFile(const std::string &path)
{
    std::string text;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return text;
    char buffer[4096];
    ssize_t count;
    while ((count = read(fd, buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<std::size_t>(count));
    close(fd);
    return text;
}

void guardTestRun()
{
    const char *base = std::getenv("TMPDIR");
    std::string folder = std::string(base && *base ? base : "/tmp") + "/VelmorantTests-run-XXXXXX";
    int pipeEnds[2];
    if (!mkdtemp(folder.data()) || pipe2(pipeEnds, O_CLOEXEC) != 0)
        return;
    const std::string marker = "VELMORANT_TEST_RUN=" + folder;
    const pid_t first = fork();
    if (first == 0) {
        // The guard: not this process's child (nobody counts it among the
        // test's children), outside its process group and its output.
        if (fork() != 0)
            _exit(0);
        close(pipeEnds[1]);
        setsid();
        const int devNull = open("/dev/null", O_RDWR);
        for (int fd : {0, 1, 2})
            dup2(devNull, fd);
        char byte;
        while (read(pipeEnds[0], &byte, 1) != 0 && errno == EINTR) {
        }
        endMarked(marker);
        nftw(folder.c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS);
        _exit(0);
    }
    close(pipeEnds[0]);
    if (first > 0)
        waitpid(first, nullptr, 0);
    // The write end stays open, unseen by started programs, until this process ends.
    setenv("TMPDIR", folder.c_str(), 1);
    setenv("VELMORANT_TEST_RUN", folder.c_str(), 1);
    g_marker = marker;
}

std::string endRunProcesses(const std::set<pid_t> &spared)
{
    return g_marker.empty() ? std::string() : endMarked(g_marker, spared);
}

} // namespace velmorant::testing
