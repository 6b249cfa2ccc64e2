#pragma once

#include "logic/main_controller.h"

#include "support/spin.h"

namespace velmorant::testing {

// Waits until the controller's connection status is `status`.
inline bool statusBecomes(const MainController &controller, ReqStatus status)
{
    return spinUntil([&] { return controller.vpnStatus() == status; });
}

} // namespace velmorant::testing
