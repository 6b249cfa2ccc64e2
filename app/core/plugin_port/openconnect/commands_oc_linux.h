#pragma once

namespace velmorant {

// The OpenConnect client's process control. So far only its stop, which the
// start-up clean-up calls.
class CommandsOCLinux {
public:
    // Posts 6, clears ocPID, ends "openconnect" by name under sudo (not
    // waited for) and restores the saved DNS a little later. Returns at once.
    // `restoreIpTableFlag` asks for the default routes to be rewritten too,
    // which this build does not do yet.
    static void kill(bool restoreIpTableFlag = false);
};

} // namespace velmorant
