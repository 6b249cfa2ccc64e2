#include "log_controller.h"

#include "core/plugin_port/platform.h"
#include "core/utils/desktop_utils.h"

#include <QFile>

namespace velmorant {

LogController::LogController(bool (*debugBuild)()) : m_debugBuild(debugBuild ? debugBuild : &isDebugApi) {}

void LogController::onInit()
{
    if (!logFile)
        logFile = Platform::service<embedder::DirectoriesService>()->applicationSupportDirectory()
                  + QStringLiteral("/log.txt");
}

void LogController::emitVal(const QString &line)
{
    if (!m_debugBuild())
        return;
    logLines << line;
    logText += line;
    if (logLines.size() > kMaxLines)
        logText.remove(0, logLines.takeFirst().size());
    Q_EMIT changed();
}

QCoro::Task<void> LogController::writeToLogFile(QString text)
{
    if (!m_debugBuild())
        co_return;
    onInit();
    QFile file(*logFile);
    if (file.open(QIODevice::WriteOnly | QIODevice::Append))
        file.write((text + QLatin1Char('\n')).toUtf8());
}

void LogController::clearList()
{
    logText.clear();
    logLines.clear();
    Q_EMIT changed();
}

} // namespace velmorant
