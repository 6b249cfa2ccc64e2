// A menu anchored above a piece of a screen: a tap on the anchor opens it in
// the root view, with an arrow pointing down at the anchor; a press anywhere
// outside it closes it and still reaches what lies beneath.
#pragma once

#include "core/utils/poll_clock.h"

#include <QColor>
#include <QPointer>
#include <QRectF>
#include <QWidget>

#include <functional>
#include <memory>

namespace velmorant {

class CustomPopupMenuController : public QObject {
    Q_OBJECT
public:
    bool menuIsShowing() const { return m_showing; }
    void showMenu();
    void hideMenu();

Q_SIGNALS:
    void changed();

private:
    bool m_showing = false;
};

enum class MenuPosition { bottomLeft, bottomCenter, bottomRight, topLeft, topCenter, topRight };

// Where the menu's parts go, in the coordinates of the menu layout (whose left
// edge is one horizontal margin right of the window's).
struct MenuLayout {
    MenuPosition position = MenuPosition::topCenter;
    QRectF content;     // clamped to the top of the layout when taller than the room
    QPointF downArrow;  // top-left corner of the arrow
};

struct MenuLayoutInput {
    QSizeF layoutSize;
    QPointF anchorOffset; // the anchor's top left, already moved left by the margin
    QSizeF anchorSize;
    QSizeF contentSize;
    double arrowSize = 20;
    double verticalMargin = 0;
    bool rightToLeft = false;
    double startArrowX = 34;  // the arrow of a centred menu, right to left
    double windowWidth = 0;   // less `endArrowInset` for the arrow of a centred menu otherwise
    double endArrowInset = 68;
};

MenuLayout layoutMenu(const MenuLayoutInput &input);

class CustomPopupMenu : public QWidget {
    Q_OBJECT
public:
    struct Options {
        QWidget *child = nullptr;                // the anchor (required)
        std::function<QWidget *()> menuBuilder;  // the content, made at each opening
        QColor arrowColor = QColor(0, 0, 0, 153);
        double horizontalMargin = 10;
    };
    explicit CustomPopupMenu(Options options, QWidget *parent = nullptr);
    ~CustomPopupMenu() override;

    bool menuIsShowing() const { return m_controller.menuIsShowing(); }
    // The shown menu (content and arrow) in the root view, or null.
    QWidget *menuPanel() const { return m_panel; }
    QWidget *menuContent() const { return m_content; }
    QRectF menuRect() const { return m_menuRect; }
    MenuLayout lastLayout() const { return m_layout; }
    bool canResponse() const { return m_canResponse; }

    // The clock of the 300 ms block after an outside close; tests step a virtual one.
    static PollClock *&clock();
    static constexpr int kBlockMs = 300;
    static constexpr double kArrowSize = 20;

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void updateView();
    void showMenu();
    void hideMenu();
    void placeMenu();

    Options m_options;
    CustomPopupMenuController m_controller;
    QPointer<QWidget> m_panel;
    QPointer<QWidget> m_content;
    QRectF m_menuRect; // the content, in the root view's coordinates
    MenuLayout m_layout;
    bool m_canResponse = true;
    std::unique_ptr<PollTimer> m_unblock;
};

} // namespace velmorant
