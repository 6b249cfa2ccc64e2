// Shared by the benchmark programs: figures beside their baseline, a private X
// server, and the real program started as a user would, with its tools pointed
// at the stand-ins and a home of its own.
#pragma once

#include "bench_report.h"
#include "support/process_handle.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <signal.h>

namespace velmorant::bench {

inline QString buildPath(const QString &relative)
{
    return QDir(QStringLiteral(VELMORANT_BUILD_DIR)).filePath(relative);
}

inline QString sourcePath(const QString &relative)
{
    return QDir(QStringLiteral(VELMORANT_SOURCE_DIR)).filePath(relative);
}

inline long long monotonicNs()
{
    timespec stamp{};
    clock_gettime(CLOCK_MONOTONIC, &stamp);
    return static_cast<long long>(stamp.tv_sec) * 1'000'000'000LL + stamp.tv_nsec;
}

inline bool waitUntil(const std::function<bool()> &done, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QThread::msleep(2);
    }
    return true;
}

// A private X server on a free display.
class Xvfb {
public:
    bool start()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty())
            return false;
        m_process.start(QStringLiteral("Xvfb"),
                        {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"), QStringLiteral("0"),
                         QStringLiteral("1440x900x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp")});
        if (!m_process.waitForStarted(5000))
            return false;
        QByteArray number;
        waitUntil(
            [&] {
                m_process.waitForReadyRead(50);
                number += m_process.readAllStandardOutput();
                return number.contains('\n') || m_process.state() != QProcess::Running;
            },
            10000);
        m_display = QStringLiteral(":") + QString::fromLatin1(number.trimmed());
        return number.contains('\n');
    }
    QString display() const { return m_display; }
    ~Xvfb()
    {
        m_process.terminate();
        m_process.waitForFinished(3000);
    }

private:
    QProcess m_process;
    QString m_display;
};

enum class Subject { Program, Bare };

inline const char *subjectName(Subject subject)
{
    return subject == Subject::Program ? "Velmorant" : "bare";
}

// A home folder as a user's: empty for a fresh user, or a copy of one a
// previous run filled.
class Home {
public:
    Home() { m_dir.setAutoRemove(true); }
    // The installed engines are read-only.
    ~Home() { QProcess::execute(QStringLiteral("chmod"), {QStringLiteral("-R"), QStringLiteral("u+w"), path()}); }
    QString path() const { return m_dir.path(); }
    bool copyFrom(const QString &source)
    {
        QProcess copy;
        copy.start(QStringLiteral("cp"), {QStringLiteral("-a"), source + QStringLiteral("/."), path()});
        return copy.waitForFinished(60000) && copy.exitCode() == 0;
    }
    // Back to a copy of `source` in the same folder: a returning user's home
    // keeps its path, which the program's records name.
    bool resetTo(const QString &source)
    {
        QProcess::execute(QStringLiteral("chmod"), {QStringLiteral("-R"), QStringLiteral("u+w"), path()});
        return QDir(path()).removeRecursively() && QDir().mkpath(path()) && copyFrom(source);
    }

private:
    QTemporaryDir m_dir;
};

// One started program. Its standard error goes to a file, read for the marks:
// a pipe nobody drains would stop a program that prints many.
class Run {
public:
    Run(Subject subject, const QString &display, const QString &home, const QStringList &extraEnvironment = {})
        : m_marksPath(home + QStringLiteral("/marks.log"))
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), display);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("HOME"), home);
        env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/cache"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home);
        // Off the desktop's session bus: the program's secret store is not this machine's.
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent/no-session-bus"));
        env.insert(QStringLiteral("VELMORANT_START_MARKS"),
                   subject == Subject::Program ? QStringLiteral("App") : QStringLiteral("Label"));
        // The start-up runs sudo and killall: the stand-ins, with a state folder of this run.
        QDir(home).mkpath(QStringLiteral("standin"));
        env.insert(QStringLiteral("VELMORANT_STANDIN_DIR"), home + QStringLiteral("/standin"));
        env.insert(QStringLiteral("VELMORANT_TOOL_DIR"),
                   sourcePath(QStringLiteral("tools/macos/bin")) + QStringLiteral(":/usr/bin:/bin"));
        env.insert(QStringLiteral("VELMORANT_ENGINE_FOLDER"), buildPath(QStringLiteral("lib/assets/macos")));
        for (const QString &entry : extraEnvironment)
            env.insert(entry.section(QLatin1Char('='), 0, 0), entry.section(QLatin1Char('='), 1));
        m_process.setProcessEnvironment(env);
        m_process.setStandardOutputFile(QProcess::nullDevice());
        m_process.setStandardErrorFile(m_marksPath);
        const QString program = subject == Subject::Program
                                    ? buildPath(QStringLiteral("bin/Velmorant"))
                                    : buildPath(QStringLiteral("bench/support/bench_bare_window"));
        m_started = monotonicNs();
        m_process.start(program, {});
        m_process.waitForStarted(5000);
    }
    ~Run() { stop(); }

    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        // Children of the start (the engine installation among them) would go
        // on writing into a home that is being removed.
        const qint64 root = m_process.processId();
        for (const qint64 child : descendants(root))
            velmorant::testing::ProcessHandle::below(child, root).signal(SIGTERM);
        m_process.terminate();
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished(3000);
        }
    }

    qint64 pid() const { return m_process.processId(); }
    bool running() const { return m_process.state() == QProcess::Running; }

    // Milliseconds from the start to a mark, once it was printed.
    std::optional<double> waitForMark(const QByteArray &name, int timeoutMs)
    {
        std::optional<double> found;
        waitUntil(
            [&] {
                found = mark(name);
                return found.has_value() || m_process.state() != QProcess::Running;
            },
            timeoutMs);
        return found;
    }
    std::optional<double> mark(const QByteArray &name) const
    {
        const QByteArray text = errors();
        const QByteArray prefix = "start-mark " + name + ' ';
        const qsizetype at = text.indexOf(prefix);
        if (at < 0)
            return std::nullopt;
        const qsizetype end = text.indexOf('\n', at);
        if (end < 0)
            return std::nullopt;
        const long long stamp = text.mid(at + prefix.size(), end - at - prefix.size()).toLongLong();
        return static_cast<double>(stamp - m_started) / 1e6;
    }
    QByteArray errors() const
    {
        QFile file(m_marksPath);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    long long startedNs() const { return m_started; }

private:
    static std::vector<qint64> descendants(qint64 pid)
    {
        std::vector<qint64> found;
        QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
        for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            QFile children(tasks.filePath(task + QStringLiteral("/children")));
            if (!children.open(QIODevice::ReadOnly))
                continue;
            for (const QByteArray &child : children.readAll().split(' ')) {
                if (child.trimmed().isEmpty())
                    continue;
                const qint64 id = child.trimmed().toLongLong();
                found.push_back(id);
                const std::vector<qint64> below = descendants(id);
                found.insert(found.end(), below.begin(), below.end());
            }
        }
        return found;
    }

    QString m_marksPath;
    QProcess m_process;
    long long m_started = 0;
};

// A home a previous run of the program filled: settings, installed engines.
inline bool prepareReturningHome(const QString &display, const QString &home)
{
    Run first(Subject::Program, display, home);
    if (!first.waitForMark("content", 60000))
        return false;
    // Long enough for the start's detached steps (engine installation, settings) to end.
    QThread::msleep(6000);
    first.stop();
    return true;
}

} // namespace velmorant::bench
