#include "core/utils/iconv_installer.h"

#include "support/child_processes.h"
#include "support/files.h"
#include "support/spin.h"
#include "support/standin_tools.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace velmorant;
using velmorant::testing::kWait;

namespace {

IconvPaths macPaths(const QString &home)
{
    return {QStringLiteral("/usr/local/opt/libiconv/lib/libiconv.2.dylib"),
            home + QStringLiteral("/Applications/velmorant/libiconv.2.dylib"),
            QStringLiteral("/Applications/Velmorant.app/Contents/Resources/libiconv.2.dylib"),
            QStringLiteral("/Applications/Velmorant.app/Contents/MacOS/Velmorant")};
}

// The text of the first AppleScript string literal after `marker`, unescaped.
QString appleScriptLiteralAfter(const QString &script, const QString &marker)
{
    qsizetype at = script.indexOf(marker);
    EXPECT_GE(at, 0) << marker.toStdString();
    at += marker.size();
    EXPECT_EQ(script[at], QLatin1Char('"'));
    QString text;
    for (++at; at < script.size() && script[at] != QLatin1Char('"'); ++at) {
        if (script[at] == QLatin1Char('\\'))
            ++at;
        text += script[at];
    }
    return text;
}

using velmorant::testing::writeFile;

// Tools that record their arguments (NUL-separated, a line per call) in `log`;
// `sudo` runs its command.
QString recordingTools(const QString &folder, const QString &log, const QStringList &tools)
{
    const QString bin = folder + QStringLiteral("/bin");
    for (const QString &tool : tools) {
        writeFile(bin + QLatin1Char('/') + tool,
                  QStringLiteral("#!/bin/bash\nprintf '%s\\0' \"${0##*/}\" \"$@\" >> '%1'\nprintf '\\n' >> '%1'\n")
                      .arg(log)
                      .toUtf8());
        QFile::setPermissions(bin + QLatin1Char('/') + tool, QFile::ReadOwner | QFile::ExeOwner);
    }
    writeFile(bin + QStringLiteral("/sudo"), "#!/bin/bash\nexec \"$@\"\n");
    QFile::setPermissions(bin + QStringLiteral("/sudo"), QFile::ReadOwner | QFile::ExeOwner);
    return bin;
}

// Runs the administrator's shell command of the script as osascript would, with `path` as PATH.
void runAdministratorCommand(const QString &script, const QString &path, const QString &workingDirectory)
{
    const QString command = appleScriptLiteralAfter(script, QStringLiteral("do shell script "));
    QProcess shell;
    QProcessEnvironment env;
    env.insert(QStringLiteral("PATH"), path);
    shell.setProcessEnvironment(env);
    shell.setWorkingDirectory(workingDirectory);
    shell.start(QStringLiteral("/bin/bash"), {QStringLiteral("-c"), command});
    ASSERT_TRUE(shell.waitForFinished(kWait));
}

// The script osascript received, once the stand-in has kept it.
QString receivedScript(const velmorant::testing::StandinTools &tools)
{
    const QString received = tools.stateDir() + QStringLiteral("/osascript.stdin");
    QDeadlineTimer deadline(10000);
    while (!QFile::exists(received) && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    QFile script(received);
    EXPECT_TRUE(script.open(QIODevice::ReadOnly));
    return QString::fromUtf8(script.readAll());
}

} // namespace

TEST(IconvInstaller, ScriptCopiesTheBundledFile)
{
    EXPECT_EQ(iconvInstallScript(macPaths(QStringLiteral("/Users/ana"))),
              QStringLiteral("tell application \"Terminal\" to activate\n"
                             "do shell script \"sudo mkdir -p \\\"/usr/local/opt/libiconv/lib/\\\" && cp "
                             "\\\"/Applications/Velmorant.app/Contents/Resources/libiconv.2.dylib\\\" "
                             "\\\"/usr/local/opt/libiconv/lib/libiconv.2.dylib\\\" "
                             "&& killall -9 Velmorant; sleep 2\" with administrator privileges\n"
                             "do shell script \"\\\"/Applications/Velmorant.app/Contents/MacOS/Velmorant\\\"\"\n"));
    IconvPaths lineBreak = macPaths(QStringLiteral("/Users/ana"));
    lineBreak.bundledAsset = QStringLiteral("/Applications/a\nb/libiconv.2.dylib");
    EXPECT_FALSE(iconvInstallScript(lineBreak).has_value());
}

// A bundle folder with a quote, "$(...)", a backtick and a backslash stays data:
// the shell command, run with recording stand-ins, copies exactly that path.
TEST(IconvInstaller, AHostileFolderCannotChangeTheCommand)
{
    QTemporaryDir work;
    IconvPaths paths = macPaths(QStringLiteral("/Users/ana"));
    paths.bundledAsset = work.path() + QStringLiteral("/a\"b$(touch pwned)`touch pwned2`\\c'd/libiconv.2.dylib");
    const auto script = iconvInstallScript(paths);
    ASSERT_TRUE(script.has_value());

    const QString log = work.path() + QStringLiteral("/args.log");
    const QString bin = recordingTools(work.path(), log, {"mkdir", "cp", "killall", "sleep"});
    runAdministratorCommand(*script, bin, work.path());

    QFile recorded(log);
    ASSERT_TRUE(recorded.open(QIODevice::ReadOnly));
    const QList<QByteArray> calls = recorded.readAll().split('\n');
    ASSERT_GE(calls.size(), 4);
    const QList<QByteArray> cp = calls[1].split('\0');
    ASSERT_GE(cp.size(), 3);
    EXPECT_EQ(cp[0], "cp");
    EXPECT_EQ(QString::fromUtf8(cp[1]), paths.bundledAsset);
    EXPECT_EQ(cp[2], "/usr/local/opt/libiconv/lib/libiconv.2.dylib");
    EXPECT_FALSE(QFile::exists(work.path() + QStringLiteral("/pwned")));
    EXPECT_FALSE(QFile::exists(work.path() + QStringLiteral("/pwned2")));
}

namespace {

// The installer's paths in a folder of its own, the bundled library in place,
// and osascript's stand-in first on PATH.
class IconvInstallerRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        paths = macPaths(work.path() + QStringLiteral("/home"));
        paths.systemLibrary = work.path() + QStringLiteral("/system/lib/libiconv.2.dylib");
        paths.bundledAsset = work.path() + QStringLiteral("/bundle/libiconv.2.dylib");
        writeFile(paths.bundledAsset, "the shipped library");
    }
    // The tool runs on its own; it ends before its stand-in's folder goes.
    void TearDown() override { EXPECT_TRUE(velmorant::testing::waitForChildProcesses()); }

    velmorant::testing::StandinTools tools;
    QTemporaryDir work;
    IconvPaths paths;
};

} // namespace

TEST_F(IconvInstallerRun, InstallsOnlyTheShippedFileAndOnlyWhenMissing)
{
    writeFile(paths.shippedCopy, "a planted library");
    EXPECT_FALSE(startIconvInstaller(paths));
    QFile::remove(paths.shippedCopy);
    EXPECT_FALSE(startIconvInstaller(paths)) << "no copy to install";

    writeFile(paths.shippedCopy, "the shipped library");
    ASSERT_TRUE(startIconvInstaller(paths));
    EXPECT_EQ(receivedScript(tools), iconvInstallScript(paths).value());
    ASSERT_EQ(tools.callsOf(QStringLiteral("osascript")).size(), 1u);
    EXPECT_EQ(tools.callsOf(QStringLiteral("osascript"))[0], QStringList{QStringLiteral("osascript")});

    writeFile(paths.systemLibrary, "installed");
    EXPECT_FALSE(startIconvInstaller(paths));
    EXPECT_EQ(tools.callsOf(QStringLiteral("osascript")).size(), 1u);
}

// The home folder's copy is checked, then the system asks for the password; a
// program of the user that swaps that copy meanwhile gets nothing installed.
TEST_F(IconvInstallerRun, ACopySwappedAfterTheCheckIsNotWhatGetsInstalled)
{
    writeFile(paths.shippedCopy, "the shipped library");

    ASSERT_TRUE(startIconvInstaller(paths));
    const QString script = receivedScript(tools);
    writeFile(paths.shippedCopy, "a planted library"); // while the password dialog is open

    // mkdir and cp are the real ones; killall and sleep only record.
    const QString log = work.path() + QStringLiteral("/args.log");
    const QString bin = recordingTools(work.path(), log, {"killall", "sleep"});
    runAdministratorCommand(script, bin + QStringLiteral(":/usr/bin:/bin"), work.path());

    QFile installed(paths.systemLibrary);
    ASSERT_TRUE(installed.open(QIODevice::ReadOnly));
    EXPECT_EQ(installed.readAll(), "the shipped library");
    QFile recorded(log);
    ASSERT_TRUE(recorded.open(QIODevice::ReadOnly));
    EXPECT_EQ(recorded.readAll().split('\n').first(), QByteArray("killall\0-9\0Velmorant\0", 21));
}
