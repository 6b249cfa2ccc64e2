#pragma once

#include <QString>
#include <QStringList>

namespace velmorant {

// The in-app log.
class LogController {
public:
    QString logText;
    QStringList lines;
};

} // namespace velmorant
