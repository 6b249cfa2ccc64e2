// The program's tasks that go on after their caller has returned (started and
// not awaited, settings on their way to disk), counted while they run, so that
// its end lets them finish before the event loop goes: a task still suspended
// then is never resumed, and its frame with all it holds (the account
// service's client and its TLS state, a process, timers) is never freed.
#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <chrono>
#include <list>

namespace velmorant {

// Held by a task's frame for as long as it runs.
class RunningTask {
public:
    explicit RunningTask(QString what);
    ~RunningTask();
    RunningTask(const RunningTask &) = delete;
    RunningTask &operator=(const RunningTask &) = delete;

    // What runs now, a name a task, the earliest first.
    static QStringList running();
    // Ends once no task runs (seen at a turn of the loop: one that ends as
    // another begins is no end), or once `bound` has passed; true when none runs.
    static QCoro::Task<bool> allEnded(std::chrono::milliseconds bound);

private:
    std::list<QString>::iterator m_entry;
};

} // namespace velmorant
