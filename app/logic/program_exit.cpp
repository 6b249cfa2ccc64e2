#include "logic/program_exit.h"

#include "core/dependency_container.h"
#include "core/utils/app_print.h"
#include "logic/main_controller.h"

#include <QCoreApplication>

namespace velmorant {

namespace {

std::function<void(int)> &ender()
{
    static std::function<void(int)> current;
    return current;
}

} // namespace

void ProgramExit::setEnder(std::function<void(int)> newEnder)
{
    ender() = std::move(newEnder);
}

QCoro::Task<void> ProgramExit::end(int code)
{
    try {
        if (DependencyContainer::isRegistered<MainController>()) {
            MainController &controller = DependencyContainer::find<MainController>();
            // The engines, the changed DNS and the system proxy must not outlive the program.
            if (controller.vpnStatus() == ReqStatus::LOADING || controller.vpnStatus() == ReqStatus::SUCCESS
                || controller.isStopping()) {
                if (!co_await controller.shutdown())
                    appPrint(logConnection(),
                             QStringLiteral("the connection did not stop in time; ending all the same"));
            }
        }
    } catch (const std::exception &error) {
        // The program ends all the same.
        appPrint(logConnection(), QStringLiteral("stopping before exit failed: ") + QString::fromUtf8(error.what()));
    }
    if (ender())
        ender()(code);
    else
        QCoreApplication::exit(code);
}

} // namespace velmorant
