/*
 * Reports whether a registered main controller has its connection status at LOADING or SUCCESS,
 * and false when no main controller is registered.
 */
#include "logic/controller_support.h"

#include "core/dependency_container.h"
#include "logic/main_controller.h"

namespace velmorant {

bool isConnectingOrConnected()
{
    if (!DependencyContainer::isRegistered<MainController>())
        return false;
    const ReqStatus status = DependencyContainer::find<MainController>().vpnStatus();
    return status == ReqStatus::LOADING || status == ReqStatus::SUCCESS;
}

} // namespace velmorant
