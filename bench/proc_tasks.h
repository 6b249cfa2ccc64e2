// The tasks (threads) of a process and of what it started, as /proc counts
// them: wake-ups, switches and CPU time, for the idle and at-rest figures.
#pragma once

#include <QDir>
#include <QFile>
#include <QString>

#include <functional>
#include <map>

namespace velmorant::bench {

inline QByteArray readProc(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A "Key: number" line of a status file; 0 when there is none.
inline long long statusValue(const QByteArray &status, const QByteArray &key)
{
    for (const QByteArray &line : status.split('\n'))
        if (line.startsWith(key + ':'))
            return line.mid(key.size() + 1).trimmed().split(' ').first().toLongLong();
    return 0;
}

struct TaskCounters {
    QString name;
    qint64 pid = 0; // of the process the task belongs to
    bool first = false; // the process's own first thread
    long long wakeUps = 0; // voluntary context switches: the task slept and was woken
    long long switches = 0;
    long long cpuTicks = 0;
};

// Every task of the process and of its descendants, by "pid/tid"; a
// descendant that `skip` names is left out with what it started.
inline void collectTasks(qint64 pid, std::map<QString, TaskCounters> &out, const std::function<bool(qint64)> &skip = {})
{
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    for (const QString &tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString dir = tasks.filePath(tid);
        const QByteArray status = readProc(dir + QStringLiteral("/status"));
        const QByteArray stat = readProc(dir + QStringLiteral("/stat"));
        if (status.isEmpty() || stat.isEmpty())
            continue;
        TaskCounters counters;
        counters.name = QString::fromUtf8(readProc(dir + QStringLiteral("/comm")).trimmed());
        counters.pid = pid;
        counters.first = tid.toLongLong() == pid;
        counters.wakeUps = statusValue(status, "voluntary_ctxt_switches");
        counters.switches = counters.wakeUps + statusValue(status, "nonvoluntary_ctxt_switches");
        // After the name in parentheses: state is field 3, utime 14 and stime 15.
        const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 13)
            counters.cpuTicks = fields[11].toLongLong() + fields[12].toLongLong();
        out[QStringLiteral("%1/%2").arg(pid).arg(tid)] = counters;
        for (const QByteArray &child : readProc(dir + QStringLiteral("/children")).split(' ')) {
            const qint64 childPid = child.trimmed().toLongLong();
            if (childPid > 0 && !(skip && skip(childPid)))
                collectTasks(childPid, out, skip);
        }
    }
}

} // namespace velmorant::bench
