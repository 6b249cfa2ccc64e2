#include "logic/main_controller.h"

#include "data/datastores/local/singletons.h"

namespace velmorant {

void MainController::noteUpdateScreenClosed()
{
    updateScreenClosed() = true;
    // Owned here, not by the screen: the screen is gone before the notice runs.
    m_updateNotice = m_seams.clock->startTimer(1000, false, [this] {
        m_updateNotice.reset();
        Q_EMIT changed();
    });
}

} // namespace velmorant
