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

} // namespace velmorant
