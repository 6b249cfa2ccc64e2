// Child processes for a program that must end now: they run side by side and
// are waited for blocking, within one deadline for all of them. Only the end
// after a second quit signal uses it: there no turn of the event loop may
// come (the orderly stop's coroutines would resume), and the process ends
// right after, so blocking is what is asked for there and nowhere else.
#pragma once

#include <QDeadlineTimer>
#include <QPointer>
#include <QProcess>
#include <QStringList>

#include <functional>
#include <vector>

namespace velmorant {

class BlockingBatch {
public:
    explicit BlockingBatch(QDeadlineTimer deadline) : m_deadline(deadline) {}
    // Those that ended go; one still running is killed and left to the
    // program's end (its destructor would wait for it unbounded).
    ~BlockingBatch();
    BlockingBatch(const BlockingBatch &) = delete;
    BlockingBatch &operator=(const BlockingBatch &) = delete;

    // Starts a program (a bare name from the tool folders) with the system
    // environment; null when it could not be started.
    QProcess *start(const QString &program, const QStringList &arguments);
    // Starts sudo with the administrator password for its prompt (prepareSudo,
    // sudo_run.h); null when it could not be started.
    QProcess *startUnderSudo(const QStringList &arguments, const QString &password);
    // Another process to serve and wait for with the batch's own (an engine
    // being ended). The batch does not own it.
    void watch(const QPointer<QProcess> &process);

    // Serves every process of the batch (sudo's prompts answered, output
    // read) until `done` holds, everything ended, or the deadline (or the
    // earlier `until`) passed; whether `done` holds.
    bool waitUntil(const std::function<bool()> &done, QDeadlineTimer until = QDeadlineTimer::Forever);
    // Until every process of the batch has ended; false when the deadline came first.
    bool waitForAll();

    static bool ended(const QProcess *process) { return !process || process->state() == QProcess::NotRunning; }
    qint64 remainingMs() const { return m_deadline.remainingTime(); }

private:
    QDeadlineTimer m_deadline;
    std::vector<QProcess *> m_owned;
    std::vector<QPointer<QProcess>> m_watched;
};

} // namespace velmorant
