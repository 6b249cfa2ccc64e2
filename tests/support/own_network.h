// A test program runs in a network of its own: the engines its tests start
// listen on the client's fixed local ports, which a client or trial running
// on the machine holds. The whole process moves into a new network namespace
// with only its loopback up, and everything it starts is born there.
#pragma once

#include <string>

namespace velmorant::testing {

// The local ports the client's engines listen on, whatever the server: the
// inbounds (SOCKS, HTTP, DNS), the sing-box proxy's, the plug-in's, the Xray API's.
inline constexpr int kClientsFixedPorts[] = {10808, 10809, 10853, 2080, 10803, 8080};

// Call first in main, while the process has one thread: as root a new network
// namespace; otherwise (or where root may not make one) in a user namespace
// of its own, with the account's own user and group mapped to themselves, so
// ids and files read as outside (other accounts' as the overflow id) and the
// programs it starts have no rights the account has not. Where neither can
// be made, the process stays in the machine's network, and says why below.
void enterANetworkOfItsOwn();

// Brings the loopback of the calling thread's network up, as a new network
// namespace needs (its children lose the right at exec); why not, or empty.
std::string bringTheLoopbackUp();

// Why this process shares the machine's network; empty when it has its own.
const std::string &sharesTheMachinesNetwork();

} // namespace velmorant::testing
