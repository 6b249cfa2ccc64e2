#include "core/utils/detached_task.h"

#include "core/utils/app_print.h"

#include <exception>

namespace velmorant {

namespace {

QCoro::Task<void> printFailure(QCoro::Task<void> task, QString what)
{
    try {
        co_await std::move(task);
    } catch (const std::exception &error) {
        appPrint(what + QStringLiteral(": ") + QString::fromUtf8(error.what()));
    }
}

} // namespace

void startDetached(QCoro::Task<void> task, QString what)
{
    printFailure(std::move(task), std::move(what));
}

} // namespace velmorant
