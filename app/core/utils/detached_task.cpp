#include "core/utils/detached_task.h"

#include "core/utils/app_print.h"
#include "core/utils/running_tasks.h"

#include <exception>

namespace velmorant {

namespace {

// The area by address: a reference would outlive nothing here (areas are
// static), but a coroutine's reference parameters are kept out on principle.
QCoro::Task<void> printFailure(const QLoggingCategory *area, QCoro::Task<void> task, QString what)
{
    const RunningTask running(what);
    try {
        co_await std::move(task);
    } catch (const std::exception &error) {
        appPrint(*area, what + QStringLiteral(": ") + QString::fromUtf8(error.what()));
    }
}

} // namespace

void startDetached(const QLoggingCategory &area, QCoro::Task<void> task, QString what)
{
    printFailure(&area, std::move(task), std::move(what));
}

} // namespace velmorant
