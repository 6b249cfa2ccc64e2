#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>

#include <functional>

namespace velmorant::testing {

// The one upper bound of every wait in the tests. Waits end on their event,
// so the bound only says how long a failing test takes to give up: generous,
// and multiplied by VELMORANT_TEST_TIME_FACTOR on a slow or very busy machine.
inline int waitBoundMs()
{
    static const int bound = [] {
        bool ok = false;
        const double factor = qEnvironmentVariable("VELMORANT_TEST_TIME_FACTOR").toDouble(&ok);
        return static_cast<int>(60000 * (ok && factor > 0 ? factor : 1.0));
    }();
    return bound;
}

// The shared bound where a wait takes a time (`process.waitForFinished(kWait)`);
// the only bound the waits below take, so no test brings a shorter one of its own.
struct WaitBound {
    operator int() const { return waitBoundMs(); }
};
inline constexpr WaitBound kWait{};

// Runs the event loop until `done` holds or the bound is reached; returns `done()`.
inline bool spinUntil(const std::function<bool()> &done, WaitBound bound = kWait)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < bound)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

// How long a check that something does NOT happen gives it the chance to:
// the loop's pending events, short timers and a child's first output come in
// far less. The same time factor stretches it.
inline int quietWindowMs()
{
    return waitBoundMs() / 300;
}

// For a check that something does not happen: runs the event loop for the
// quiet window, ending early when `happened` comes to hold; true when it did not.
inline bool nothingHappens(const std::function<bool()> &happened)
{
    QElapsedTimer timer;
    timer.start();
    while (!happened() && timer.elapsed() < quietWindowMs())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return !happened();
}

} // namespace velmorant::testing
