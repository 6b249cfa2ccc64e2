/*
 * Opens an anchored menu in the root view and closes it again. A left release on the anchor asks
 * the controller to show it, and the controller's changed signal runs updateView. That builds a
 * MenuPanel with freshly made content, sizes it through layoutMenu and installs an
 * application-wide event filter. A press outside the content or an Escape asks the controller to
 * hide it, and after an outside press the anchor ignores taps for kBlockMs. Hiding removes the
 * filter and deletes the panel later.
 */
#include "ui/widgets/custom_popup_menu.h"

#include "ui/app_state.h"
#include "core/theme/screen_util.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace velmorant {

void CustomPopupMenuController::showMenu()
{
    m_showing = true;
    Q_EMIT changed();
}

void CustomPopupMenuController::hideMenu()
{
    m_showing = false;
    Q_EMIT changed();
}

// Picks the side from the anchor's centre. With layout width 380, content 200 and an anchor at x
// 20 of width 40, the centre is 40 and 40 - 100 < 0, so the result is topLeft: content at x 0 and
// arrow at 40 - 10 = 30.
MenuLayout layoutMenu(const MenuLayoutInput &in)
{
    MenuLayout out;
    // The content is never wider than the layout.
    const double contentWidth = std::min(in.contentSize.width(), in.layoutSize.width());
    const double anchorCenterX = in.anchorOffset.x() + in.anchorSize.width() / 2;
    const double anchorTop = in.anchorOffset.y();
    if (anchorCenterX - contentWidth / 2 < 0)
        out.position = MenuPosition::topLeft;
    else if (anchorCenterX + contentWidth / 2 > in.layoutSize.width())
        out.position = MenuPosition::topRight;
    else
        out.position = MenuPosition::topCenter;

    // With the anchor at y 500, no margin and an arrow of 20, arrowTop is 480. Content 600 tall is
    // cut to 480 and starts at y 0.
    const double arrowTop = anchorTop - in.verticalMargin - in.arrowSize;
    // A menu taller than the room above the arrow starts at the top and scrolls.
    const double contentHeight = std::clamp(in.contentSize.height(), 0.0, std::max(0.0, arrowTop));
    const double contentTop = arrowTop - contentHeight;

    double contentX = 0;
    double arrowX = anchorCenterX - in.arrowSize / 2;
    switch (out.position) {
    case MenuPosition::topLeft:
        contentX = 0;
        break;
    case MenuPosition::topRight:
        contentX = in.layoutSize.width() - contentWidth;
        break;
    default:
        contentX = anchorCenterX - contentWidth / 2;
        // A centred menu takes its arrow from fixed window positions, not from the anchor's
        // centre.
        arrowX = in.rightToLeft ? in.startArrowX : in.windowWidth - in.endArrowInset;
        break;
    }
    out.content = QRectF(contentX, contentTop, contentWidth, contentHeight);
    out.downArrow = QPointF(arrowX, arrowTop - 0.1);
    return out;
}

namespace {

// The shown menu: its content over the page and the arrow under it. Only the
// two take presses (a mask), the rest of its box lets them through.
class MenuPanel : public QWidget {
public:
    MenuPanel(QWidget *root, QColor arrowColor) : QWidget(root), m_arrowColor(arrowColor)
    {
        setObjectName(QStringLiteral("CustomPopupMenuPanel"));
        m_scroll = new QScrollArea(this);
        m_scroll->setObjectName(QStringLiteral("menuScroll"));
        m_scroll->setFrameShape(QFrame::NoFrame);
        m_scroll->setWidgetResizable(true);
        m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_scroll->setStyleSheet(
            QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    }
    QScrollArea *scroll() const { return m_scroll; }

    void place(const QRect &content, const QRectF &arrow)
    {
        const QRect arrowBox = arrow.toAlignedRect();
        const QRect box = content.united(arrowBox);
        setGeometry(box);
        m_scroll->setGeometry(content.translated(-box.topLeft()));
        m_arrow = arrow.translated(-box.topLeft());
        // Only the content and the arrow take presses. The rest of the box passes them to widgets
        // below.
        setMask(QRegion(content.translated(-box.topLeft())).united(QRegion(arrowBox.translated(-box.topLeft()))));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The up arrow's triangle turned half a turn: it points down at the anchor.
        QPainterPath triangle;
        triangle.moveTo(m_arrow.topLeft());
        triangle.lineTo(m_arrow.topRight());
        // The apex is at the box centre, so the triangle fills the upper half of the arrow box.
        triangle.lineTo(QPointF(m_arrow.center().x(), m_arrow.center().y()));
        triangle.closeSubpath();
        painter.fillPath(triangle, m_arrowColor);
    }
    void mousePressEvent(QMouseEvent *event) override { event->accept(); }

private:
    QColor m_arrowColor;
    QScrollArea *m_scroll = nullptr;
    QRectF m_arrow;
};

} // namespace

// A static pointer, so the clock can be swapped. It starts as the system clock.
PollClock *&CustomPopupMenu::clock()
{
    static PollClock *current = &PollClock::system();
    return current;
}

CustomPopupMenu::CustomPopupMenu(Options options, QWidget *parent) : QWidget(parent), m_options(std::move(options))
{
    setObjectName(QStringLiteral("CustomPopupMenu"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    if (m_options.child)
        layout->addWidget(m_options.child);
    connect(&m_controller, &CustomPopupMenuController::changed, this, &CustomPopupMenu::updateView);
}

CustomPopupMenu::~CustomPopupMenu()
{
    // The panel's parent is the root view, not this widget, so it is deleted here. A QPointer that
    // is already null deletes nothing.
    qApp->removeEventFilter(this);
    delete m_panel;
}

void CustomPopupMenu::mousePressEvent(QMouseEvent *event)
{
    // Accepting the press makes the release come to this widget.
    event->accept(); // the release comes here
}

void CustomPopupMenu::mouseReleaseEvent(QMouseEvent *event)
{
    // A release that ends off the anchor cancels the tap.
    if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint()))
        return;
    // False during the block after an outside close.
    if (m_canResponse)
        m_controller.showMenu();
}

void CustomPopupMenu::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // Hiding the anchor also closes its menu.
    if (m_controller.menuIsShowing())
        m_controller.hideMenu();
}

void CustomPopupMenu::updateView()
{
    if (m_controller.menuIsShowing())
        showMenu();
    else
        hideMenu();
}

void CustomPopupMenu::showMenu()
{
    // Drops any earlier panel, so at most one exists.
    hideMenu();
    QWidget *root = nullptr;
    try {
        // This can throw std::logic_error. The anchor's own window is used then.
        root = AppState::globalContext();
    } catch (const std::logic_error &) {
        root = window();
    }
    auto *panel = new MenuPanel(root, m_options.arrowColor);
    m_panel = panel;
    // The content is built again at each opening. Without a builder it is an empty widget.
    m_content = m_options.menuBuilder ? m_options.menuBuilder() : new QWidget();
    m_content->setAttribute(Qt::WA_TranslucentBackground);
    panel->scroll()->setWidget(m_content);
    placeMenu();
    panel->show();
    panel->raise();
    qApp->installEventFilter(this);
}

void CustomPopupMenu::placeMenu()
{
    auto *panel = static_cast<MenuPanel *>(m_panel.data());
    QWidget *root = panel->parentWidget();
    const double margin = m_options.horizontalMargin;
    const QPoint anchor = mapTo(root, QPoint(0, 0));

    MenuLayoutInput in;
    // The layout runs from one margin to the other, never below zero width. Its coordinates are
    // shifted left by the margin and shifted back when the result is placed.
    in.layoutSize = QSizeF(std::max(0.0, root->width() - 2 * margin), root->height());
    in.anchorOffset = QPointF(anchor.x() - margin, anchor.y());
    in.anchorSize = size();
    const int widthRoom = static_cast<int>(in.layoutSize.width());
    const QSize wanted = m_content->sizeHint().expandedTo(m_content->minimumSize());
    const int wantedWidth = std::min(wanted.width(), widthRoom);
    // Content that wraps is measured at the width it will actually get.
    const int wantedHeight =
        std::max(m_content->hasHeightForWidth() ? m_content->heightForWidth(wantedWidth) : wanted.height(),
                 m_content->minimumHeight());
    in.contentSize = QSizeF(wantedWidth, wantedHeight);
    in.arrowSize = kArrowSize;
    in.rightToLeft = layoutDirection() == Qt::RightToLeft;
    in.startArrowX = ScreenUtil::w(34);
    in.windowWidth = root->width();
    in.endArrowInset = ScreenUtil::w(68);
    m_layout = layoutMenu(in);

    const QRectF content = m_layout.content.translated(margin, 0);
    m_menuRect = content;
    const QRectF arrow(m_layout.downArrow + QPointF(margin, 0), QSizeF(kArrowSize, kArrowSize));
    panel->place(content.toRect(), arrow);
}

void CustomPopupMenu::hideMenu()
{
    qApp->removeEventFilter(this);
    if (m_panel) {
        m_panel->hide();
        // Deleted later, because hideMenu can run from the event filter while an event is still
        // being delivered.
        m_panel->deleteLater();
    }
    m_panel = nullptr;
    m_content = nullptr;
}

bool CustomPopupMenu::eventFilter(QObject *watched, QEvent *event)
{
    // Once the menu is hidden, the filter passes everything on until it is removed.
    if (!m_controller.menuIsShowing() || !m_panel)
        return QWidget::eventFilter(watched, event);
    if (event->type() == QEvent::MouseButtonPress && watched->isWidgetType()) {
        const QPointF global = static_cast<QMouseEvent *>(event)->globalPosition();
        const QPointF inRoot = m_panel->parentWidget()->mapFromGlobal(global);
        // m_menuRect holds the content only, so a press on the arrow also closes the menu.
        if (!m_menuRect.contains(inRoot)) {
            // Not stopped: the press goes on to whatever lies there.
            m_controller.hideMenu();
            // Without this, the same press, released on the anchor, would open the menu again.
            m_canResponse = false;
            m_unblock = clock()->startTimer(kBlockMs, false, [this] { m_canResponse = true; });
        }
    } else if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
        m_controller.hideMenu(); // the back goes on as well
    }
    // Never consumes the event, so presses and Escape still reach their targets.
    return QWidget::eventFilter(watched, event);
}

} // namespace velmorant
