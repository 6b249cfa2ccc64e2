#pragma once

#include "core/utils/app_print.h"

#include <QCoro/QCoroTask>
#include <QString>

namespace velmorant {

// Runs a task nobody awaits: it frees itself at its end, and its exception is
// printed with `what`, in the caller's print area, instead of being lost. It
// counts as running (RunningTask, named `what`) until it ends: the program's
// end waits for it.
void startDetached(const QLoggingCategory &area, QCoro::Task<void> task, QString what);

} // namespace velmorant
