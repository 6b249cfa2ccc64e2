/*
 * Converts a letter code into flag text made of regional indicator symbols.
 */
#include "core/utils/country/country_flag.h"

namespace velmorant {

QString getFlagByCountryCode(const QString &code)
{
    // "A" + 127397 is U+1F1E6, REGIONAL INDICATOR SYMBOL LETTER A.
    constexpr char32_t kIndicatorOffset = 0x1F1A5;
    QString flag;
    // Characters are handled one UTF-16 unit at a time; an empty code gives empty text.
    for (const QChar c : code.toUpper()) {
        if (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) {
            const char32_t indicator = c.unicode() + kIndicatorOffset;
            // The indicator lies above U+FFFF, so each letter becomes a surrogate pair: two QChar
            // units.
            flag += QString::fromUcs4(&indicator, 1);
        } else {
            flag += c;
        }
    }
    return flag;
}

} // namespace velmorant
