/*
 * Draws the home app bar's bell and keeps it current: each change signal from
 * NotificationController schedules a repaint, and paintSurface reads the unread count and
 * permission state afresh at every paint. A tap starts fetching notifications in the background
 * and opens the notifications route at once, without waiting for the fetch to finish.
 */
#include "ui/screens/home/notification_button.h"

#include "core/navigation/navigator.h"
#include "core/theme/app_fonts.h"
#include "core/utils/detached_task.h"
#include "logic/notification_controller.h"

#include <QPainter>

namespace velmorant {

NotificationButton::NotificationButton(NotificationController &controller, QWidget *parent)
    : RippleSurface(parent), m_controller(controller)
{
    setObjectName(QStringLiteral("NotificationButton"));
    setFixedSize(50, 50);
    setRadii({25, 25, 25, 25});
    setCursor(Qt::PointingHandCursor);
    connect(&controller, &NotificationController::changed, this, qOverload<>(&QWidget::update));
    setOnTap([this] {
        startDetached(logUi(), m_controller.getNotification(), QStringLiteral("getNotification"));
        Navigator::instance().pushNamed(QStringLiteral("/NOTIFICATIONS_ROUTE"));
    });
}

// An empty string means no badge; a count of zero or below gives none.
QString NotificationButton::badgeText() const
{
    const int unread = m_controller.unreadMessagesCount();
    return unread > 0 ? QString::number(unread) : QString();
}

// The mark shows only when there are no unread messages and the permission state is 1, 2 or 3; a
// state of 0 or above 3 shows nothing.
bool NotificationButton::showsWarning() const
{
    const int state = m_controller.permissionState();
    return m_controller.unreadMessagesCount() == 0 && state >= 1 && state <= 3;
}

// The width is the text's advance plus 4 pixels on each side, at least 16: one digit gives a 16 by
// 16 pill, and longer counts widen it rightward from x 27.
QRectF NotificationButton::badgeBox() const
{
    const QString text = badgeText();
    const QFont font = AppFonts::font(AppFonts::appFont(), 8, 700);
    const double width = std::max(16.0, QFontMetricsF(font).horizontalAdvance(text) + 8);
    // Above the bell's centre, towards its top end.
    return {27, 6, width, 16};
}

void NotificationButton::paintSurface(QPainter &painter)
{
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bell(12.5, 12.5, 25, 25);
    painter.drawPixmap(bell.toRect(), assetPixmap(QStringLiteral("assets/images/notification_icon.svg"), QSize(25, 25)));
    const QString text = badgeText();
    // The badge takes precedence: with unread messages the warning mark is never drawn.
    if (!text.isEmpty()) {
        const QRectF badge = badgeBox();
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0xE5, 0x39, 0x35));
        painter.drawRoundedRect(badge, 8, 8);
        painter.setPen(Qt::white);
        painter.setFont(AppFonts::font(AppFonts::appFont(), 8, 700));
        painter.drawText(badge, Qt::AlignCenter, text);
    } else if (showsWarning()) {
        // A 17 by 17 mark centred on the button's middle, 25, close to its top edge.
        const QRectF mark(25 - 8.5, 2, 17, 17);
        painter.drawPixmap(mark.toRect(), assetPixmap(QStringLiteral("assets/images/warning_yellow.svg"), QSize(17, 17)));
    }
}

} // namespace velmorant
