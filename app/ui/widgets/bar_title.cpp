/*
 * Draws a one-line QLabel title that asks its layout for zero width. At each paint, it shrinks its
 * font to fit the contents width, down to kSmallest of that font, and elides with an ellipsis
 * whatever still overflows.
 */
#include "ui/widgets/bar_title.h"

#include "ui/widgets/fitted_font.h"

#include <QPainter>
#include <QStyle>

namespace velmorant {

BarTitle::BarTitle(QWidget *parent) : QLabel(parent)
{
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

QSize BarTitle::minimumSizeHint() const
{
    // A width of 0 lets a long title never push the bar wider; only its height counts.
    return {0, QLabel::minimumSizeHint().height()};
}

QSize BarTitle::sizeHint() const
{
    return {0, QLabel::sizeHint().height()};
}

QFont BarTitle::fittedFont() const
{
    return velmorant::fittedFont(font(), text(), contentsRect().width(), kSmallest);
}

void BarTitle::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QFont fitted = fittedFont();
    painter.setFont(fitted);
    painter.setPen(palette().color(foregroundRole()));
    const QRect room = contentsRect();
    // Eliding uses the fitted font's metrics, so it cuts only what the smallest allowed size still
    // can't hold.
    const QString shown = QFontMetrics(fitted).elidedText(text(), Qt::ElideRight, room.width());
    painter.drawText(room, static_cast<int>(QStyle::visualAlignment(layoutDirection(), alignment())), shown);
}

} // namespace velmorant
