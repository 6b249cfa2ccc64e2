#include "support/own_network.h"

#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace velmorant::testing {

namespace {

std::string g_sharesTheMachinesNetwork = "the test program did not ask for a network of its own";

std::string failed(const std::string &step)
{
    return step + ": " + std::strerror(errno);
}

// Past the unshare there is no way back to the machine's network, and none of
// the tests runs in a namespace without its ids or loopback.
[[noreturn]] void cannotRunIn(const std::string &error)
{
    std::fprintf(stderr, "the test program's own network: %s\n", error.c_str());
    std::exit(1);
}

bool writeFile(const char *path, const std::string &text)
{
    const int fd = open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    close(fd);
    return written;
}

// The account's own ids map to themselves: files keep their owners (those of
// other accounts show as the overflow id), and a program started from here
// runs as the same user with no rights beyond those it had outside.
void mapTheAccountsIds(uid_t user, gid_t group)
{
    // Without "deny" an unprivileged process may not write its group map.
    if (!writeFile("/proc/self/setgroups", "deny"))
        cannotRunIn(failed("cannot write /proc/self/setgroups"));
    if (!writeFile("/proc/self/uid_map", std::to_string(user) + " " + std::to_string(user) + " 1\n"))
        cannotRunIn(failed("cannot map the user id"));
    if (!writeFile("/proc/self/gid_map", std::to_string(group) + " " + std::to_string(group) + " 1\n"))
        cannotRunIn(failed("cannot map the group id"));
}

} // namespace

void enterANetworkOfItsOwn()
{
    // Root keeps its rights over the machine's files and programs (real sudo,
    // another account's files), which a user namespace would take away.
    if (unshare(CLONE_NEWNET) != 0) {
        const uid_t user = getuid();
        const gid_t group = getgid();
        if (unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) {
            g_sharesTheMachinesNetwork = failed("the account may make no network namespace, nor a user namespace "
                                                "for one");
            return;
        }
        mapTheAccountsIds(user, group);
    }
    if (const std::string error = bringTheLoopbackUp(); !error.empty())
        cannotRunIn(error);
    g_sharesTheMachinesNetwork.clear();
}

std::string bringTheLoopbackUp()
{
    const int control = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (control < 0)
        return failed("cannot open a socket");
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    std::string error;
    if (ioctl(control, SIOCGIFFLAGS, &request) != 0) {
        error = failed("cannot read the loopback's flags");
    } else {
        request.ifr_flags |= IFF_UP;
        if (ioctl(control, SIOCSIFFLAGS, &request) != 0)
            error = failed("cannot bring the loopback up");
    }
    close(control);
    return error;
}

const std::string &sharesTheMachinesNetwork()
{
    return g_sharesTheMachinesNetwork;
}

} // namespace velmorant::testing
