// The inbox and the message page: both follow the notification controller;
// the inbox makes its cards again only when what they show changed.
#pragma once

#include "data/models/rp/notification_list_rp.h"
#include "ui/screens/app_screen.h"

#include <QWidget>

#include <string>

class QLabel;
class QStackedWidget;
class QVBoxLayout;

namespace velmorant {

class AppScaffold;
class NotificationController;

// One inbox row: the mail icon, the title and the creation time, and the
// "NEW" badge while unread. A tap runs `onTap`.
class NotificationCard : public QWidget {
    Q_OBJECT
public:
    NotificationCard(const Notifications &notification, std::function<void()> onTap, QWidget *parent = nullptr);
    bool unread() const { return m_unread; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool m_unread;
    QLabel *m_badge = nullptr;
};

// The warning strips about missing mobile permissions: 1 battery, 2
// notifications, 3 both; any other state shows nothing.
class PermissionWidgets : public QWidget {
    Q_OBJECT
public:
    explicit PermissionWidgets(int permissionState, QWidget *parent = nullptr);
    static QWidget *permissionWidgetNotif(QWidget *parent);
    static QWidget *permissionWidgetBattery(QWidget *parent);
};

class NotificationScreen : public AppScreen {
    Q_OBJECT
public:
    explicit NotificationScreen(NotificationController &controller, QWidget *parent = nullptr);

protected:
    void updateView() override;

private:
    NotificationController &m_controller;
    AppScaffold *m_scaffold;
    QStackedWidget *m_pages;
    QWidget *m_list;
    QVBoxLayout *m_rows;
    QWidget *m_empty;
    QLabel *m_emptyText;
    QVBoxLayout *m_emptyStrips;
    std::string m_shown; // what the cards were made to show
};

class MessageDetailScreen : public AppScreen {
    Q_OBJECT
public:
    explicit MessageDetailScreen(NotificationController &controller, QWidget *parent = nullptr);

protected:
    void updateView() override;

private:
    NotificationController &m_controller;
    AppScaffold *m_scaffold;
    QLabel *m_title;
    QLabel *m_time;
    QLabel *m_body;
};

} // namespace velmorant
