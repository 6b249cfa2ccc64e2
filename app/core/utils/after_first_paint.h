#pragma once

#include <functional>

class QWidget;

namespace velmorant {

// Runs `action` once, on a later turn of the loop than the first paint of
// `watched` or of any widget inside it (so that frame is out first), or after
// `latestMs` when nothing of it is painted by then. Nothing runs when `watched`
// is destroyed first.
void runAfterFirstPaint(QWidget *watched, std::function<void()> action, int latestMs = 3000);

} // namespace velmorant
