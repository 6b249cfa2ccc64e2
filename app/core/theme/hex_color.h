#pragma once

#include <QColor>
#include <QString>

namespace velmorant {

// A colour built from a text such as "#5b3fc8" or "80000000": every "#" is
// dropped, six digits get an opaque alpha, the rest is read as AARRGGBB.
class HexColor {
public:
    // Throws std::invalid_argument when the text is not hexadecimal.
    explicit HexColor(const QString &text);

    QColor color() const { return QColor::fromRgba(m_value); }
    quint32 value() const { return m_value; }
    // "Color(0x" + eight lower-case digits + ")".
    QString toString() const;

    static quint32 getColorFromHex(const QString &text);

private:
    quint32 m_value;
};

} // namespace velmorant
