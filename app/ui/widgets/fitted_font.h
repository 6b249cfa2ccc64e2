#pragma once

#include <QFont>
#include <QString>

namespace velmorant {

// The font at the largest size, from its own down to `smallest` of it, in
// which the text fits `room` pixels; the smallest when none does. Longer
// languages get a smaller line before they get an ellipsis.
QFont fittedFont(QFont font, const QString &text, int room, double smallest = 0.7);

} // namespace velmorant
