/*
 * Builds the page frame: a vertical column with an optional app bar (a leading button, a centred
 * title and a trailing action) above a padded body, all over the theme's background gradient. A
 * drawer, when given, lives inside a hidden backdrop that covers the whole scaffold; openDrawer
 * shows the backdrop, and a mouse release on the backdrop hides it again. A floating button is
 * taken out of any layout and placed by hand near the bottom corner at the end of the reading
 * direction. placeOverlays sets both from the scaffold's current size and direction. It runs at
 * construction, on each resize and on each direction change, and again just before the drawer
 * opens.
 */
#include "ui/widgets/app_scaffold.h"
#include "ui/widgets/bar_title.h"

#include "core/navigation/navigator.h"
#include "core/theme/app_fonts.h"
#include "core/theme/dark_theme.h"
#include "core/theme/screen_util.h"
#include "core/utils/extensions.h"
#include "ui/widgets/control_support.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace velmorant {

namespace {

constexpr int kBarHeight = 56;
// Side of a bar button in pixels; each end slot of the bar is at least this plus 8 wide.
constexpr int kLeadingSide = 40;

// A round icon button of the app bar.
class BarButton : public RippleSurface {
public:
    // An empty icon key means the back arrow drawn by hand; any other key is an asset tinted
    // white.
    BarButton(QString icon, std::function<void()> onTap, QWidget *parent)
        : RippleSurface(parent), m_icon(std::move(icon))
    {
        setFixedSize(kLeadingSide, kLeadingSide);
        setRadii({20, 20, 20, 20});
        setOnTap(std::move(onTap));
    }

protected:
    void paintSurface(QPainter &painter) override
    {
        // An 8-pixel inset on each side turns the 40-pixel button into a 24 by 24 drawing box.
        const QRect box = rect().adjusted(8, 8, -8, -8);
        if (m_icon.isEmpty()) { // the back arrow, pointing to the reading direction's start
            QPen pen(Qt::white, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
            painter.setPen(pen);
            const bool mirrored = layoutDirection() == Qt::RightToLeft;
            const double tip = mirrored ? box.right() : box.left();
            const double tail = mirrored ? box.left() : box.right();
            // Left to right, the tip is on the box's left and both arms go 8 to the right and 8 up
            // or down, giving a "<"; right to left, everything flips.
            const double arm = mirrored ? -8 : 8;
            const double y = box.center().y() + 0.5;
            painter.drawLine(QPointF(tip, y), QPointF(tail, y));
            painter.drawLine(QPointF(tip, y), QPointF(tip + arm, y - 8));
            painter.drawLine(QPointF(tip, y), QPointF(tip + arm, y + 8));
            return;
        }
        painter.drawPixmap(box, assetPixmap(m_icon, box.size(), Qt::white));
    }

private:
    QString m_icon;
};

} // namespace

AppScaffold::AppScaffold(Options options, QWidget *parent) : QWidget(parent), m_options(std::move(options))
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // The bar exists only with a title, an action or a back button; otherwise the body starts at
    // the top.
    if (!m_options.title.isEmpty() || m_options.action || m_options.back) {
        m_appBar = new QWidget(this);
        m_appBar->setFixedHeight(kBarHeight);
        auto *bar = new QHBoxLayout(m_appBar);
        bar->setContentsMargins(8, 0, 8, 0);
        // Back wins over the drawer icon, so a page with both shows no drawer opener in the bar.
        if (m_options.back) {
            m_leading = new BarButton(
                {},
                [this] {
                    // onBack runs first and the pop follows regardless, so onBack cannot cancel
                    // it.
                    if (m_options.onBack)
                        m_options.onBack();
                    Navigator::instance().pop();
                },
                m_appBar);
        } else if (m_options.drawer && !m_options.drawerIcon.isEmpty()) {
            m_leading = new BarButton(
                m_options.drawerIcon, [this] { openDrawer(); }, m_appBar);
        }
        // Equal room at both ends keeps the title centred.
        auto *start = new QWidget(m_appBar);
        start->setFixedWidth(kLeadingSide + 8);
        auto *startRow = new QHBoxLayout(start);
        startRow->setContentsMargins(0, 0, 0, 0);
        if (m_leading)
            startRow->addWidget(m_leading);
        startRow->addStretch();
        auto *end = new QWidget(m_appBar);
        end->setMinimumWidth(kLeadingSide + 8);
        auto *endRow = new QHBoxLayout(end);
        endRow->setContentsMargins(0, 0, 0, 0);
        endRow->addStretch();
        if (m_options.action)
            endRow->addWidget(m_options.action);
        m_title = new BarTitle(m_appBar);
        m_title->setTextFormat(Qt::PlainText);
        m_title->setText(m_options.title);
        m_title->setAlignment(Qt::AlignCenter);
        m_title->setFont(AppFonts::font(AppFonts::appFont_sora_regular(), AppFonts::s22(), 900));
        m_title->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
        bar->addWidget(start);
        bar->addWidget(m_title, 1);
        bar->addWidget(end);
        // Both slots end up as wide as the wider of the two. Example: an action hinting 80 pixels
        // makes start and end 80 each, so the title stays centred.
        start->setFixedWidth(std::max(start->width(), end->sizeHint().width()));
        end->setFixedWidth(start->width());
        column->addWidget(m_appBar);
    }

    // The default padding is 15 screen-scaled units, rounded, on all four sides; bodyPadding
    // replaces all of it.
    const int pad = static_cast<int>(std::lround(ScreenUtil::w(15)));
    auto *bodyHolder = new QWidget(this);
    auto *bodyLayout = new QVBoxLayout(bodyHolder);
    bodyLayout->setContentsMargins(m_options.bodyPadding.value_or(QMargins(pad, pad, pad, pad)));
    if (m_options.body)
        bodyLayout->addWidget(m_options.body);
    column->addWidget(bodyHolder, 1);

    if (m_options.drawer) {
        // A transparent backdrop over the page; a tap on it closes the drawer.
        m_drawerBackdrop = new QWidget(this);
        // The backdrop sits outside the column layout and covers the page; its events are handled
        // in eventFilter.
        m_drawerBackdrop->installEventFilter(this);
        m_options.drawer->setParent(m_drawerBackdrop);
        m_drawerBackdrop->hide();
    }
    if (m_options.floatingButton)
        m_options.floatingButton->setParent(this);
    placeOverlays();
}

bool AppScaffold::isDrawerOpen() const
{
    // Only the backdrop's visibility counts; closeDrawer hides the backdrop and with it the drawer
    // inside.
    return m_drawerBackdrop && m_drawerBackdrop->isVisible();
}

void AppScaffold::openDrawer()
{
    if (!m_drawerBackdrop)
        return;
    // Geometry is set before showing so the drawer matches the current size. Raising afterwards
    // puts the backdrop above the floating button, which placeOverlays has just raised.
    placeOverlays();
    m_drawerBackdrop->show();
    m_drawerBackdrop->raise();
    m_options.drawer->show();
}

void AppScaffold::closeDrawer()
{
    if (m_drawerBackdrop)
        m_drawerBackdrop->hide();
}

void AppScaffold::placeOverlays()
{
    if (m_drawerBackdrop) {
        m_drawerBackdrop->setGeometry(rect());
        // Three quarters of the width, capped at 304: 360 wide gives 270, and 480 wide gives 304.
        const int drawerWidth = std::min(width() * 3 / 4, 304);
        const bool mirrored = layoutDirection() == Qt::RightToLeft;
        m_options.drawer->setGeometry(mirrored ? width() - drawerWidth : 0, 0, drawerWidth, height());
    }
    if (QWidget *fab = m_options.floatingButton) {
        const QSize size = fab->sizeHint().expandedTo(fab->minimumSize());
        // 16 pixels from the bottom and from the end edge, which is the left edge in right-to-left
        // layouts.
        const int x = layoutDirection() == Qt::RightToLeft ? 16 : width() - size.width() - 16;
        fab->setGeometry(x, height() - size.height() - 16, size.width(), size.height());
        fab->raise();
    }
}

void AppScaffold::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeOverlays();
}

void AppScaffold::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // The drawer and the floating button change sides with the language.
    if (event->type() == QEvent::LayoutDirectionChange)
        placeOverlays();
}

bool AppScaffold::eventFilter(QObject *watched, QEvent *event)
{
    // Only releases delivered to the backdrop close the drawer, and the event is consumed.
    if (watched == m_drawerBackdrop && event->type() == QEvent::MouseButtonRelease) {
        closeDrawer();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void AppScaffold::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // The theme's background colours run diagonally from the top-left to the bottom-right corner.
    const QList<QColor> colours = ThemeHelperExtension::appColors(ThemeHolder::current()).backgroundGradient;
    fillInBands(painter, rect(), evenGradient(QPointF(0, 0), QPointF(width(), height()), colours));
}

} // namespace velmorant
