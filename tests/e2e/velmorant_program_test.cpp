// Starts the built program as a user would and watches it from outside.
#include "program_session.h"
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

using velmorant::testing::Program;
using velmorant::testing::programPath;
using velmorant::testing::spinUntil;
using velmorant::testing::Xvfb;

namespace {

// Only standard output comes back; a tool that fails to start or prints only to standard error
// gives an empty string, which the checks below then treat as no match.
QString run(const QString &tool, const QStringList &arguments)
{
    return velmorant::testing::runTool(tool, arguments);
}

} // namespace

// readelf -d lists the executable's dynamic section, so the library must be absent from its NEEDED
// entries while the next test finds libApp.so mapped in the running process.
TEST(VelmorantProgram, DoesNotLinkTheLibrary)
{
    if (QStandardPaths::findExecutable(QStringLiteral("readelf")).isEmpty())
        GTEST_SKIP() << "readelf is not installed";
    const QString dynamic = run(QStringLiteral("readelf"), {QStringLiteral("-d"), programPath()});
    // Without at least one NEEDED entry the output is not a real dynamic section, and the absence
    // of libApp would prove nothing.
    ASSERT_TRUE(dynamic.contains(QStringLiteral("NEEDED"))) << dynamic.toStdString();
    EXPECT_FALSE(dynamic.contains(QStringLiteral("libApp"))) << dynamic.toStdString();
}

TEST(VelmorantProgram, LoadsTheLibraryAsksTheScreenSizeAndShowsItsWindow)
{
    Xvfb xvfb;
    // start returns false both when Xvfb is missing and when no display from 100 to 199 could be
    // locked and started; either way the test is skipped.
    if (!xvfb.start(QStringLiteral("1440x900x24")))
        GTEST_SKIP() << "Xvfb is not installed; the test command installs it";
    if (QStandardPaths::findExecutable(QStringLiteral("xwininfo")).isEmpty())
        GTEST_SKIP() << "xwininfo (x11-utils) is not installed; the test command installs it";

    velmorant::testing::StandinTools tools; // the start-up runs sudo
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), xvfb.display());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    Program app(env);
    // The numbers are the 1440x900 screen given to Xvfb above, so a program that reached another
    // display or platform fails here.
    ASSERT_TRUE(app.waitForOutput(QStringLiteral("Screen Size: 1440.0,900.0"))) << app.output().toStdString();

    // Once the program has ended and been reaped, pid() is 0 and /proc/0/maps does not exist, so
    // the open fails the test instead of reading another process.
    QFile maps(QStringLiteral("/proc/%1/maps").arg(app.pid()));
    ASSERT_TRUE(maps.open(QIODevice::ReadOnly));
    EXPECT_TRUE(maps.readAll().contains("/libApp.so")) << "the library is loaded at run time";

    // Qt makes helper windows under the same name: look for the one of 400 x 760, and that it is shown.
    const QRegularExpression sizedWindow(QStringLiteral(R"((0x[0-9a-f]+) "Velmorant".* 400x760\+)"));
    QString info;
    // The tree is read again on each try, since the window may map after the size line is printed;
    // a matching line alone is not enough, the second call must report IsViewable.
    const bool sized = spinUntil([&] {
        info = run(QStringLiteral("xwininfo"),
                   {QStringLiteral("-display"), xvfb.display(), QStringLiteral("-root"), QStringLiteral("-tree")});
        const auto match = sizedWindow.match(info);
        if (!match.hasMatch())
            return false;
        const QString state = run(QStringLiteral("xwininfo"), {QStringLiteral("-display"), xvfb.display(),
                                                               QStringLiteral("-id"), match.captured(1)});
        return state.contains(QStringLiteral("IsViewable"));
    });
    EXPECT_TRUE(sized) << info.toStdString() << app.output().toStdString();
    EXPECT_TRUE(app.running());
}

TEST(VelmorantProgram, RunsHeadlessOnTheOffscreenPlatform)
{
    velmorant::testing::StandinTools tools; // the start-up runs sudo
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    Program app(env);
    ASSERT_TRUE(app.waitForOutput(QStringLiteral("Screen Size: "))) << app.output().toStdString();
    // The wait above returns as soon as "Screen Size: " arrives, possibly before the numbers; the
    // pause lets the rest of the line come, since the pattern needs its newline.
    QThread::msleep(100);
    const QRegularExpression answer(QStringLiteral(R"(Screen Size: \d+\.0,\d+\.0\n)"));
    EXPECT_TRUE(answer.match(app.output()).hasMatch()) << app.output().toStdString();
    // A further 300 ms still running and without "start-up ended" shows the start-up did not stop
    // right after answering.
    QThread::msleep(300);
    EXPECT_TRUE(app.running()) << app.output().toStdString();
    EXPECT_FALSE(app.output().contains(QStringLiteral("start-up ended"))) << app.output().toStdString();
}

// A second start while the program runs: the running one comes to the front,
// the second ends before its library (whose start-up clean-up ends every
// engine by name) ever runs. A program that died leaves no lock behind.
TEST(VelmorantProgram, ASecondStartHandsOverToTheRunningProgramAndEnds)
{
    velmorant::testing::StandinTools tools; // the start-up runs sudo
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    Program first(env);
    ASSERT_TRUE(first.waitForOutput(QStringLiteral("Screen Size: "))) << first.output().toStdString();

    // Sharing the home gives both the same HOME, XDG_DATA_HOME and XDG_RUNTIME_DIR; second's own
    // temporary folder stays unused.
    Program second(env, first.home());
    ASSERT_TRUE(second.waitForExit()) << second.output().toStdString();
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_FALSE(second.output().contains(QStringLiteral("Screen Size"))) << "the library never ran";
    EXPECT_TRUE(second.output().contains(QStringLiteral("already running"))) << second.output().toStdString();
    EXPECT_TRUE(first.waitForOutput(QStringLiteral("another start brings this window to the front")))
        << first.output().toStdString();
    EXPECT_TRUE(first.running());

    // kill ends it at once with no clean-up; the home folder stays, since first's QTemporaryDir
    // removes it only when first is destroyed at the test's end.
    first.kill();
    Program third(env, first.home());
    EXPECT_TRUE(third.waitForOutput(QStringLiteral("Screen Size: "))) << third.output().toStdString();
    EXPECT_TRUE(third.running()) << "the lock of a program that died is taken over";
}
