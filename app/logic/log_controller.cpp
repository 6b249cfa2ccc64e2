#include "log_controller.h"

#include "core/plugin_port/platform.h"
#include "core/utils/desktop_utils.h"

#include <QFile>

namespace velmorant {

void LogController::onInit()
{
    if (!logFile)
        logFile = Platform::service<embedder::DirectoriesService>()->applicationSupportDirectory() +
                  QStringLiteral("/log.txt");
}

void LogController::emitVal(const QString &line)
{
    if (!isDebugApi())
        return;
    lines << line;
    logText += line;
}

QCoro::Task<void> LogController::writeToLogFile(QString text)
{
    if (!isDebugApi())
        co_return;
    onInit();
    QFile file(*logFile);
    if (file.open(QIODevice::WriteOnly | QIODevice::Append))
        file.write((text + QLatin1Char('\n')).toUtf8());
}

} // namespace velmorant
