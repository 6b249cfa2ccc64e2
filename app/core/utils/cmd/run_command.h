#pragma once

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <optional>

namespace velmorant {

struct CommandResult {
    int exitCode = -1;
    QString standardOutput;
    QString standardError;
};

// A bare program name is looked up in the tool folders (tool_path.h), never on PATH.
// Starts a process and waits until it runs (true) or failed to start (false);
// false too when the process is deleted meanwhile.
QCoro::Task<bool> startProcess(QPointer<QProcess> process, QString program, QStringList arguments);

// Waits until the process ends, at most the time given: its exit status, none
// when it did not end in time, crashed or is gone. Safe for a process that
// frees itself when it ends.
QCoro::Task<std::optional<int>> waitForProcessEnd(QPointer<QProcess> process, int timeoutMs);

// Runs a program with an argument list (no shell) and waits for its end.
// Throws std::runtime_error when it cannot be started or does not end in time.
QCoro::Task<CommandResult> runCommand(QString program, QStringList arguments, int timeoutMs = 60000);

} // namespace velmorant
