#pragma once

#include "logic/main_controller.h"

#include "support/spin.h"

namespace velmorant::testing {

// Waits until the controller's connection status is `status`. A start that
// fails (a port taken, an engine refused) rests at FAILED: once the status
// reached FAILED during the wait, the wait ends there, far before the bound.
inline bool statusBecomes(const MainController &controller, ReqStatus status)
{
    bool movedOn = controller.vpnStatus() != ReqStatus::FAILED;
    spinUntil([&] {
        const ReqStatus now = controller.vpnStatus();
        if (now != ReqStatus::FAILED)
            movedOn = true;
        return now == status || (now == ReqStatus::FAILED && movedOn);
    });
    return controller.vpnStatus() == status;
}

} // namespace velmorant::testing
