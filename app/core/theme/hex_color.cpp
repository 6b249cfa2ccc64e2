/*
 * Turns a colour text into a 32-bit AARRGGBB value: upper-cased, every '#' dropped, six digits
 * given an opaque FF alpha, then read in base 16, so "#5b3fc8" becomes 0xFF5B3FC8.
 */
#include "hex_color.h"

#include <stdexcept>

namespace velmorant {

quint32 HexColor::getColorFromHex(const QString &text)
{
    QString digits = text.toUpper();
    digits.remove(QLatin1Char('#'));
    if (digits.length() == 6)
        digits.prepend(QStringLiteral("FF"));
    bool ok = false;
    // Wider texts keep their low 32 bits, as a 32-bit colour value would.
    const qulonglong value = digits.toULongLong(&ok, 16);
    // Empty text, a non-hex character or more than 16 digits leaves ok false.
    if (!ok)
        throw std::invalid_argument("not a hexadecimal colour: " + text.toStdString());
    return static_cast<quint32>(value & 0xFFFFFFFFu);
}

HexColor::HexColor(const QString &text) : m_value(getColorFromHex(text)) {}

QString HexColor::toString() const
{
    return QStringLiteral("Color(0x%1)").arg(m_value, 8, 16, QLatin1Char('0'));
}

} // namespace velmorant
