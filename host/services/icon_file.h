#pragma once

#include <QIcon>
#include <QString>

namespace velmorant::host {

// The icon in a file. An .ico whose entries are all PNG is decoded as PNG
// directly: through QIcon, Qt's ico reader hands each entry to a reader that
// loads every image plug-in (and their libraries) to ask whether it reads
// the entry. Anything else goes to QIcon.
QIcon iconFromFile(const QString &path);

} // namespace velmorant::host
