#include "core/utils/running_tasks.h"

#include "core/utils/signal_wait.h"

#include <QDeadlineTimer>
#include <QObject>

namespace velmorant {

namespace {

class LastTaskEnded : public QObject {
    Q_OBJECT
Q_SIGNALS:
    void ended();
};

// Left to the process's end, as is all that holds Qt objects for the whole run.
std::list<QString> &runningNames()
{
    static auto *const names = new std::list<QString>;
    return *names;
}

LastTaskEnded &lastTaskEnded()
{
    static auto *const notifier = new LastTaskEnded;
    return *notifier;
}

} // namespace

RunningTask::RunningTask(QString what) : m_entry(runningNames().insert(runningNames().end(), std::move(what))) {}

RunningTask::~RunningTask()
{
    runningNames().erase(m_entry);
    if (runningNames().empty())
        Q_EMIT lastTaskEnded().ended();
}

QStringList RunningTask::running()
{
    return QStringList(runningNames().begin(), runningNames().end());
}

QCoro::Task<bool> RunningTask::allEnded(std::chrono::milliseconds bound)
{
    const QDeadlineTimer deadline(bound);
    // The wait resumes on a later turn: by then another task may have begun.
    while (!runningNames().empty() && !deadline.hasExpired())
        co_await nextEmission(&lastTaskEnded(), &LastTaskEnded::ended,
                              std::chrono::milliseconds(deadline.remainingTime()));
    co_return runningNames().empty();
}

} // namespace velmorant

#include "running_tasks.moc"
