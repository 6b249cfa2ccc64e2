#include "logic/program_exit.h"

#include "core/dependency_container.h"
#include "core/utils/app_print.h"
#include "core/utils/cmd/cmd_decision.h"
#include "core/utils/running_tasks.h"
#include "data/datastores/app_service.h"
#include "logic/main_controller.h"

#include <QEvent>

namespace velmorant {

namespace {

std::function<void(int)> &ender()
{
    static std::function<void(int)> current;
    return current;
}

bool &endInFlight()
{
    static bool inFlight = false;
    return inFlight;
}

ProgramExit::LastWord &wordAtQuit()
{
    static ProgramExit::LastWord word;
    return word;
}

// A task left suspended when the loop goes is never resumed, and its frame
// and all it holds are never freed: the tasks still running (a traffic poll,
// a dashboard on its way, settings on their way to disk) get their bound to
// end, then the account calls among them are cancelled and unwind.
QCoro::Task<void> letRunningTasksEnd()
{
    // Awaited apart from the test: gcc 12 resumed a freed frame when the
    // awaited result decided a co_return in the same condition.
    const bool ended = co_await RunningTask::allEnded(ProgramExit::kTasksBound);
    if (ended)
        co_return;
    appPrint(logConnection(), QStringLiteral("still running at the end, the account calls cancelled: ")
                                  + RunningTask::running().join(QStringLiteral(", ")));
    AppService::cancelRunningCalls();
    const bool cancelledEnded = co_await RunningTask::allEnded(ProgramExit::kCancelledCallsBound);
    if (!cancelledEnded)
        appPrint(logConnection(),
                 QStringLiteral("left running at the end: ") + RunningTask::running().join(QStringLiteral(", ")));
}

} // namespace

void ProgramExit::setEnder(std::function<void(int)> newEnder)
{
    ender() = std::move(newEnder);
}

bool ProgramExit::ending()
{
    return endInFlight();
}

void ProgramExit::setWordAtQuit(LastWord word)
{
    wordAtQuit() = std::move(word);
}

QCoro::Task<void> ProgramExit::end(int code, LastWord lastWord)
{
    if (endInFlight())
        co_return;
    endInFlight() = true;
    try {
        if (DependencyContainer::isRegistered<MainController>()) {
            MainController &controller = DependencyContainer::find<MainController>();
            // The engines, the changed DNS and the system proxy must not outlive the program.
            if (controller.vpnStatus() == ReqStatus::LOADING || controller.vpnStatus() == ReqStatus::SUCCESS
                || controller.isStopping()) {
                const bool stopped = co_await controller.shutdown(kOrderlyBound);
                if (!stopped) {
                    appPrint(logConnection(),
                             QStringLiteral("the connection did not stop in time; ending it now, network first"));
                    if (!CmdDecision::endNow(kEndNowBudget))
                        appPrint(logConnection(), QStringLiteral("the network could not be put back in time"));
                }
            }
        }
        // The start-up clean-up may still be putting an earlier run's
        // leftovers back: it ends first, within the same bound as a stop.
        if (CmdDecision::startupRepairRunning()) {
            const bool repaired = co_await CmdDecision::afterStartupRepair(kOrderlyBound);
            if (!repaired) {
                appPrint(logConnection(), QStringLiteral("the start-up clean-up did not end in time; ending it now"));
                if (!CmdDecision::endNow(kEndNowBudget))
                    appPrint(logConnection(), QStringLiteral("the network could not be put back in time"));
            }
        }
        if (lastWord)
            co_await lastWord();
        co_await letRunningTasksEnd();
    } catch (const std::exception &error) {
        // The program ends all the same.
        appPrint(logConnection(), QStringLiteral("stopping before exit failed: ") + QString::fromUtf8(error.what()));
    }
    endInFlight() = false;
    if (ender())
        ender()(code);
    else
        QCoreApplication::exit(code);
}

QuitRequests::QuitRequests(QCoreApplication &application) : QObject(&application), m_application(&application)
{
    application.installEventFilter(this);
}

QuitRequests::~QuitRequests()
{
    if (m_application) // not when the application is going
        m_application->removeEventFilter(this);
}

bool QuitRequests::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_application || event->type() != QEvent::Quit)
        return false;
    // Refused: the platform hears "not yet"; the orderly end quits once the
    // network is back as it was.
    event->ignore();
    if (!ProgramExit::ending()) {
        appPrint(logConnection(), QStringLiteral("asked to quit; stopping the connection first"));
        ProgramExit::end(0, wordAtQuit()); // not awaited: runs on the event loop
    }
    return true;
}

} // namespace velmorant
