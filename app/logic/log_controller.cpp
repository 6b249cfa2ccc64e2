/*
 * Keeps engine output lines in memory for the log page and appends text to a log file, both only
 * when the debug predicate answers true; emitVal keeps the line list and the joined text trimmed
 * together.
 */
#include "log_controller.h"

#include "core/plugin_port/platform.h"
#include "core/utils/desktop_utils.h"

#include <QFile>

namespace velmorant {

// A null predicate falls back to isDebugApi, so m_debugBuild is always callable.
LogController::LogController(bool (*debugBuild)()) : m_debugBuild(debugBuild ? debugBuild : &isDebugApi) {}

void LogController::onInit()
{
    if (!m_logFile)
        m_logFile = Platform::service<embedder::DirectoriesService>()->applicationSupportDirectory()
                    + QStringLiteral("/log.txt");
}

void LogController::emitVal(const QString &line)
{
    if (!m_debugBuild())
        return;
    m_logLines << line;
    m_logText += line;
    if (m_logLines.size() > kMaxLines)
        m_logText.remove(0, m_logLines.takeFirst().size());
    Q_EMIT changed();
}

QCoro::Task<void> LogController::writeToLogFile(QString text)
{
    if (!m_debugBuild())
        co_return;
    // Sets the file path first if onInit has not run yet.
    onInit();
    QFile file(*m_logFile);
    if (file.open(QIODevice::WriteOnly | QIODevice::Append))
        file.write((text + QLatin1Char('\n')).toUtf8());
}

void LogController::clearList()
{
    m_logText.clear();
    m_logLines.clear();
    Q_EMIT changed();
}

} // namespace velmorant
