/*
 * Helpers the route screens build pages from: backPage and transparentScroll give a screen its
 * frame and scrolling body, while RoundIconButton and CircleBadge paint small round controls and
 * badges. CircleBadge::paint is static, so lists that draw their own rows can paint the same badge
 * without a widget.
 */
#include "ui/screens/screen_parts.h"

#include "core/localization/localization.h"

#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

namespace velmorant {

AppScaffold *backPage(QWidget *screen, const QString &titleKey, QWidget *body, QWidget *action)
{
    AppScaffold::Options options;
    options.title = Localization::tr(titleKey);
    options.body = body;
    options.back = true;
    options.action = action;
    auto *scaffold = new AppScaffold(std::move(options));
    // The frame fills the screen edge to edge; this must be the screen's first layout, since Qt
    // refuses a second one.
    auto *layout = new QVBoxLayout(screen);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scaffold);
    return scaffold;
}

QScrollArea *transparentScroll(QWidget *content, const QString &name)
{
    auto *scroll = new QScrollArea;
    scroll->setObjectName(name);
    scroll->setWidget(content);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Both the viewport and the content stop filling, so the page's background shows through the
    // list.
    scroll->viewport()->setAutoFillBackground(false);
    content->setAutoFillBackground(false);
    return scroll;
}

RoundIconButton::RoundIconButton(QString assetKey, int side, int iconSide, std::function<void()> onTap, QColor tint,
                                 QWidget *parent)
    : RippleSurface(parent), m_asset(std::move(assetKey)), m_iconSide(iconSide), m_tint(std::move(tint))
{
    setOnTap(std::move(onTap));
    const double radius = side / 2.0;
    // Radii of half the side make the ripple surface a full circle.
    setRadii({radius, radius, radius, radius});
    setFixedSize(side, side);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
}

void RoundIconButton::paintSurface(QPainter &painter)
{
    // The icon sits centered: a 40 px button with a 24 px icon draws it at (8, 8).
    const QRect box((width() - m_iconSide) / 2, (height() - m_iconSide) / 2, m_iconSide, m_iconSide);
    painter.drawPixmap(box, assetPixmap(m_asset, box.size(), m_tint));
}

CircleBadge::CircleBadge(QColor fill, Mark mark, int side, QWidget *parent)
    : QWidget(parent), m_fill(std::move(fill)), m_mark(mark)
{
    setFixedSize(side, side);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void CircleBadge::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paint(painter, QRectF(rect()), m_fill, m_mark);
}

void CircleBadge::paint(QPainter &painter, const QRectF &area, const QColor &fill, Mark mark)
{
    // save and restore leave the caller's painter as it was, which matters when many rows are
    // drawn with one painter.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    // Half a pixel in on each side keeps the antialiased edge inside the area.
    const QRectF box = area.adjusted(0.5, 0.5, -0.5, -0.5);
    painter.drawEllipse(box);
    painter.setPen(QPen(Qt::white, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    const double w = box.width();
    // Mark points are fractions of the width on both axes, so the marks fit a square box.
    if (mark == Mark::Check)
        painter.drawPolyline(
            QPolygonF({box.topLeft() + QPointF(w * 0.27, w * 0.52), box.topLeft() + QPointF(w * 0.44, w * 0.68),
                       box.topLeft() + QPointF(w * 0.74, w * 0.34)}));
    else if (mark == Mark::Minus)
        painter.drawLine(box.topLeft() + QPointF(w * 0.28, w * 0.5), box.topLeft() + QPointF(w * 0.72, w * 0.5));
    painter.restore();
}

} // namespace velmorant
