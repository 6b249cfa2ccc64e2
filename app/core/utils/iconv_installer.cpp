/*
 * Builds and starts the one-time iconv installation on macOS. standard() fixes the paths, and
 * iconvCopyUsable compares SHA-256 digests of the home folder's copy and the bundled file.
 * iconvInstallScript turns the paths into an AppleScript, quoting them for the shell and then
 * again as AppleScript text. startIconvInstaller chains these checks, prints and answers false on
 * each refusal, and otherwise feeds the script to osascript on its standard input.
 */
#include "core/utils/iconv_installer.h"

#include "core/utils/app_print.h"
#include "core/utils/cmd/tool_path.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <algorithm>

namespace velmorant {

namespace {

// Inside double quotes the shell still expands "$", "`" and "\"; escape them and the quote.
QString shellQuoted(const QString &text)
{
    // For example, a"b$c becomes "a\"b\$c". Other characters, newlines included, pass unchanged,
    // which is why paths holding control characters are refused before quoting.
    QString out = QStringLiteral("\"");
    for (const QChar c : text) {
        if (c == QLatin1Char('"') || c == QLatin1Char('$') || c == QLatin1Char('`') || c == QLatin1Char('\\'))
            out += QLatin1Char('\\');
        out += c;
    }
    return out + QLatin1Char('"');
}

QString appleScriptText(const QString &text)
{
    // An AppleScript text literal needs only its quote and backslash escaped; the shell-quoted
    // command goes inside it otherwise unchanged.
    QString out = QStringLiteral("\"");
    for (const QChar c : text) {
        if (c == QLatin1Char('"') || c == QLatin1Char('\\'))
            out += QLatin1Char('\\');
        out += c;
    }
    return out + QLatin1Char('"');
}

bool hasControlCharacter(const QString &text)
{
    // Other_Control covers the C0 and C1 control characters, such as newline and tab.
    return std::any_of(text.begin(), text.end(), [](QChar c) { return c.category() == QChar::Other_Control; });
}

std::optional<QByteArray> sha256Of(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // A read failure partway through also gives none, so a missing file and an unreadable one look
    // the same to callers.
    if (!hash.addData(&file))
        return std::nullopt;
    return hash.result();
}

} // namespace

IconvPaths IconvPaths::standard()
{
    IconvPaths paths;
    paths.systemLibrary = QStringLiteral("/usr/local/opt/libiconv/lib/libiconv.2.dylib");
    // The home folder without a shell: nothing of it is interpreted on the way.
    paths.shippedCopy = QDir::homePath() + QStringLiteral("/Applications/velmorant/libiconv.2.dylib");
    paths.bundledAsset = QStringLiteral("/Applications/Velmorant.app/Contents/Resources/libiconv.2.dylib");
    paths.appExecutable = QStringLiteral("/Applications/Velmorant.app/Contents/MacOS/Velmorant");
    return paths;
}

std::optional<QString> iconvInstallScript(const IconvPaths &paths)
{
    // shippedCopy is not checked here because it never enters the script; only its digest is
    // compared.
    for (const QString &path : {paths.systemLibrary, paths.bundledAsset, paths.appExecutable}) {
        if (hasControlCharacter(path))
            return std::nullopt;
    }
    // The folder keeps its trailing slash, e.g. "/usr/local/opt/libiconv/lib/", and mkdir -p
    // creates any missing parents too.
    const QString folder = QFileInfo(paths.systemLibrary).path() + QLatin1Char('/');
    // && chains the steps, so killall runs only after the copy succeeded. After ";" the sleep runs
    // whatever happened before it.
    const QString install = QStringLiteral("sudo mkdir -p ") + shellQuoted(folder) + QStringLiteral(" && cp ")
                            + shellQuoted(paths.bundledAsset) + QLatin1Char(' ') + shellQuoted(paths.systemLibrary)
                            + QStringLiteral(" && killall -9 Velmorant; sleep 2");
    // The second do shell script runs without administrator privileges and starts the client again
    // from its executable path.
    return QStringLiteral("tell application \"Terminal\" to activate\n") + QStringLiteral("do shell script ")
           + appleScriptText(install) + QStringLiteral(" with administrator privileges\n")
           + QStringLiteral("do shell script ") + appleScriptText(shellQuoted(paths.appExecutable)) + QLatin1Char('\n');
}

bool iconvCopyUsable(const IconvPaths &paths)
{
    const auto shipped = sha256Of(paths.shippedCopy);
    const auto bundled = sha256Of(paths.bundledAsset);
    // Both files must be readable and their digests equal; a missing file on either side gives
    // false.
    return shipped && bundled && *shipped == *bundled;
}

QString iconvCopyFingerprint(const IconvPaths &paths)
{
    const auto hex = [](const std::optional<QByteArray> &digest) {
        return digest ? QString::fromLatin1(digest->toHex()) : QStringLiteral("-");
    };
    // The bundled digest comes first and the home copy's second, e.g. "<hex>:-" when the home copy
    // is missing.
    return hex(sha256Of(paths.bundledAsset)) + QLatin1Char(':') + hex(sha256Of(paths.shippedCopy));
}

bool startIconvInstaller(const IconvPaths &paths)
{
    // The library is already there, so nothing is started and false tells the caller so.
    if (QFileInfo::exists(paths.systemLibrary))
        return false;
    if (!iconvCopyUsable(paths)) {
        appPrint(logSystem(), "vesk iconv: the copy to install is not the one the application ships; not installed");
        return false;
    }
    const auto script = iconvInstallScript(paths);
    if (!script) {
        appPrint(logSystem(), "vesk iconv: a path holds a control character; not installed");
        return false;
    }
    const QString tool = toolPath(QStringLiteral("osascript"));
    if (!QFileInfo(tool).isExecutable()) {
        appPrint(logSystem(), "vesk iconv: the scripting tool is missing; not installed");
        return false;
    }
    // The tool runs on beyond the client, which it ends and starts again; the
    // object goes when the tool ends, or with the application.
    auto *process = new QProcess(QCoreApplication::instance());
    QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
    // A process that never starts emits no finished signal, so that case frees the object here;
    // other errors are left to finished.
    QObject::connect(process, &QProcess::errorOccurred, process, [process](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            process->deleteLater();
    });
    process->start(tool, {});
    process->write(script->toUtf8()); // kept until the tool has started
    // Closing the input lets osascript see the end of the script and run it.
    process->closeWriteChannel();
    return true;
}

} // namespace velmorant
