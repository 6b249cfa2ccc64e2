/*
 * Resolves system tool paths without PATH: toolFolders takes the ToolFolder hook's absolute
 * ":"-separated entries, else four system folders, and toolPath picks the first executable match
 * there.
 */
#include "core/utils/cmd/tool_path.h"

#include <QDir>
#include <QFileInfo>

namespace velmorant {

QStringList toolFolders()
{
    QStringList folders;
    // Relative entries are dropped, so "a::/x" yields only "/x".
    for (const QString &folder : testHook(TestHook::ToolFolder).split(QLatin1Char(':'), Qt::SkipEmptyParts))
        if (QDir::isAbsolutePath(folder))
            folders << folder;
    if (folders.isEmpty())
        folders = {QStringLiteral("/usr/bin"), QStringLiteral("/bin"), QStringLiteral("/usr/sbin"),
                   QStringLiteral("/sbin")};
    return folders;
}

QString toolPath(const QString &program)
{
    if (program.contains(QLatin1Char('/')))
        return program;
    const QStringList folders = toolFolders();
    for (const QString &folder : folders) {
        const QFileInfo candidate(QDir(folder).filePath(program));
        if (candidate.isFile() && candidate.isExecutable())
            return candidate.filePath();
    }
    // Folders is never empty here; an unfound tool names a missing file, so its start fails.
    return QDir(folders.first()).filePath(program);
}

} // namespace velmorant
