#include "core/utils/iconv_installer.h"

#include "support/standin_tools.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace velmorant;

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

void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

} // namespace

TEST(IconvInstaller, ScriptForAPlainHomeFolder)
{
    EXPECT_EQ(iconvInstallScript(macPaths(QStringLiteral("/Users/ana"))),
              QStringLiteral("tell application \"Terminal\" to activate\n"
                             "do shell script \"sudo mkdir -p \\\"/usr/local/opt/libiconv/lib/\\\" && cp "
                             "\\\"/Users/ana/Applications/velmorant/libiconv.2.dylib\\\" \\\"/usr/local/opt/libiconv/lib/\\\" "
                             "&& killall -9 Velmorant; sleep 2\" with administrator privileges\n"
                             "do shell script \"\\\"/Applications/Velmorant.app/Contents/MacOS/Velmorant\\\"\"\n"));
    EXPECT_FALSE(iconvInstallScript(macPaths(QStringLiteral("/Users/a\nb"))).has_value());
}

// A home folder with a quote, "$(...)", a backtick and a backslash stays data:
// the shell command, run with recording stand-ins, copies exactly that path.
TEST(IconvInstaller, AHostileHomeFolderCannotChangeTheCommand)
{
    QTemporaryDir work;
    const QString home = work.path() + QStringLiteral("/a\"b$(touch pwned)`touch pwned2`\\c'd");
    const auto script = iconvInstallScript(macPaths(home));
    ASSERT_TRUE(script.has_value());
    const QString command = appleScriptLiteralAfter(*script, QStringLiteral("do shell script "));

    const QString bin = work.path() + QStringLiteral("/bin");
    const QString log = work.path() + QStringLiteral("/args.log");
    for (const char *tool : {"mkdir", "cp", "killall", "sleep"}) {
        writeFile(bin + QLatin1Char('/') + QLatin1String(tool),
                  QStringLiteral("#!/bin/bash\nprintf '%s\\0' \"${0##*/}\" \"$@\" >> '%1'\nprintf '\\n' >> '%1'\n")
                      .arg(log)
                      .toUtf8());
        QFile::setPermissions(bin + QLatin1Char('/') + QLatin1String(tool), QFile::ReadOwner | QFile::ExeOwner);
    }
    writeFile(bin + QStringLiteral("/sudo"), "#!/bin/bash\nexec \"$@\"\n");
    QFile::setPermissions(bin + QStringLiteral("/sudo"), QFile::ReadOwner | QFile::ExeOwner);

    QProcess shell;
    QProcessEnvironment env;
    env.insert(QStringLiteral("PATH"), bin);
    shell.setProcessEnvironment(env);
    shell.setWorkingDirectory(work.path());
    shell.start(QStringLiteral("/bin/bash"), {QStringLiteral("-c"), command});
    ASSERT_TRUE(shell.waitForFinished(10000));

    QFile recorded(log);
    ASSERT_TRUE(recorded.open(QIODevice::ReadOnly));
    const QList<QByteArray> calls = recorded.readAll().split('\n');
    ASSERT_GE(calls.size(), 4);
    const QList<QByteArray> cp = calls[1].split('\0');
    ASSERT_GE(cp.size(), 3);
    EXPECT_EQ(cp[0], "cp");
    EXPECT_EQ(QString::fromUtf8(cp[1]), home + QStringLiteral("/Applications/velmorant/libiconv.2.dylib"));
    EXPECT_EQ(cp[2], "/usr/local/opt/libiconv/lib/");
    EXPECT_FALSE(QFile::exists(work.path() + QStringLiteral("/pwned")));
    EXPECT_FALSE(QFile::exists(work.path() + QStringLiteral("/pwned2")));
}

TEST(IconvInstaller, InstallsOnlyTheShippedFileAndOnlyWhenMissing)
{
    velmorant::testing::StandinTools tools;
    QTemporaryDir work;
    IconvPaths paths = macPaths(work.path() + QStringLiteral("/home"));
    paths.systemLibrary = work.path() + QStringLiteral("/system/libiconv.2.dylib");
    paths.bundledAsset = work.path() + QStringLiteral("/bundle/libiconv.2.dylib");
    writeFile(paths.bundledAsset, "the shipped library");

    writeFile(paths.shippedCopy, "a planted library");
    EXPECT_FALSE(startIconvInstaller(paths));
    QFile::remove(paths.shippedCopy);
    EXPECT_FALSE(startIconvInstaller(paths)) << "no copy to install";

    writeFile(paths.shippedCopy, "the shipped library");
    ASSERT_TRUE(startIconvInstaller(paths));
    const QString received = tools.stateDir() + QStringLiteral("/osascript.stdin");
    QDeadlineTimer deadline(10000);
    while (!QFile::exists(received) && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    QFile script(received);
    ASSERT_TRUE(script.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(script.readAll()), iconvInstallScript(paths).value());
    ASSERT_EQ(tools.callsOf(QStringLiteral("osascript")).size(), 1u);
    EXPECT_EQ(tools.callsOf(QStringLiteral("osascript"))[0], QStringList{QStringLiteral("osascript")});

    writeFile(paths.systemLibrary, "installed");
    EXPECT_FALSE(startIconvInstaller(paths));
    EXPECT_EQ(tools.callsOf(QStringLiteral("osascript")).size(), 1u);
}
