#include "ui/widgets/fitted_font.h"

#include <QFontMetrics>

#include <algorithm>

namespace velmorant {

QFont fittedFont(QFont font, const QString &text, int room, double smallest)
{
    const double full = font.pointSizeF();
    for (double size = full; size > full * smallest; size -= 0.5) {
        font.setPointSizeF(size);
        // The ink may reach past the advance (a bold last glyph): both must fit,
        // or the ellipsis comes after all.
        const QFontMetrics metrics(font);
        if (std::max(metrics.horizontalAdvance(text), metrics.boundingRect(text).width()) <= room)
            return font;
    }
    font.setPointSizeF(full * smallest);
    return font;
}

} // namespace velmorant
