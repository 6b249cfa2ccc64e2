// A process a test signals, held by a pidfd taken while the process surely
// exists: the signal reaches that process or, once it has ended and been
// reaped, nobody. Never a process id read after it may have ended (QProcess
// says 0 then, and kill(0, …) signals the test run's whole process group).
#pragma once

#include "support/pidfd.h"

#include <QFile>
#include <QProcess>

#include <utility>

namespace velmorant::testing {

class ProcessHandle {
public:
    ProcessHandle() = default;
    // The child a QProcess started. QProcess reaps its child on its own
    // thread's turns only: until it says NotRunning, its id is the child's
    // (at worst ended and not yet reaped), never another process's.
    explicit ProcessHandle(const QProcess &process)
    {
        if (process.state() != QProcess::NotRunning)
            m_pidfd = openPidfd(static_cast<pid_t>(process.processId()));
    }
    // A process by an id read elsewhere (/proc, a record, a file), held only
    // if it lies below `ancestor` (a process this test holds) once the pidfd
    // is held; see signalIfStill for why that read can be trusted.
    static ProcessHandle below(qint64 pid, qint64 ancestor = ::getpid())
    {
        ProcessHandle handle;
        handle.m_pidfd = openPidfd(static_cast<pid_t>(pid));
        if (handle.m_pidfd >= 0 && (ancestor <= 0 || pid == ancestor || !isBelow(pid, ancestor)))
            handle = ProcessHandle();
        return handle;
    }
    ProcessHandle(ProcessHandle &&other) noexcept : m_pidfd(std::exchange(other.m_pidfd, -1)) {}
    ProcessHandle &operator=(ProcessHandle &&other) noexcept
    {
        std::swap(m_pidfd, other.m_pidfd);
        return *this;
    }
    ProcessHandle(const ProcessHandle &) = delete;
    ProcessHandle &operator=(const ProcessHandle &) = delete;
    ~ProcessHandle()
    {
        if (m_pidfd >= 0)
            ::close(m_pidfd);
    }

    bool held() const { return m_pidfd >= 0; }
    // False when nothing is held or the process has ended and been reaped.
    bool signal(int signal) const { return signalPidfd(m_pidfd, signal); }
    // True until the process has ended (reaped or not).
    bool running() const { return !pidfdEnded(m_pidfd); }

    // Whether `ancestor` is among the parents of `pid` (read from /proc now).
    static bool isBelow(qint64 pid, qint64 ancestor)
    {
        for (int depth = 0; depth < 64 && pid > 1; ++depth) {
            QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
            if (!stat.open(QIODevice::ReadOnly))
                return false;
            // After the name in parentheses (which may hold anything): the state, then the parent.
            const QByteArray line = stat.readAll();
            const qsizetype nameEnd = line.lastIndexOf(") ");
            if (nameEnd < 0)
                return false;
            const QList<QByteArray> fields = line.mid(nameEnd + 2).split(' ');
            pid = fields.size() > 1 ? fields[1].toLongLong() : 0;
            if (pid == ancestor)
                return true;
        }
        return false;
    }

private:
    int m_pidfd = -1;
};

} // namespace velmorant::testing
