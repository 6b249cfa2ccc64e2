// The page frame: the account's background gradient, an optional app bar and
// the padded body, with a drawer and a floating button when given.
#pragma once

#include <QMargins>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;

namespace velmorant {

class AppScaffold : public QWidget {
    Q_OBJECT
public:
    struct Options {
        QString title;
        QWidget *body = nullptr; // required
        QWidget *action = nullptr;
        bool back = false;
        std::function<void()> onBack;
        QWidget *drawer = nullptr;
        QString drawerIcon; // asset key
        QWidget *floatingButton = nullptr;
        std::optional<QMargins> bodyPadding;
    };
    explicit AppScaffold(Options options, QWidget *parent = nullptr);

    QWidget *appBar() const { return m_appBar; }
    QWidget *leading() const { return m_leading; }
    QLabel *titleLabel() const { return m_title; }
    QWidget *body() const { return m_options.body; }
    bool isDrawerOpen() const;
    void openDrawer();
    void closeDrawer();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void placeOverlays();

    Options m_options;
    QWidget *m_appBar = nullptr;
    QWidget *m_leading = nullptr;
    QLabel *m_title = nullptr;
    QWidget *m_drawerBackdrop = nullptr;
};

} // namespace velmorant
