#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>

#include <functional>

namespace velmorant::testing {

// Runs the event loop until `done` holds or the time is up; returns `done()`.
inline bool spinUntil(const std::function<bool()> &done, int timeoutMs = 5000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

} // namespace velmorant::testing
