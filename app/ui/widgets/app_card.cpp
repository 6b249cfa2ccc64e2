/*
 * Provides cards that hold one child widget in a vertical layout with no spacing. AppCard paints a
 * rounded box in its options' colour, or the theme's card colour, behind padding around the child.
 * AppCardRipple puts the child, without padding, on a tappable RippleSurface with the given corner
 * radii.
 */
#include "ui/widgets/app_card.h"

#include <QPainter>
#include <QVBoxLayout>

namespace velmorant {

namespace {

// The layout is installed on the owner and owned by it. A null child leaves the layout empty.
QVBoxLayout *holding(QWidget *owner, QWidget *child, QMargins margins)
{
    auto *layout = new QVBoxLayout(owner);
    layout->setContentsMargins(margins);
    layout->setSpacing(0);
    if (child)
        layout->addWidget(child);
    return layout;
}

} // namespace

AppCard::AppCard(QWidget *child, Options options, QWidget *parent) : QWidget(parent), m_options(std::move(options))
{
    // Without padding, the child touches the card's edges.
    holding(this, child, m_options.padding.value_or(QMargins()));
    if (m_options.height)
        setFixedHeight(*m_options.height);
    if (m_options.width)
        setFixedWidth(*m_options.width);
    if (m_options.maxHeight)
        setMaximumHeight(*m_options.maxHeight);
}

QColor AppCard::color() const
{
    // The card's colour comes from the options first, with the theme's card colour used only as
    // the fallback.
    return m_options.color.value_or(ThemeColors::card());
}

void AppCard::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color());
    painter.drawRoundedRect(QRectF(rect()), 10, 10);
}

AppCardRipple::AppCardRipple(QWidget *child, std::function<void()> onTap, Radii radii, QWidget *parent)
    : RippleSurface(parent)
{
    setOnTap(std::move(onTap));
    setRadii(radii);
    // Presses on plain children (texts, pictures) reach the area; controls keep theirs.
    holding(this, child, QMargins());
}

} // namespace velmorant
