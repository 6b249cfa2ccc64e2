#pragma once

#include "support/spin.h"

#include <QCoreApplication>
#include <QEvent>

namespace velmorant::testing {

// `spinUntil` that also deletes what was let go meanwhile: outside a running
// loop (a test body, a simulated click) `deleteLater` otherwise waits forever.
inline bool settleUntil(const std::function<bool()> &done, WaitBound bound = kWait)
{
    return spinUntil(
        [&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return done();
        },
        bound);
}

} // namespace velmorant::testing
