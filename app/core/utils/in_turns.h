// Long work on the one event loop, a slice at a time: each turn of the loop
// does as much as fits in its share, then lets input and painting through.
#pragma once

#include <QCoro/QCoroTask>

class QObject;

#include <chrono>
#include <functional>

namespace velmorant {

// Well inside a 60 Hz frame, with room for the paint that follows. The share
// is of the whole turn, counted from the moment the loop woke for it: what ran
// before in the turn (a paint, a reply, another task's slices) uses it up too,
// so several tasks sliced at once still leave the frame its time.
inline constexpr std::chrono::microseconds kTurnShare{6000};

// Calls `step` until it gives true: again while the turn's `share` is not
// used up, else on a later turn. Each turn it runs in does at least one step,
// so a task always moves on. An exception from `step` ends the task.
QCoro::Task<void> inTurns(std::function<bool()> step, std::chrono::microseconds share = kTurnShare);

// The same on timers of `context`, for work nobody waits for: once the
// context is gone no turn is left pending, and `step`, with what it holds, is
// destroyed with it.
void inTurnsOf(QObject *context, std::function<bool()> step, std::chrono::microseconds share = kTurnShare);

} // namespace velmorant
