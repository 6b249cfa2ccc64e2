#include "commands_unix.h"

#include "core/utils/app_print.h"
#include "core/utils/cmd/run_command.h"
#include "core/utils/desktop_utils.h"
#include "data/datastores/local/singletons.h"

#include <QCoreApplication>

namespace velmorant {

QCoro::Task<QPointer<QProcess>> CommandsUnix::startNewProcessTerminal(QStringList arguments,
                                                                     std::optional<QString> workingDirectory)
{
    // Owned by the application until it ends: one still running at exit is stopped then.
    auto *process = new QProcess(QCoreApplication::instance());
    QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    const QString engineFolder = getCurrentExeDir();
    environment.insert(QStringLiteral("XRAY_LOCATION_ASSET"), engineFolder);
    environment.insert(QStringLiteral("XRAY_LOCATION_CONFIG"), engineFolder);
    process->setProcessEnvironment(environment);
    if (workingDirectory)
        process->setWorkingDirectory(*workingDirectory);

    if (!co_await startProcess(*process, QStringLiteral("sudo"), arguments)) {
        appPrint(QStringLiteral("startNewProcessTerminal: ") + process->errorString());
        process->deleteLater();
        co_return QPointer<QProcess>();
    }
    process->write((linuxSudoPass() + QStringLiteral("\n")).toUtf8());
    co_return QPointer<QProcess>(process);
}

} // namespace velmorant
