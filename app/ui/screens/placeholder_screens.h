// The screens of the routes. Each one so far shows its translated title (the
// product name where it has none) and its own name on the theme's background;
// the screens grow with their own work.
#pragma once

#include "ui/screens/app_screen.h"

#include <QScrollArea>
#include <QWidget>

class QLabel;

namespace velmorant {

class PlaceholderScreen : public AppScreen {
    Q_OBJECT
public:
    // `titleKey` names the title's translation; empty shows the product name.
    PlaceholderScreen(const QString &screenName, const QString &titleKey = QString(), QWidget *parent = nullptr);
    QString screenName() const { return m_screenName; }
    QString titleKey() const { return m_titleKey; }

protected:
    void updateView() override;
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_screenName;
    QString m_titleKey;
    QLabel *m_title = nullptr;
    QLabel *m_name = nullptr;
};

// A screen made with a scroll controller of its own, which it then owns.
class ScrollingScreen : public PlaceholderScreen {
    Q_OBJECT
public:
    ScrollingScreen(const QString &screenName, const QString &titleKey, QScrollArea *scrollController,
                    QWidget *parent = nullptr);
    QScrollArea *scrollController() const { return m_scrollController; }

private:
    QScrollArea *m_scrollController;
};

class LogPage : public ScrollingScreen {
    Q_OBJECT
public:
    explicit LogPage(QScrollArea *scrollController, QWidget *parent = nullptr)
        : ScrollingScreen(QStringLiteral("LogPage"), QString(), scrollController, parent)
    {
    }
};

class ChangePasswordScreen : public PlaceholderScreen {
    Q_OBJECT
public:
    explicit ChangePasswordScreen(QWidget *parent = nullptr) : PlaceholderScreen(QStringLiteral("ChangePasswordScreen"), QStringLiteral("resetPassTitle"), parent) {}
};

class PlanScreen : public PlaceholderScreen {
    Q_OBJECT
public:
    explicit PlanScreen(QWidget *parent = nullptr) : PlaceholderScreen(QStringLiteral("PlanScreen"), QStringLiteral("drawerRenewAccount"), parent) {}
};

class UpdateScreen : public PlaceholderScreen {
    Q_OBJECT
public:
    explicit UpdateScreen(QWidget *parent = nullptr) : PlaceholderScreen(QStringLiteral("UpdateScreen"), QStringLiteral("newUpdate"), parent) {}
};

class RestrictActiveDevicesScreen : public PlaceholderScreen {
    Q_OBJECT
public:
    explicit RestrictActiveDevicesScreen(QWidget *parent = nullptr) : PlaceholderScreen(QStringLiteral("RestrictActiveDevicesScreen"), QStringLiteral("connectionLimited"), parent) {}
};

class DevicesScreen : public PlaceholderScreen {
    Q_OBJECT
public:
    explicit DevicesScreen(QWidget *parent = nullptr) : PlaceholderScreen(QStringLiteral("DevicesScreen"), QStringLiteral("devicesTitle"), parent) {}
};

class NotificationScreen : public PlaceholderScreen {
    Q_OBJECT
public:
    explicit NotificationScreen(QWidget *parent = nullptr) : PlaceholderScreen(QStringLiteral("NotificationScreen"), QStringLiteral("inbox"), parent) {}
};

class MessageDetailScreen : public PlaceholderScreen {
    Q_OBJECT
public:
    explicit MessageDetailScreen(QWidget *parent = nullptr) : PlaceholderScreen(QStringLiteral("MessageDetailScreen"), QStringLiteral("inbox"), parent) {}
};

class AboutScreen : public PlaceholderScreen {
    Q_OBJECT
public:
    explicit AboutScreen(QWidget *parent = nullptr) : PlaceholderScreen(QStringLiteral("AboutScreen"), QStringLiteral("aboutUS"), parent) {}
};

} // namespace velmorant
