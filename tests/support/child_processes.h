#pragma once

#include "support/spin.h"

#include <QDir>
#include <QFile>

#include <string>

namespace velmorant::testing {

// True while this process has a child, running or not yet reaped.
inline bool hasChildProcesses()
{
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile children(tasks.filePath(task + QStringLiteral("/children")));
        if (children.open(QIODevice::ReadOnly) && !children.readAll().trimmed().isEmpty())
            return true;
    }
    return false;
}

// The command lines of this process's children, for a failure message.
inline std::string childProcessList()
{
    std::string list;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile children(tasks.filePath(task + QStringLiteral("/children")));
        if (!children.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray &pid : children.readAll().simplified().split(' ')) {
            if (pid.isEmpty())
                continue;
            QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(QString::fromLatin1(pid)));
            QByteArray line = cmdline.open(QIODevice::ReadOnly) ? cmdline.readAll() : QByteArray();
            line.replace('\0', ' ');
            list += pid.toStdString() + ": " + line.trimmed().toStdString() + "\n";
        }
    }
    return list;
}

// Work started without being awaited (a command left to run on its own) must
// end before the test does, or its coroutine outlives the test.
inline bool waitForChildProcesses(WaitBound bound = kWait)
{
    const bool ended = spinUntil([] { return !hasChildProcesses(); }, bound);
    QCoreApplication::processEvents();
    return ended;
}

} // namespace velmorant::testing
