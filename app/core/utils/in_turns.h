// Long work on the one event loop, a slice at a time: each turn of the loop
// does as much as fits in its share, then lets input and painting through.
#pragma once

#include <QCoro/QCoroTask>

class QElapsedTimer;
class QObject;

#include <chrono>
#include <functional>
#include <memory>

namespace velmorant {

// Well inside a 60 Hz frame, with room for the paint that follows.
inline constexpr std::chrono::microseconds kTurnShare{6000};

// Calls `step` until it gives true: again while the turn's `share` is not
// used up, else on a later turn. An exception from `step` ends the task.
QCoro::Task<void> inTurns(std::function<bool()> step, std::chrono::microseconds share = kTurnShare);
// The same for one of several pieces of work run one after the other: `turn`,
// started by the caller when the turn began, counts what the pieces before
// used of it, and is started again at each later turn. Shared, not a
// reference: the task may outlive the caller's frame.
QCoro::Task<void> inTurns(std::function<bool()> step, std::shared_ptr<QElapsedTimer> turn,
                          std::chrono::microseconds share = kTurnShare);

// The same on timers of `context`, for work nobody waits for: once the
// context is gone no turn is left pending, and `step`, with what it holds, is
// destroyed with it.
void inTurnsOf(QObject *context, std::function<bool()> step, std::chrono::microseconds share = kTurnShare);

} // namespace velmorant
