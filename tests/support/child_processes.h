#pragma once

#include "support/spin.h"

#include <QDir>
#include <QFile>

#include <string>

namespace velmorant::testing {

// The children of a process ("self" for this one), by process id.
inline QStringList childrenOf(const QString &process = QStringLiteral("self"))
{
    QStringList pids;
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(process));
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile children(tasks.filePath(task + QStringLiteral("/children")));
        if (children.open(QIODevice::ReadOnly))
            pids += QString::fromLatin1(children.readAll()).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    }
    for (QString &pid : pids)
        pid = pid.trimmed();
    pids.removeAll(QString());
    return pids;
}

// A process's command line, its words joined by spaces.
inline QByteArray commandTextOf(const QString &pid)
{
    QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
    QByteArray line = cmdline.open(QIODevice::ReadOnly) ? cmdline.readAll() : QByteArray();
    line.replace('\0', ' ');
    return line.trimmed();
}

// True while the process runs: an ended one stays a zombie (Z) until its
// parent reaps it, and shows as dead (X) for a moment while it is reaped.
inline bool isRunning(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = stat.readAll();
    const qsizetype nameEnd = line.lastIndexOf(") ");
    if (nameEnd < 0 || nameEnd + 2 >= line.size())
        return false;
    const char state = line.at(nameEnd + 2);
    return state != 'Z' && state != 'X';
}

// True while this process has a child, running or not yet reaped.
inline bool hasChildProcesses()
{
    return !childrenOf().isEmpty();
}

// The command lines of this process's children, for a failure message.
inline std::string childProcessList()
{
    std::string list;
    for (const QString &pid : childrenOf())
        list += pid.toStdString() + ": " + commandTextOf(pid).toStdString() + "\n";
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
