/*
 * Checks getFlagByCountryCode: each letter, in either case, becomes its Unicode regional
 * indicator, from U+1F1E6 for A to U+1F1FF for Z. Other characters pass through unchanged, and an
 * empty code gives an empty string.
 */
#include "core/utils/country/country_flag.h"

#include <gtest/gtest.h>

using velmorant::getFlagByCountryCode;

namespace {

QString codePoints(std::initializer_list<char32_t> points)
{
    // Built one code point at a time, because these points lie above the 16-bit range and a
    // QString holds each as a surrogate pair.
    QString text;
    for (const char32_t point : points)
        text += QString::fromUcs4(&point, 1);
    return text;
}

} // namespace

TEST(CountryFlag, LettersBecomeRegionalIndicators)
{
    const struct {
        const char *code;
        QString flag;
    } cases[] = {
        {"ir", codePoints({0x1F1EE, 0x1F1F7})}, {"IR", codePoints({0x1F1EE, 0x1F1F7})},
        {"US", codePoints({0x1F1FA, 0x1F1F8})}, {"XX", codePoints({0x1F1FD, 0x1F1FD})},
        {"AZ", codePoints({0x1F1E6, 0x1F1FF})}, {"A1", codePoints({0x1F1E6, U'1'})},
        {"1-2", QStringLiteral("1-2")},         {"", QString()},
    };
    for (const auto &c : cases)
        EXPECT_EQ(getFlagByCountryCode(QString::fromUtf8(c.code)), c.flag) << c.code;
}
