#pragma once

#include <QString>
#include <QStringList>

#include <sstream>
#include <string>
#include <type_traits>

namespace velmorant {

// The pieces appPrint writes for a text: each run of up to 800 characters without
// a line break, taken from the start of every line; empty lines give none.
QStringList appPrintPieces(const QString &text);

// The debug print: one line per piece on standard output. Never pass it a token,
// a password, a decrypted payload or an engine configuration with credentials.
void appPrint(const QString &text);
void appPrint(const char *text);

void appPrintLine(const std::string &line);

// Any other value: its text form, in one line, uncut.
template <class T>
    requires(!std::is_convertible_v<T, QString>)
void appPrint(const T &value)
{
    std::ostringstream out;
    out << value;
    appPrintLine(out.str());
}

} // namespace velmorant
