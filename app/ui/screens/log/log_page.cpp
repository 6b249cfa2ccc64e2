/*
 * Shows the engine output lines held by the log controller in a list capped at the newest
 * kMaxLines, with a bottom bar of three painted glyph buttons that clear the controller's list,
 * scroll to the end or copy every shown line. updateView compares the new lines with m_shown, the
 * texts already in the list, and only appends new rows and drops old ones from the top, so the
 * scroll position survives normal growth. A filter on the list's viewport turns a click on a row's
 * copy icon into a copy of that one line.
 */
#include "ui/screens/log/log_page.h"

#include "core/theme/app_fonts.h"
#include "logic/log_controller.h"
#include "ui/screens/screen_support.h"
#include "ui/widgets/control_support.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QVBoxLayout>

namespace velmorant {

namespace {

constexpr int kBarHeight = 40;
constexpr int kRowIcon = 16;

enum class LogGlyph { Copy, Clear, ToEnd };

// Draws each glyph on a 12-by-12 grid scaled to the box width, so the same shapes serve the
// 20-pixel bar buttons and the 32-pixel row pixmap; for a 20-wide box u is about 1.67 and the pen
// width is the larger of 1.4 and u. save and restore keep the caller's pen and brush.
void paintGlyph(QPainter &painter, LogGlyph glyph, const QRectF &box, const QColor &color)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(color, std::max(1.4, box.width() / 12), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    const double u = box.width() / 12;
    const QPointF o = box.topLeft();
    switch (glyph) {
    case LogGlyph::Copy: // two sheets, one over the other
        painter.drawRoundedRect(QRectF(o + QPointF(4 * u, 1 * u), QSizeF(7 * u, 8 * u)), u, u);
        painter.drawPolyline(QPolygonF{o + QPointF(8 * u, 11 * u), o + QPointF(1 * u, 11 * u), o + QPointF(1 * u, 3 * u)});
        break;
    case LogGlyph::Clear: // lines swept short from the end
        painter.drawLine(o + QPointF(1 * u, 3 * u), o + QPointF(11 * u, 3 * u));
        painter.drawLine(o + QPointF(1 * u, 6 * u), o + QPointF(8 * u, 6 * u));
        painter.drawLine(o + QPointF(1 * u, 9 * u), o + QPointF(5 * u, 9 * u));
        painter.drawLine(o + QPointF(8 * u, 8 * u), o + QPointF(11 * u, 11 * u));
        painter.drawLine(o + QPointF(11 * u, 8 * u), o + QPointF(8 * u, 11 * u));
        break;
    case LogGlyph::ToEnd: // a downward arrow in a circle
        painter.drawEllipse(QRectF(o + QPointF(u, u), QSizeF(10 * u, 10 * u)));
        painter.drawLine(o + QPointF(6 * u, 3.5 * u), o + QPointF(6 * u, 8.5 * u));
        painter.drawPolyline(
            QPolygonF{o + QPointF(4 * u, 6.5 * u), o + QPointF(6 * u, 8.5 * u), o + QPointF(8 * u, 6.5 * u)});
        break;
    }
    painter.restore();
}

QIcon glyphIcon(LogGlyph glyph, int side)
{
    // The pixmap is twice the side and marked with device pixel ratio 2, so a side of 16 gives a
    // 32-pixel image that lays out as 16 logical pixels and stays sharp on dense screens; the
    // painter's scope closes before the ratio is set and the icon is made.
    QPixmap pixmap(side * 2, side * 2);
    pixmap.fill(Qt::transparent);
    {
        QPainter painter(&pixmap);
        paintGlyph(painter, glyph, QRectF(0, 0, side * 2, side * 2), QColor(220, 220, 220));
    }
    pixmap.setDevicePixelRatio(2);
    return QIcon(pixmap);
}

// A 40-pixel square ripple button whose corner radii of 20 make its press shape a circle; the
// glyph is painted in the centered 20-pixel box, 10 pixels in from each edge.
class BarIcon : public RippleSurface {
public:
    BarIcon(LogGlyph glyph, std::function<void()> onTap, QWidget *parent) : RippleSurface(parent), m_glyph(glyph)
    {
        setFixedSize(kBarHeight, kBarHeight);
        setRadii({20, 20, 20, 20});
        setOnTap(std::move(onTap));
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void paintSurface(QPainter &painter) override { paintGlyph(painter, m_glyph, QRectF(10, 10, 20, 20), Qt::white); }

private:
    LogGlyph m_glyph;
};

} // namespace

LogPage::LogPage(LogController &controller, QWidget *parent) : AppScreen(parent), m_controller(controller)
{
    setObjectName(QStringLiteral("LogPage"));
    auto *body = new QWidget;
    body->setLayoutDirection(Qt::LeftToRight); // a debug view: left to right in every language
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    m_list = new QListWidget(body);
    m_list->setObjectName(QStringLiteral("logLines"));
    // Wrapping without uniform item sizes lets a long line take as many text rows as it needs; no
    // selection and no focus keep a tap from highlighting a row.
    m_list->setWordWrap(true);
    m_list->setTextElideMode(Qt::ElideNone);
    m_list->setResizeMode(QListView::Adjust);
    m_list->setUniformItemSizes(false);
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setFocusPolicy(Qt::NoFocus);
    m_list->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setIconSize(QSize(kRowIcon, kRowIcon));
    m_list->setFont(AppFonts::font(AppFonts::appFont(), AppFonts::s12()));
    m_list->setStyleSheet(QStringLiteral("QListWidget { background: transparent; border: none; color: white; }"
                                         "QListWidget::item { padding: 3px 0; }")
                          + thinScrollBarStyle());
    // Mouse releases on rows reach the viewport, not the list itself, so the filter for the
    // per-row copy click is installed there.
    m_list->viewport()->installEventFilter(this);
    column->addWidget(m_list, 1);

    auto *bar = new QWidget(body);
    bar->setObjectName(QStringLiteral("bottomBar"));
    bar->setFixedHeight(kBarHeight);
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(0, 0, 0, 0);
    auto *clear = new BarIcon(
        LogGlyph::Clear, [this] { m_controller.clearList(); }, bar);
    auto *toEnd = new BarIcon(
        LogGlyph::ToEnd, [this] { scrollToEnd(); }, bar);
    auto *copy = new BarIcon(
        LogGlyph::Copy, [this] { copyAll(); }, bar);
    clear->setObjectName(QStringLiteral("clear"));
    toEnd->setObjectName(QStringLiteral("toEnd"));
    copy->setObjectName(QStringLiteral("copyAll"));
    // Stretches on both sides of and between the icons spread the three buttons evenly across the
    // bar.
    row->addStretch();
    row->addWidget(clear);
    row->addStretch();
    row->addWidget(toEnd);
    row->addStretch();
    row->addWidget(copy);
    row->addStretch();
    column->addWidget(bar);

    screenScaffold(this, QStringLiteral("Logging room"), body, false);
    // Ties the page to the controller's changed signal; the direct call then fills the list with
    // the lines already collected.
    follow(&m_controller, &LogController::changed);
    updateView();
}

void LogPage::updateView()
{
    const QStringList &all = m_controller.logLines();
    const QStringList lines = all.size() > kMaxLines ? all.mid(all.size() - kMaxLines) : all;
    // Usually lines only arrive at the end (and the oldest leave at the cap):
    // the rows shown are kept, so the scroll position stays where it is.
    qsizetype appended = -1;
    // Tries the longest overlap first: the largest count whose first new lines equal the last
    // shown lines. Example: shown a,b,c,d and new c,d,e; at 3 they differ, at 2 c,d match, so
    // appended is 1. With no overlap, or an empty new list, appended stays -1.
    for (qsizetype kept = std::min(m_shown.size(), lines.size()); kept > 0 && appended < 0; --kept)
        if (std::equal(lines.begin(), lines.begin() + kept, m_shown.end() - kept))
            appended = lines.size() - kept;
    // No overlap means the content was replaced, for example after a clear: every row is rebuilt
    // and all lines count as appended.
    if (appended < 0) {
        m_list->clear();
        m_shown.clear();
        appended = lines.size();
    }
    // Rows that fell off the front: in the example 4 + 1 - 3 gives 2, so a and b are taken from
    // the top and deleted, as takeItem hands back ownership of the item.
    const qsizetype dropped = m_shown.size() + appended - lines.size();
    for (qsizetype i = 0; i < dropped; ++i)
        delete m_list->takeItem(0);
    m_shown = m_shown.mid(dropped);
    // Built once on the first update and shared by every row, so no pixmap is painted per line.
    static const QIcon *const copyIcon = new QIcon(glyphIcon(LogGlyph::Copy, kRowIcon));
    for (qsizetype i = lines.size() - appended; i < lines.size(); ++i) {
        auto *item = new QListWidgetItem(*copyIcon, lines.at(i));
        m_list->addItem(item);
        m_shown << lines.at(i);
    }
}

void LogPage::scrollToEnd()
{
    QScrollBar *bar = m_list->verticalScrollBar();
    bar->setValue(bar->maximum());
}

void LogPage::copyAll()
{
    // Copies only the lines the page shows, at most kMaxLines of them, one per line.
    QGuiApplication::clipboard()->setText(m_shown.join(QLatin1Char('\n')));
}

bool LogPage::eventFilter(QObject *watched, QEvent *event)
{
    // A click on a row's copy icon copies that line.
    if (watched == m_list->viewport() && event->type() == QEvent::MouseButtonRelease) {
        const QPoint at = static_cast<QMouseEvent *>(event)->position().toPoint();
        const QModelIndex index = m_list->indexAt(at);
        // A release up to 22 pixels from the row's left edge (the 16-pixel icon plus 6 of slack)
        // counts as a hit on the copy icon; returning true keeps the list from also handling it.
        // Other releases and events go on to AppScreen's filter.
        if (index.isValid() && at.x() - m_list->visualRect(index).left() <= kRowIcon + 6) {
            QGuiApplication::clipboard()->setText(index.data().toString());
            return true;
        }
    }
    return AppScreen::eventFilter(watched, event);
}

} // namespace velmorant
