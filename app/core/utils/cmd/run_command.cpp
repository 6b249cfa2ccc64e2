#include "run_command.h"

#include <QCoroProcess>
#include <QCoroSignal>
#include <QProcess>

#include <chrono>
#include <memory>
#include <stdexcept>

namespace velmorant {

QCoro::Task<bool> startProcess(QProcess &process, QString program, QStringList arguments)
{
    process.start(program, arguments);
    // A failed start ends in NotRunning with an error, a good one in Running.
    while (process.state() == QProcess::Starting)
        co_await qCoro(&process, &QProcess::stateChanged);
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
