#pragma once

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QProcess>
#include <QStringList>

#include <optional>

namespace velmorant {

// Runs commands with administrator rights through sudo.
class CommandsUnix {
public:
    // Starts sudo with the arguments as given (no shell), the engine folder in
    // XRAY_LOCATION_ASSET and XRAY_LOCATION_CONFIG, and writes the stored
    // administrator password and a line end to its standard input. The process
    // frees itself when it ends; null when sudo could not be started.
    static QCoro::Task<QPointer<QProcess>> startNewProcessTerminal(QStringList arguments,
                                                                   std::optional<QString> workingDirectory = {});
};

} // namespace velmorant
