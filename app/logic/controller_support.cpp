#include "logic/controller_support.h"

#include "core/dependency_container.h"
#include "core/utils/app_print.h"
#include "logic/main_controller.h"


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

bool isConnectingOrConnected()
{
    if (!DependencyContainer::isRegistered<MainController>())
        return false;
    const ReqStatus status = DependencyContainer::find<MainController>().vpnStatus;
    return status == ReqStatus::LOADING || status == ReqStatus::SUCCESS;
}

} // namespace velmorant
