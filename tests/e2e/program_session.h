// What the end-to-end tests share: the built program started as a user would,
// a private X server, and waits that keep the test's event loop turning.
#pragma once

#include "support/spin.h"

#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryDir>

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

// A private X server on a free display, ended with the test.
class Xvfb {
public:
    bool start(const QString &screen)
    {
        if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty())
            return false;
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
        m_process.start(QStringLiteral("Xvfb"),
                        {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                         QStringLiteral("0"), screen, QStringLiteral("-nolisten"), QStringLiteral("tcp")});
        if (!m_process.waitForStarted(velmorant::testing::kWait))
            return false;
        QByteArray number;
        spinUntil([&] {
            number += m_process.readAllStandardOutput();
            return number.contains('\n') || m_process.state() != QProcess::Running;
        });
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
    qint64 pid() const { return m_process.processId(); }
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
    QString m_output;
};

} // namespace velmorant::testing
