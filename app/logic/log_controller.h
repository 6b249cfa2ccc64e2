#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

namespace velmorant {

// The in-app log. It records only in a debug build (`isDebugApi`), which no
// flavour of this program is, so normally it stays empty and writes no file.
class LogController : public QObject {
    Q_OBJECT
public:
    // The predicate stands in for `isDebugApi`; tests pass one that answers true.
    explicit LogController(bool (*debugBuild)() = nullptr);

    // The most lines kept: the oldest go first, so a long run cannot grow without bound.
    static constexpr int kMaxLines = 5000;

    // The lines received, oldest first; the log page shows them.
    const QStringList &logLines() const { return m_logLines; }
    // Every line joined without separator.
    const QString &logText() const { return m_logText; }
    // "log.txt" in the application-support folder, once onInit ran.
    const std::optional<QString> &logFile() const { return m_logFile; }

    void onInit();
    // Keeps one line (an engine's output) for the log page and announces it, in a debug build only.
    void emitVal(const QString &line);
    // Appends the text and a line feed to the log file, in a debug build only.
    QCoro::Task<void> writeToLogFile(QString text);
    // Empties the lines and the joined text and announces it; the file stays.
    void clearList();

Q_SIGNALS:
    // The log page updates.
    void changed();

private:
    bool (*m_debugBuild)();
    QStringList m_logLines;
    QString m_logText;
    std::optional<QString> m_logFile;
};

} // namespace velmorant
