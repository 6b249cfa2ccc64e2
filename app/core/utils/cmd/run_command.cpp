/*
 * Awaitable helpers over QProcess. Small watcher objects turn several signals into one settled
 * signal that a coroutine awaits. startProcess resolves the program with toolPath and waits for
 * Running or a failure. waitForProcessEnd waits for the finish or a single-shot timer, whichever
 * comes first. runCommand joins the two, kills an overdue process, and gathers the exit code and
 * output. The watchers live in the coroutine frame, not under the process, so their signals still
 * arrive after a process deletes itself.
 */
#include "run_command.h"

#include "core/utils/cmd/tool_path.h"

#include <QCoroProcess>
#include <QCoroSignal>
#include <QProcess>
#include <QTimer>

#include <chrono>
#include <memory>
#include <stdexcept>

namespace velmorant {

namespace {

// Tells once a start has settled either way. QProcess's own started and
// stateChanged signals carry a private tag that cannot be awaited.
class StartWatcher : public QObject {
    Q_OBJECT
public:
    explicit StartWatcher(QProcess &process)
    {
        connect(&process, &QProcess::started, this, &StartWatcher::settled);
        connect(&process, &QProcess::errorOccurred, this, [this] { Q_EMIT settled(); });
        // Deleting the process also settles the wait, so the await does not hang on a process that
        // is gone.
        connect(&process, &QObject::destroyed, this, [this] { Q_EMIT settled(); });
    }
Q_SIGNALS:
    void settled();
};

// Tells once a process has ended or the time is up. A process that frees
// itself when it ends takes awaits bound to it along: this object stays.
class EndWatcher : public QObject {
    Q_OBJECT
public:
    EndWatcher(QProcess &process, int timeoutMs)
    {
        connect(&process, &QProcess::finished, this, [this](int exitCode, QProcess::ExitStatus status) {
            // A crash leaves result empty, so a crash and a timeout both give nullopt.
            if (status == QProcess::NormalExit)
                result = exitCode;
            Q_EMIT settled();
        });
        m_timer.setSingleShot(true);
        connect(&m_timer, &QTimer::timeout, this, &EndWatcher::settled);
        m_timer.start(timeoutMs);
    }
    std::optional<int> result;
Q_SIGNALS:
    void settled();

private:
    QTimer m_timer;
};

} // namespace

QCoro::Task<std::optional<int>> waitForProcessEnd(QPointer<QProcess> process, int timeoutMs)
{
    if (!process)
        co_return std::nullopt;
    // A process that already ended will send no finished signal, so its status is read directly.
    if (process->state() == QProcess::NotRunning)
        co_return process->exitStatus() == QProcess::NormalExit ? std::optional<int>(process->exitCode()) : std::nullopt;
    EndWatcher watcher(*process, timeoutMs);
    co_await qCoro(&watcher, &EndWatcher::settled);
    co_return watcher.result;
}

QCoro::Task<bool> startProcess(QPointer<QProcess> process, QString program, QStringList arguments)
{
    StartWatcher watcher(*process);
    process->start(toolPath(program), arguments);
    // A start that fails at once has already left Starting, so the await happens only while it is
    // pending.
    if (process->state() == QProcess::Starting)
        co_await qCoro(&watcher, &StartWatcher::settled);
    // The QPointer is null if the process was deleted during the wait, which gives false.
    co_return process && process->state() == QProcess::Running;
}

QCoro::Task<CommandResult> runCommand(QString program, QStringList arguments, int timeoutMs)
{
    // The unique_ptr deletes the process on every path, including the throws below.
    auto process = std::make_unique<QProcess>();
    if (!co_await startProcess(process.get(), program, arguments))
        throw std::runtime_error("cannot start " + program.toStdString() + ": " + process->errorString().toStdString());
    if (!co_await qCoro(*process).waitForFinished(std::chrono::milliseconds(timeoutMs))) {
        // After the kill, a wait of up to one second lets the process end before the unique_ptr
        // deletes it.
        process->kill();
        process->waitForFinished(1000);
        throw std::runtime_error(program.toStdString() + " did not end in time");
    }
    CommandResult result;
    // A crash gives -1, the same as CommandResult's default.
    result.exitCode = process->exitStatus() == QProcess::NormalExit ? process->exitCode() : -1;
    result.standardOutput = QString::fromLocal8Bit(process->readAllStandardOutput());
    result.standardError = QString::fromLocal8Bit(process->readAllStandardError());
    co_return result;
}

} // namespace velmorant

#include "run_command.moc"
