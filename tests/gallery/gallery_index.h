// The gallery's pictures: where they go, what each shot is called, and the
// index page that shows them side by side.
#pragma once

#include "core/utils/common_util.h"

#include <QDir>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

namespace velmorant::gallery {

struct Shot {
    QString name;  // file stem: <name>_<language>.png
    QString title; // the row's heading on the index page
    Shot(const char *fileStem, const char *heading)
        : name(QString::fromLatin1(fileStem)), title(QString::fromUtf8(heading))
    {
    }
    Shot(QString fileStem, QString heading) : name(std::move(fileStem)), title(std::move(heading)) {}
};

struct ShotRecord {
    Shot shot;
    QMap<QString, QStringList> notes; // by language: what the checks found
};

// The window heights the program picks: the full one, then a 768-pixel
// screen's (its height less 60).
QList<int> windowHeights();
// The shot at a height: the full height keeps the plain name.
Shot atHeight(const Shot &shot, int height);
// The six interface languages, the ones read left to right first.
QList<LanguageLocale> languages();
// VELMORANT_GALLERY_DIR, else <build folder>/gallery; made when missing.
QDir outputFolder();
QString pictureFile(const QString &shot, const QString &languageCode);
void record(const ShotRecord &shot);
// Writes index.html for the shots recorded so far; returns its path.
QString writeIndex();

} // namespace velmorant::gallery
