// Long work on the one event loop, a slice at a time: each turn of the loop
// does as much as fits in its share, then lets input and painting through.
#pragma once

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>

namespace velmorant {

// Well inside a 60 Hz frame, with room for the paint that follows.
inline constexpr std::chrono::microseconds kTurnShare{6000};

// Calls `step` until it gives true: again while the turn's `share` is not
// used up, else on a later turn. An exception from `step` ends the task.
QCoro::Task<void> inTurns(std::function<bool()> step, std::chrono::microseconds share = kTurnShare);

} // namespace velmorant
