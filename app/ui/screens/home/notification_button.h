// The bell of the home screen's app bar: the unread count as a red badge, a
// yellow mark while a requirement is missing; a tap opens the inbox.
#pragma once

#include "ui/widgets/control_support.h"

namespace velmorant {

class NotificationController;

class NotificationButton : public RippleSurface {
    Q_OBJECT
public:
    explicit NotificationButton(NotificationController &controller, QWidget *parent = nullptr);

    // What the bell shows now: the badge's text (empty for none) and the mark.
    QString badgeText() const;
    bool showsWarning() const;
    QRectF badgeBox() const;

protected:
    void paintSurface(QPainter &painter) override;

private:
    NotificationController &m_controller;
};

} // namespace velmorant
