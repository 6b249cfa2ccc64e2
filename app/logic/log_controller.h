#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <optional>

namespace velmorant {

// The in-app log. It records only in a debug build (`isDebugApi`), which no
// flavour of this program is, so normally it stays empty and writes no file.
class LogController {
public:
    QString logText;
    QStringList lines;
    std::optional<QString> logFile; // "log.txt" in the application-support folder

    void onInit();
    // Keeps one line (an engine's output) for the log page, in a debug build only.
    void emitVal(const QString &line);
    // Appends the text and a line feed to the log file, in a debug build only.
    QCoro::Task<void> writeToLogFile(QString text);
};

} // namespace velmorant
