#include "run_command.h"

#include <QCoroProcess>
#include <QCoroSignal>
#include <QProcess>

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
    }
Q_SIGNALS:
    void settled();
};

} // namespace

QCoro::Task<bool> startProcess(QProcess &process, QString program, QStringList arguments)
{
    StartWatcher watcher(process);
    process.start(program, arguments);
    if (process.state() == QProcess::Starting)
        co_await qCoro(&watcher, &StartWatcher::settled);
    co_return process.state() == QProcess::Running;
}

QCoro::Task<CommandResult> runCommand(QString program, QStringList arguments, int timeoutMs)
{
    auto process = std::make_unique<QProcess>();
    if (!co_await startProcess(*process, program, arguments))
        throw std::runtime_error("cannot start " + program.toStdString() + ": " +
                                 process->errorString().toStdString());
    if (!co_await qCoro(*process).waitForFinished(std::chrono::milliseconds(timeoutMs))) {
        process->kill();
        process->waitForFinished(1000);
        throw std::runtime_error(program.toStdString() + " did not end in time");
    }
    CommandResult result;
    result.exitCode = process->exitStatus() == QProcess::NormalExit ? process->exitCode() : -1;
    result.standardOutput = QString::fromLocal8Bit(process->readAllStandardOutput());
    result.standardError = QString::fromLocal8Bit(process->readAllStandardError());
    co_return result;
}

} // namespace velmorant

#include "run_command.moc"
