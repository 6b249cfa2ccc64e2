// ./run.sh on a clone that was never built, before anything slow: its help, a
// wrong option, a start without a display and one beside a run already going
// answer at once, naming the command as it was typed, and install nothing,
// build nothing.
#include "support/files.h"
#include "support/spin.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <sys/file.h>
#include <sys/resource.h>

using velmorant::testing::fileContent;
using velmorant::testing::kWait;
using velmorant::testing::writeFile;

namespace {

// The processor time of this process's ended children, their own ended
// children's included: what a script and all it ran took, however busy the
// machine is.
qint64 childrenCpuMs()
{
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    const auto ms = [](const timeval &t) { return qint64(t.tv_sec) * 1000 + t.tv_usec / 1000; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

struct FirstCommandCase {
    const char *name;
    QStringList arguments;
    bool display;
    const char *from; // the working folder: "/" or "parent" (the clone's)
    int status;
    // What it prints there, "%1" standing for the command as typed.
    const char *out;
    const char *err; // "%2" stands for the clone's folder
    bool runGoing = false; // another run holds the clone's run folder
};

void PrintTo(const FirstCommandCase &row, std::ostream *out)
{
    *out << row.name;
}

const char *const kNoDisplay = "No display. Run it under a virtual X server instead:\n"
                               "  xvfb-run -a -s '-screen 0 1440x900x24' %1 --service\n";

class FirstCommand : public ::testing::TestWithParam<FirstCommandCase> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_parent.isValid() && m_tools.isValid());
        // What a fresh clone holds of what the script reaches before it builds.
        for (const char *file : {"run.sh", "scripts/install-deps.sh", "CMakeLists.txt"}) {
            const QString to = m_parent.filePath(QStringLiteral("clone/") + QString::fromLatin1(file));
            writeFile(to, fileContent(QStringLiteral(VELMORANT_SOURCE_DIR "/") + QString::fromLatin1(file)));
            ASSERT_TRUE(QFile::setPermissions(
                to, QFile::permissions(QStringLiteral(VELMORANT_SOURCE_DIR "/") + QString::fromLatin1(file))));
        }
        m_before = entries();
        // The package tools, sudo and the build tools note each call and fail:
        // the script must reach none of them.
        for (const char *tool : {"apt-get", "apt", "dpkg", "dpkg-query", "sudo", "cmake", "ninja", "make"}) {
            const QString path = m_tools.filePath(QString::fromLatin1(tool));
            writeFile(path, QStringLiteral("#!/bin/sh\necho \"${0##*/} $*\" >>'%1'\nexit 1\n").arg(record()).toUtf8());
            ASSERT_TRUE(QFile::setPermissions(path, QFile::ReadOwner | QFile::ExeOwner));
        }
    }

    QString record() const { return m_tools.filePath(QStringLiteral("calls")); }
    QString clone() const { return m_parent.filePath(QStringLiteral("clone")); }

    QStringList entries() const
    {
        QStringList found;
        QDirIterator it(clone(), QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (it.hasNext())
            found << QDir(clone()).relativeFilePath(it.next());
        found.sort();
        return found;
    }

    QProcessEnvironment environment(bool display) const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("PATH"), m_tools.path() + QStringLiteral(":/usr/bin:/bin"));
        for (const char *name :
             {"VELMORANT_RUN_BUILD", "VELMORANT_RUN_FOLDER", "DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            env.remove(QString::fromLatin1(name));
        if (display)
            env.insert(QStringLiteral("DISPLAY"), QStringLiteral(":97"));
        return env;
    }

    QTemporaryDir m_parent;
    QTemporaryDir m_tools;
    QStringList m_before;
};

} // namespace

TEST_P(FirstCommand, AnswersAtOnceAndInstallsAndBuildsNothing)
{
    const FirstCommandCase &row = GetParam();
    const bool fromRoot = QByteArray(row.from) == "/";
    QFile lock(clone() + QStringLiteral("/.run/lock"));
    if (row.runGoing) {
        ASSERT_TRUE(QDir(clone()).mkpath(QStringLiteral(".run")));
        ASSERT_TRUE(lock.open(QIODevice::WriteOnly));
        ASSERT_EQ(::flock(lock.handle(), LOCK_EX | LOCK_NB), 0);
        m_before = entries();
    }
    // As typed: the whole path from "/", the clone's folder and the script from its parent.
    const QString typed = fromRoot ? clone() + QStringLiteral("/run.sh") : QStringLiteral("clone/run.sh");
    QProcess script;
    script.setProcessEnvironment(environment(row.display));
    script.setWorkingDirectory(fromRoot ? QStringLiteral("/") : m_parent.path());
    QElapsedTimer timer;
    timer.start();
    const qint64 cpuBefore = childrenCpuMs();
    script.start(typed, row.arguments);
    ASSERT_TRUE(script.waitForFinished(kWait)) << "it did not end";
    const qint64 took = timer.elapsed();
    const qint64 worked = childrenCpuMs() - cpuBefore;

    EXPECT_EQ(script.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(script.exitCode(), row.status);
    const QString out = QString::fromUtf8(script.readAllStandardOutput());
    const QString err = QString::fromUtf8(script.readAllStandardError());
    // Nothing where the row names nothing, else what it names first.
    const auto begins = [&](const QString &printed, const char *text) {
        const QString expected =
            QString::fromUtf8(text).replace(QStringLiteral("%1"), typed).replace(QStringLiteral("%2"), clone());
        return expected.isEmpty() ? printed.isEmpty() : printed.startsWith(expected);
    };
    EXPECT_TRUE(begins(out, row.out)) << out.toStdString();
    EXPECT_TRUE(begins(err, row.err)) << err.toStdString();
    EXPECT_EQ(QString::fromUtf8(fileContent(record())).toStdString(), "") << "it ran what installs or builds";
    EXPECT_EQ(entries(), m_before) << "it wrote into the clone";
    // A second of work at most: the time it takes here is the machine's load.
    EXPECT_LT(worked, 1000) << "it worked " << worked << " ms (" << took << " ms in all)";
}

// The help, as printed for the help options and after a wrong one.
const char *const kUsage = "Usage: %1 [--service]\n";

INSTANTIATE_TEST_SUITE_P(
    RunScript, FirstCommand,
    ::testing::Values(
        FirstCommandCase{"Help", {QStringLiteral("--help")}, true, "/", 0, kUsage, ""},
        FirstCommandCase{
            "ShortHelpAfterAnOption", {QStringLiteral("--service"), QStringLiteral("-h")}, true, "parent", 0, kUsage, ""},
        FirstCommandCase{
            "UnknownOption", {QStringLiteral("--bogus")}, true, "/", 2, "", "%1: unknown option --bogus\n\nUsage: %1 [--service]\n"},
        FirstCommandCase{"AnArgumentForTheProgram",
                         {QStringLiteral("-platform"), QStringLiteral("offscreen")},
                         true,
                         "parent",
                         2,
                         "",
                         "%1: unknown option -platform\n\nUsage: %1 [--service]\n"},
        FirstCommandCase{"NoDisplayFromTheRoot", {QStringLiteral("--service")}, false, "/", 1, "", kNoDisplay},
        FirstCommandCase{"NoDisplayFromTheParent", {QStringLiteral("--service")}, false, "parent", 1, "", kNoDisplay},
        FirstCommandCase{"BesideARunAlreadyGoing",
                         {},
                         true,
                         "parent",
                         1,
                         "",
                         "A run from %2/.run is already going; its window stays where it is.\n",
                         true}),
    [](const ::testing::TestParamInfo<FirstCommandCase> &row) { return row.param.name; });
