/*
 * Writes debug text to standard output per logging category, cutting it into pieces without line
 * breaks of at most 800 characters so each prints as its own line; the category's info level is
 * the only switch.
 */
#include "core/utils/app_print.h"

#include <cstdio>

namespace velmorant {

// Info level: on by default even where a system rule turns debug output off.
Q_LOGGING_CATEGORY(logStartup, "velmorant.startup", QtInfoMsg)
Q_LOGGING_CATEGORY(logSettings, "velmorant.settings", QtInfoMsg)
Q_LOGGING_CATEGORY(logAccount, "velmorant.account", QtInfoMsg)
Q_LOGGING_CATEGORY(logConnection, "velmorant.connection", QtInfoMsg)
Q_LOGGING_CATEGORY(logSystem, "velmorant.system", QtInfoMsg)
Q_LOGGING_CATEGORY(logUi, "velmorant.ui", QtInfoMsg)

namespace {

constexpr int kPieceLength = 800;

bool isLineBreak(QChar c)
{
    return c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QChar(0x2028) || c == QChar(0x2029);
}

} // namespace

QStringList appPrintPieces(const QString &text)
{
    QStringList pieces;
    qsizetype start = 0;
    // Line breaks between pieces are skipped, so "ab\n\ncd" gives "ab" and "cd", and a
    // 2000-character line gives 800, 800 and 400.
    while (start < text.size()) {
        if (isLineBreak(text.at(start))) {
            ++start;
            continue;
        }
        qsizetype end = start;
        while (end < text.size() && end - start < kPieceLength && !isLineBreak(text.at(end)))
            ++end;
        pieces << text.mid(start, end - start);
        start = end;
    }
    return pieces;
}

void appPrintLine(const QLoggingCategory &area, const std::string &line)
{
    // Checked here too because this function is public and callers can reach it directly.
    if (!area.isInfoEnabled())
        return;
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    // Flushed per line so output shows at once even when standard output is a pipe or file and
    // therefore fully buffered.
    std::fflush(stdout);
}

void appPrint(const QLoggingCategory &area, const QString &text)
{
    if (!area.isInfoEnabled())
        return;
    const QStringList pieces = appPrintPieces(text);
    for (const QString &piece : pieces)
        appPrintLine(area, piece.toStdString());
}

void appPrint(const QLoggingCategory &area, const char *text)
{
    appPrint(area, QString::fromUtf8(text));
}

} // namespace velmorant
