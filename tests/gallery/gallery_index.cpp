/*
 * Keeps a process-wide list of the shots taken and writes an HTML index of them. Callers append
 * each shot with record(), and writeIndex then builds one table row per shot, in the order
 * recorded, with one column per language. Each cell links to the picture whose name pictureFile
 * builds from the shot and the language code, followed by that language's notes. The same output
 * folder holds the index and the pictures.
 */
#include "gallery_index.h"

#include "core/plugin_port/desktop_screen_size.h"

#include <QFile>

namespace velmorant::gallery {

namespace {

QList<ShotRecord> &records()
{
    // A function-local static is created on first use and lives until the process ends, so every
    // record() call adds to one list.
    static QList<ShotRecord> value;
    return value;
}

} // namespace

QList<int> windowHeights()
{
    // The first entry is the default window height, and atHeight leaves shots at that height
    // unchanged.
    return {static_cast<int>(DesktopScreenSize::kWindowHeight),
            static_cast<int>(DesktopScreenSize::windowHeightForScreenHeight(768))};
}

Shot atHeight(const Shot &shot, int height)
{
    if (height == windowHeights().front())
        return shot;
    // Shots at other heights get the height added to their name and title. Example: name "home" at
    // height 700 becomes "home_700".
    return Shot(QStringLiteral("%1_%2").arg(shot.name).arg(height),
                QStringLiteral("%1 (%2 px)").arg(shot.title).arg(height));
}

QList<LanguageLocale> languages()
{
    return {languageEn, languageEs, languageTu, languageZi, languageFa, languageAr};
}

QDir outputFolder()
{
    const QString chosen = qEnvironmentVariable("VELMORANT_GALLERY_DIR");
    // The environment variable, when set, takes the place of the build folder's gallery directory.
    const QString path = chosen.isEmpty() ? QStringLiteral(VELMORANT_BUILD_DIR "/gallery") : chosen;
    // The folder is created when it is missing, so callers can write files into it straight away.
    QDir().mkpath(path);
    return QDir(path);
}

QString pictureFile(const QString &shot, const QString &languageCode)
{
    return QStringLiteral("%1_%2.png").arg(shot, languageCode);
}

void record(const ShotRecord &shot)
{
    records() << shot;
}

QString writeIndex()
{
    QString html =
        QStringLiteral("<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Velmorant gallery</title>\n<style>"
                       "body{font-family:sans-serif;margin:16px}table{border-collapse:collapse}"
                       "th,td{border:1px solid #ccc;padding:6px;vertical-align:top}th{background:#f4f4f4}"
                       "td.name{max-width:140px}img{width:300px;display:block}"
                       ".notes{color:#a33;font-size:11px;max-width:300px}</style></head><body>\n"
                       "<h1>Velmorant gallery</h1>\n<p>Every route, dialog, sheet and popup in each language. "
                       "Notes in red name what the checks found.</p>\n<table>\n<tr><th>Picture</th>");
    for (const LanguageLocale &locale : languages())
        html += QStringLiteral("<th>%1</th>").arg(locale.languageCode);
    html += QStringLiteral("</tr>\n");
    for (const ShotRecord &row : records()) {
        html += QStringLiteral("<tr><td class=\"name\"><b>%1</b><br><code>%2</code></td>")
                    .arg(row.shot.title.toHtmlEscaped(), row.shot.name.toHtmlEscaped());
        for (const LanguageLocale &locale : languages()) {
            const QString file = pictureFile(row.shot.name, locale.languageCode);
            html += QStringLiteral("<td><a href=\"%1\"><img src=\"%1\" alt=\"%2\"></a>").arg(file, file);
            // A language with no notes adds nothing to its cell, because value() returns an empty
            // list.
            for (const QString &note : row.notes.value(locale.languageCode))
                html += QStringLiteral("<div class=\"notes\">%1</div>").arg(note.toHtmlEscaped());
            html += QStringLiteral("</td>");
        }
        html += QStringLiteral("</tr>\n");
    }
    html += QStringLiteral("</table>\n</body></html>\n");
    const QString path = outputFolder().filePath(QStringLiteral("index.html"));
    QFile file(path);
    // An empty path tells the caller that opening or writing the file failed.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(html.toUtf8()) < 0)
        return QString();
    return path;
}

} // namespace velmorant::gallery
