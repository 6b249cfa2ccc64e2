#pragma once

#include <QCoro/QCoroTask>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace velmorant {

struct CommandResult {
    int exitCode = -1;
    QString standardOutput;
    QString standardError;
};

// Starts a process and waits until it runs (true) or failed to start (false).
QCoro::Task<bool> startProcess(QProcess &process, QString program, QStringList arguments);

// Runs a program with an argument list (no shell) and waits for its end.
// Throws std::runtime_error when it cannot be started or does not end in time.
QCoro::Task<CommandResult> runCommand(QString program, QStringList arguments, int timeoutMs = 60000);

} // namespace velmorant
