// What the end-to-end tests share: the built program started as a user would,
// a private X server, and waits that keep the test's event loop turning.
#pragma once

#include "support/process_handle.h"
#include "support/spin.h"

#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velmorant::testing {

inline QString buildPath(const QString &relative)
{
    return QDir(QStringLiteral(VELMORANT_BUILD_DIR)).filePath(relative);
}

inline QString programPath()
{
    return buildPath(QStringLiteral("bin/Velmorant"));
}

// The tool's standard output once it ends (at most 10 s).
inline QString runTool(const QString &tool, const QStringList &arguments)
{
    QProcess process;
    process.start(tool, arguments);
    process.waitForFinished(velmorant::testing::kWait);
    return QString::fromUtf8(process.readAllStandardOutput());
}

// A private X server on a free display, ended with the test. The display
// number is held by a lock of ours for the server's life: servers in separate
// network namespaces do not see each other's sockets, so the server's own
// search gives them all :0, and they then share /tmp's socket path and
// compiled keymap (one of them fails to start).
class Xvfb {
public:
    bool start(const QString &screen)
    {
        if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty())
            return false;
        for (int number = 100; number < 200; ++number)
            if (lockDisplay(number) && startOn(number, screen))
                return true;
            else
                release();
        return false;
    }
    QString display() const { return m_display; }
    // A signal to the server (SIGTERM: a log-out ends it; SIGINT: a terminal's
    // Ctrl-C reaches xvfb-run's); false once it has ended.
    bool signal(int signal) const { return ProcessHandle(m_process).signal(signal); }
    // For a failure's message: whether the server still runs, and what it said.
    std::string report()
    {
        m_said += m_process.readAllStandardError();
        const QString state = m_process.state() == QProcess::Running
                                  ? QStringLiteral("runs")
                                  : QStringLiteral("ended (status %1)").arg(m_process.exitCode());
        return QStringLiteral("\nXvfb %1 %2; it said:\n%3")
            .arg(m_display, state, QString::fromLocal8Bit(m_said.right(2000)))
            .toStdString();
    }
    ~Xvfb() { release(); }

    Xvfb() = default;
    Xvfb(const Xvfb &) = delete;
    Xvfb &operator=(const Xvfb &) = delete;

private:
    // The lock lies where the X server keeps its own files (not TMPDIR, which
    // is the test run's), and is removed by its holder, so nothing is left.
    bool lockDisplay(int number)
    {
        m_lockPath = QStringLiteral("/tmp/.velmorant-x%1.lock").arg(number).toLocal8Bit();
        m_lock = open(m_lockPath.constData(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644);
        struct stat held = {};
        struct stat named = {};
        // A lock whose file its holder removed meanwhile is no lock.
        m_owned = m_lock >= 0 && flock(m_lock, LOCK_EX | LOCK_NB) == 0 && fstat(m_lock, &held) == 0
                  && stat(m_lockPath.constData(), &named) == 0 && held.st_ino == named.st_ino
                  && held.st_dev == named.st_dev;
        return m_owned;
    }
    // Whether the server took the display (another X server may hold it).
    // Without -noreset the server resets each time its last client leaves
    // (the test's own screen tools come and go), and a program connecting
    // during a reset on a loaded machine is turned away.
    bool startOn(int number, const QString &screen)
    {
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
        m_process.start(QStringLiteral("Xvfb"),
                        {QStringLiteral(":%1").arg(number), QStringLiteral("-displayfd"), QStringLiteral("1"),
                         QStringLiteral("-screen"), QStringLiteral("0"), screen, QStringLiteral("-nolisten"),
                         QStringLiteral("tcp"), QStringLiteral("-noreset")});
        if (!m_process.waitForStarted(velmorant::testing::kWait))
            return false;
        QByteArray reported;
        spinUntil([&] {
            reported += m_process.readAllStandardOutput();
            return reported.contains('\n') || m_process.state() != QProcess::Running;
        });
        m_display = QStringLiteral(":") + QString::number(number);
        return reported.contains('\n') && m_process.state() == QProcess::Running;
    }
    void release()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            if (!m_process.waitForFinished(3000)) {
                m_process.kill();
                m_process.waitForFinished(3000);
            }
        }
        if (m_lock >= 0 && m_owned)
            unlink(m_lockPath.constData());
        if (m_lock >= 0)
            close(m_lock);
        m_lock = -1;
        m_owned = false;
    }

    QProcess m_process;
    QString m_display;
    QByteArray m_said;
    QByteArray m_lockPath;
    int m_lock = -1;
    bool m_owned = false; // the lock is ours, so is its file
};

// The running program in a fresh home folder (or the home of another
// program, which outlives this one), with everything it printed.
class Program {
public:
    explicit Program(const QProcessEnvironment &environment, const QString &sharedHome = QString())
        : m_homePath(sharedHome.isEmpty() ? m_home.path() : sharedHome)
    {
        m_home.setAutoRemove(true);
        QProcessEnvironment env = environment;
        env.insert(QStringLiteral("HOME"), m_homePath);
        env.insert(QStringLiteral("XDG_DATA_HOME"), QDir(m_homePath).filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_homePath);
        m_process.setProcessEnvironment(env);
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start(programPath(), {});
        m_handle = ProcessHandle(m_process);
    }
    ~Program()
    {
        m_process.kill();
        m_process.waitForFinished(3000);
    }
    bool waitForOutput(const QString &text)
    {
        return spinUntil([&] {
                   m_output += QString::fromUtf8(m_process.readAll());
                   return m_output.contains(text) || m_process.state() == QProcess::NotRunning;
               })
               && m_output.contains(text);
    }
    // Whether it ended on its own within the time, and how.
    bool waitForExit()
    {
        const bool ended = spinUntil([&] {
            m_output += QString::fromUtf8(m_process.readAll());
            return m_process.state() == QProcess::NotRunning;
        });
        m_output += QString::fromUtf8(m_process.readAll());
        return ended;
    }
    QString output()
    {
        m_output += QString::fromUtf8(m_process.readAll());
        return m_output;
    }
    int exitCode() const { return m_process.exitCode(); }
    QProcess::ExitStatus exitStatus() const { return m_process.exitStatus(); }
    // For reading /proc only: 0 once the program has ended and been reaped.
    qint64 pid() const { return m_process.processId(); }
    // Sends a signal to the program, or to nobody once it has ended.
    bool signal(int signal) const { return m_handle.signal(signal); }
    bool running() const { return m_process.state() == QProcess::Running; }
    QString home() const { return m_homePath; }
    // Asks it to end as a logout, a shutdown or a plain kill does (SIGTERM).
    void terminate() { m_process.terminate(); }
    // Ends it at once, as a crash would.
    void kill()
    {
        m_process.kill();
        m_process.waitForFinished(3000);
    }

private:
    QTemporaryDir m_home;
    QString m_homePath;
    QProcess m_process;
    ProcessHandle m_handle;
    QString m_output;
};

} // namespace velmorant::testing
