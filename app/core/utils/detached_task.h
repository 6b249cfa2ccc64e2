#pragma once

#include <QCoro/QCoroTask>
#include <QString>

namespace velmorant {

// Runs a task nobody awaits: it frees itself at its end, and its exception is
// printed with `what` instead of being lost.
void startDetached(QCoro::Task<void> task, QString what);

} // namespace velmorant
