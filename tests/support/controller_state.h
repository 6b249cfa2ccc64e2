#pragma once

#include "logic/main_controller.h"

namespace velmorant::testing {

// States of the connection controller that only an engine's result or a
// screen that goes away reaches: a screen test shows them without running one.
struct ControllerState {
    // The delay a single-server test reported (0 running, -1 failed); not announced.
    static void setServerDelay(MainController &controller, int delay) { controller.m_selectedServerPing = delay; }
    // A search not left by the user (as a new search starts).
    static void clearSearchLeft(MainController &controller) { controller.m_cancelPinging = false; }
    // The devices the device-limit screen lists; none as before any refusal.
    static void setDevices(MainController &controller, std::optional<OverflowDevices> devices)
    {
        controller.m_overflowDevices = std::move(devices);
    }
    // Times the server list was opened since the sign-in.
    static void setServerListOpenCount(MainController &controller, int count)
    {
        controller.m_serverListOpenCount = count;
    }
};

} // namespace velmorant::testing
