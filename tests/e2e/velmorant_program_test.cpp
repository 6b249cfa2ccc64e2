// Starts the built program as a user would and watches it from outside.
#include "support/standin_tools.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

namespace {

QString buildPath(const QString &relative)
{
    return QDir(QStringLiteral(VELMORANT_BUILD_DIR)).filePath(relative);
}

QString program()
{
    return buildPath(QStringLiteral("bin/Velmorant"));
}

bool waitFor(const std::function<bool()> &done, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QThread::msleep(50);
    }
    return true;
}

QString run(const QString &tool, const QStringList &arguments)
{
    QProcess process;
    process.start(tool, arguments);
    process.waitForFinished(10000);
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
        m_process.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"),
                                                 QStringLiteral("-screen"), QStringLiteral("0"), screen,
                                                 QStringLiteral("-nolisten"), QStringLiteral("tcp")});
        if (!m_process.waitForStarted(5000))
            return false;
        QByteArray number;
        waitFor([&] {
            m_process.waitForReadyRead(50);
            number += m_process.readAllStandardOutput();
            return number.contains('\n') || m_process.state() != QProcess::Running;
        }, 10000);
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

// The running program, with everything it printed.
class Program {
public:
    explicit Program(const QProcessEnvironment &environment)
    {
        m_home.setAutoRemove(true);
        QProcessEnvironment env = environment;
        env.insert(QStringLiteral("HOME"), m_home.path());
        env.insert(QStringLiteral("XDG_DATA_HOME"), m_home.filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_home.path());
        m_process.setProcessEnvironment(env);
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start(program(), {});
    }
    ~Program()
    {
        m_process.kill();
        m_process.waitForFinished(3000);
    }
    bool waitForOutput(const QString &text, int timeoutMs)
    {
        return waitFor([&] {
            m_process.waitForReadyRead(50);
            m_output += QString::fromUtf8(m_process.readAll());
            return m_output.contains(text) || m_process.state() != QProcess::Running;
        }, timeoutMs) && m_output.contains(text);
    }
    QString output() const { return m_output; }
    qint64 pid() const { return m_process.processId(); }
    bool running() const { return m_process.state() == QProcess::Running; }

private:
    QTemporaryDir m_home;
    QProcess m_process;
    QString m_output;
};

} // namespace

TEST(VelmorantProgram, DoesNotLinkTheLibrary)
{
    if (QStandardPaths::findExecutable(QStringLiteral("readelf")).isEmpty())
        GTEST_SKIP() << "readelf is not installed";
    const QString dynamic = run(QStringLiteral("readelf"), {QStringLiteral("-d"), program()});
    ASSERT_TRUE(dynamic.contains(QStringLiteral("NEEDED"))) << dynamic.toStdString();
    EXPECT_FALSE(dynamic.contains(QStringLiteral("libApp"))) << dynamic.toStdString();
}

TEST(VelmorantProgram, LoadsTheLibraryAsksTheScreenSizeAndShowsItsWindow)
{
    Xvfb xvfb;
    if (!xvfb.start(QStringLiteral("1440x900x24")))
        GTEST_SKIP() << "Xvfb is not installed; the test command installs it";
    if (QStandardPaths::findExecutable(QStringLiteral("xwininfo")).isEmpty())
        GTEST_SKIP() << "xwininfo (x11-utils) is not installed; the test command installs it";

    velmorant::testing::StandinTools tools; // the start-up runs sudo
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), xvfb.display());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    Program app(env);
    ASSERT_TRUE(app.waitForOutput(QStringLiteral("Screen Size: 1440.0,900.0"), 20000)) << app.output().toStdString();

    QFile maps(QStringLiteral("/proc/%1/maps").arg(app.pid()));
    ASSERT_TRUE(maps.open(QIODevice::ReadOnly));
    EXPECT_TRUE(maps.readAll().contains("/libApp.so")) << "the library is loaded at run time";

    // Qt makes helper windows under the same name: look for the one of 400 x 760, and that it is shown.
    const QRegularExpression sizedWindow(QStringLiteral(R"((0x[0-9a-f]+) "Velmorant".* 400x760\+)"));
    QString info;
    const bool sized = waitFor([&] {
        info = run(QStringLiteral("xwininfo"), {QStringLiteral("-display"), xvfb.display(), QStringLiteral("-root"),
                                                QStringLiteral("-tree")});
        const auto match = sizedWindow.match(info);
        if (!match.hasMatch())
            return false;
        const QString state = run(QStringLiteral("xwininfo"), {QStringLiteral("-display"), xvfb.display(),
                                                               QStringLiteral("-id"), match.captured(1)});
        return state.contains(QStringLiteral("IsViewable"));
    }, 10000);
    EXPECT_TRUE(sized) << info.toStdString() << app.output().toStdString();
    EXPECT_TRUE(app.running());
}

TEST(VelmorantProgram, RunsHeadlessOnTheOffscreenPlatform)
{
    velmorant::testing::StandinTools tools; // the start-up runs sudo
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    Program app(env);
    ASSERT_TRUE(app.waitForOutput(QStringLiteral("Screen Size: "), 20000)) << app.output().toStdString();
    QThread::msleep(100);
    const QRegularExpression answer(QStringLiteral(R"(Screen Size: \d+\.0,\d+\.0\n)"));
    EXPECT_TRUE(answer.match(app.output()).hasMatch()) << app.output().toStdString();
    QThread::msleep(300);
    EXPECT_TRUE(app.running()) << app.output().toStdString();
    EXPECT_FALSE(app.output().contains(QStringLiteral("start-up ended"))) << app.output().toStdString();
}
