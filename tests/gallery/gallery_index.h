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
};

struct ShotRecord {
    Shot shot;
    QMap<QString, QStringList> notes; // by language: labels that cut their text
};

// The six interface languages, the ones read left to right first.
QList<LanguageLocale> languages();
// VELMORANT_GALLERY_DIR, else <build folder>/gallery; made when missing.
QDir outputFolder();
QString pictureFile(const QString &shot, const QString &languageCode);
void record(const ShotRecord &shot);
// Writes index.html for the shots recorded so far; returns its path.
QString writeIndex();

} // namespace velmorant::gallery
