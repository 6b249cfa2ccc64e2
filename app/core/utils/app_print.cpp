#include "core/utils/app_print.h"

#include <cstdio>

namespace velmorant {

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

void appPrintLine(const std::string &line)
{
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void appPrint(const QString &text)
{
    const QStringList pieces = appPrintPieces(text);
    for (const QString &piece : pieces)
        appPrintLine(piece.toStdString());
}

void appPrint(const char *text)
{
    appPrint(QString::fromUtf8(text));
}

} // namespace velmorant
