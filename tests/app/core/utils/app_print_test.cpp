#include "core/utils/app_print.h"

#include <gtest/gtest.h>

using velmorant::appPrintPieces;

TEST(AppPrint, CutsLinesIntoPiecesOfAtMost800)
{
    const struct {
        QString text;
        std::vector<int> lengths;
    } cases[] = {
        {QString(2000, QLatin1Char('x')), {800, 800, 400}},
        {QString(800, QLatin1Char('x')), {800}},
        {QString(801, QLatin1Char('x')), {800, 1}},
        {QString(900, QLatin1Char('x')) + QLatin1Char('\n') + QString(5, QLatin1Char('y')), {800, 100, 5}},
        {QString(), {}},
        {QStringLiteral("\n\n"), {}},
    };
    for (const auto &c : cases) {
        const QStringList pieces = appPrintPieces(c.text);
        std::vector<int> lengths;
        for (const QString &piece : pieces)
            lengths.push_back(static_cast<int>(piece.size()));
        EXPECT_EQ(lengths, c.lengths) << c.text.left(20).toStdString();
    }
}

TEST(AppPrint, EmptyLinesPrintNothing)
{
    EXPECT_EQ(appPrintPieces(QStringLiteral("a\n\nb")), (QStringList{"a", "b"}));
    ::testing::internal::CaptureStdout();
    velmorant::appPrint(QStringLiteral("a\n\nb"));
    velmorant::appPrint(42);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "a\nb\n42\n");
}
