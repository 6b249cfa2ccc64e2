// The time source of the periodic work (watchdog passes, traffic polls and
// reports): the system clock and Qt timers, or a virtual clock in tests.
#pragma once

#include <QDateTime>

#include <functional>
#include <memory>

namespace velmorant {

// A running timer; destroying it cancels it.
class PollTimer {
public:
    virtual ~PollTimer() = default;
};

class PollClock {
public:
    virtual ~PollClock() = default;
    virtual QDateTime now() const = 0;
    // The same moment in milliseconds since the epoch. The system clock reads
    // it without the time zone: a local time reads the zone's file each time.
    virtual qint64 nowMs() const { return now().toMSecsSinceEpoch(); }
    // Calls `onTimeout` once after `intervalMs`, or every `intervalMs` when
    // `repeat`, on the event loop, until the timer is destroyed.
    virtual std::unique_ptr<PollTimer> startTimer(int intervalMs, bool repeat, std::function<void()> onTimeout) = 0;

    // The local clock and QTimer.
    static PollClock &system();
};

} // namespace velmorant
