#include "core/utils/cmd/local_ports.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <set>
#include <thread>

namespace velmorant {

namespace {

bool bindsAlone(int type, in_addr_t address, int port)
{
    const int probe = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
    if (probe < 0)
        return false;
    // TIME_WAIT is TCP's alone; a UDP socket with SO_REUSEADDR would share a port held the same way.
    const int on = 1;
    if (type == SOCK_STREAM)
        ::setsockopt(probe, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(static_cast<uint16_t>(port));
    at.sin_addr.s_addr = address;
    const bool bound = ::bind(probe, reinterpret_cast<const sockaddr *>(&at), sizeof at) == 0;
    ::close(probe);
    return bound;
}

// A port another program holds for a moment (the same check of another
// program, a scan) is not taken: a failed bind is tried again, spaced 1, 2,
// 4, ... 128 ms, which costs a start (about a quarter of a second) only when
// the port stays held. Shorter, a check descheduled on a loaded machine
// while it held the port took another's for a holder.
bool bindsAloneForLong(int type, in_addr_t address, int port)
{
    std::chrono::milliseconds pause{1};
    for (int retry = 0;; ++retry) {
        if (bindsAlone(type, address, port))
            return true;
        if (retry == 8)
            return false;
        std::this_thread::sleep_for(pause);
        pause *= 2;
    }
}

} // namespace

bool localPortFree(int port)
{
    if (port <= 0 || port > 65535)
        return false;
    for (const int type : {SOCK_STREAM, SOCK_DGRAM})
        for (const in_addr_t address : {htonl(INADDR_LOOPBACK), htonl(INADDR_ANY)})
            if (!bindsAloneForLong(type, address, port))
                return false;
    return true;
}

std::optional<int> firstTakenPort(std::span<const std::vector<int> *const> lists)
{
    std::set<int> named;
    for (const std::vector<int> *list : lists)
        if (list)
            for (const int port : *list)
                if (!named.insert(port).second || !localPortFree(port))
                    return port;
    return std::nullopt;
}

} // namespace velmorant
