// Whether the local ports an engine is about to listen on are free. A root
// engine sets SO_REUSEPORT on its listeners, and the kernel lets sockets of
// one user share such a port: root would join a root daemon's port and take
// its local clients. So a port counts as free only when this user can bind it
// without SO_REUSEPORT, on 127.0.0.1 and on the wildcard, over TCP and UDP.
#pragma once

#include <optional>
#include <span>
#include <vector>

namespace velmorant {

// Whether the port is free for a listener of this user (see above). TCP binds
// with SO_REUSEADDR, so the TIME_WAIT connections a previous engine left on
// the port do not hold it (a reconnect); a listening socket still does. A
// port held for a moment only (another program's same check) is free; a
// taken one costs about a quarter of a second to tell.
bool localPortFree(int port);

// The first port of the lists that is not free: held by another socket, or
// named by two of the lists (two engines of one connection on one port).
std::optional<int> firstTakenPort(std::span<const std::vector<int> *const> lists);

} // namespace velmorant
