#pragma once

#include <QLoggingCategory>
#include <QString>
#include <QStringList>

#include <sstream>
#include <string>
#include <type_traits>

namespace velmorant {

// The areas the debug print is sorted into. Each is on by default; a rule
// such as QT_LOGGING_RULES="velmorant.connection=false" (or
// QLoggingCategory::setFilterRules) turns one off, "velmorant.*=false" all.
Q_DECLARE_LOGGING_CATEGORY(logStartup)    // start-up, shipped assets, the root view
Q_DECLARE_LOGGING_CATEGORY(logSettings)   // settings store, its boxes, key material, secret store
Q_DECLARE_LOGGING_CATEGORY(logAccount)    // account service calls, dashboard, account records
Q_DECLARE_LOGGING_CATEGORY(logConnection) // engines, servers, connection state, delay tests, traffic
Q_DECLARE_LOGGING_CATEGORY(logSystem)     // system commands: sudo, DNS, proxy, processes, links
Q_DECLARE_LOGGING_CATEGORY(logUi)         // screens, dialogs, sheets, widgets

// The pieces appPrint writes for a text: each run of up to 800 characters without
// a line break, taken from the start of every line; empty lines give none.
QStringList appPrintPieces(const QString &text);

// The debug print: one line per piece on standard output, unless the area is
// turned off (its info level). Never pass it a token, a password, a decrypted
// payload or an engine configuration with credentials.
void appPrint(const QLoggingCategory &area, const QString &text);
void appPrint(const QLoggingCategory &area, const char *text);

void appPrintLine(const QLoggingCategory &area, const std::string &line);

// Any other value: its text form, in one line, uncut.
template <class T>
    requires(!std::is_convertible_v<T, QString>)
void appPrint(const QLoggingCategory &area, const T &value)
{
    if (!area.isInfoEnabled())
        return;
    std::ostringstream out;
    out << value;
    appPrintLine(area, out.str());
}

} // namespace velmorant
