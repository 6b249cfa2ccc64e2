// Hands the memory freed after a burst of work back to the system: the C
// library's allocator keeps freed pages of its heap for later use otherwise,
// and they stay in the resident size of a long-running process.
#pragma once

#include "core/utils/poll_clock.h"

#include <QObject>

#include <functional>
#include <memory>

namespace velmorant {

// At once: one pass over the allocator's whole heap, which cannot be split.
// After a large dashboard was let go of that is tens of milliseconds.
void releaseFreedMemory();

// The hand-back once the user has left the program alone for a moment, so
// that its long turn does not stall a scroll, a tap or an animation: it runs
// when `kQuietMs` pass without input (mouse, wheel, keys, touch). Requests
// made while one waits are one hand-back.
class QuietRelease : public QObject {
public:
    static constexpr int kQuietMs = 2000;

    explicit QuietRelease(PollClock *clock = &PollClock::system(), std::function<void()> release = releaseFreedMemory);
    ~QuietRelease() override;

    void request();
    bool waiting() const { return m_wait != nullptr; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void arm();
    void elapsed();

    PollClock *m_clock;
    std::function<void()> m_release;
    std::unique_ptr<PollTimer> m_wait;
    bool m_inputSeen = false;
};

// Small blocks go back to the heap as they are freed, instead of waiting in
// the allocator's fast lists: those lists are merged in one go at the next
// large request, and once a large dashboard was let go of (millions of small
// blocks, freed over many turns) that one request held the loop for tens of
// milliseconds. Called once at start-up.
void spreadFreeingCost();

} // namespace velmorant
