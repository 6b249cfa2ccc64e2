/*
 * Shared building blocks of the screens: service time formatting, layout clearing, themed labels
 * and scroll areas, a busy spinner and the standard scaffold. styledText sets alignment, plain
 * text, font and colour for both screenText and screenLine. BusySpinner ties its timer to its
 * visibility and to the global dialog stack, so it only turns while it can be seen.
 */
#include "ui/screens/screen_support.h"

#include "core/localization/localization.h"
#include "core/theme/app_fonts.h"
#include "core/theme/dark_theme.h"
#include "core/utils/extensions.h"
#include "ui/widgets/app_scaffold.h"
#include "ui/widgets/control_support.h"
#include "ui/widgets/dialog_host.h"

#include <QDateTime>
#include <QLabel>
#include <QLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QScrollArea>
#include <QTimeZone>
#include <QVBoxLayout>

namespace velmorant {

QString shownServiceTime(const std::optional<std::string> &text, bool withClock)
{
    // A missing value and, below, any text that does not parse both give an empty string.
    if (!text)
        return {};
    QString iso = QString::fromStdString(*text).trimmed();
    // The service may separate date and time by a blank instead of "T".
    if (iso.size() > 10 && iso.at(10) == QLatin1Char(' '))
        iso[10] = QLatin1Char('T');
    QDateTime time = QDateTime::fromString(iso, Qt::ISODateWithMs);
    if (!time.isValid())
        return {};
    // Texts with an offset or in UTC become local time; texts without one already parse as local
    // time.
    if (time.timeSpec() != Qt::LocalTime)
        time = time.toLocalTime();
    return Localization::digits(withClock ? DateExts::dateTo_yyyy_m_d_h_m(time) : DateExts::dateTo_yyyy_m_d(time));
}

void clearLayout(QLayout *layout)
{
    // takeAt(0) until empty removes items front to back; child widgets are deleted, and nested
    // layouts are emptied first and then freed with their item.
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *widget = item->widget())
            delete widget;
        else if (QLayout *inner = item->layout())
            clearLayout(inner);
        delete item;
    }
}

QLabel *screenText(const QString &text, double size, int weight, const QColor &color, QWidget *parent)
{
    return styledText(new QLabel(parent), text, size, weight, color);
}

QLabel *screenLine(const QString &text, double size, int weight, const QColor &color, QWidget *parent)
{
    return styledText(new ElidedLine(parent), text, size, weight, color);
}

void ElidedLine::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::WindowText));
    // Painted by hand to elide at the end of the line, starting from the side the layout direction
    // reads from.
    const Qt::Alignment side = layoutDirection() == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft;
    painter.drawText(contentsRect(), side | Qt::AlignVCenter,
                     fontMetrics().elidedText(text(), Qt::ElideRight, contentsRect().width()));
}

QLabel *styledText(QLabel *label, const QString &text, double size, int weight, const QColor &color)
{
    // Aligned to the interface's reading start, whatever the text's own direction.
    label->setAlignment(Qt::AlignAbsolute | Qt::AlignVCenter
                        | (Localization::isRightToLeft() ? Qt::AlignRight : Qt::AlignLeft));
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setFont(AppFonts::font(AppFonts::appFont(), size, weight));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    // The sheet also clears the background, so labels sit on the page's gradient.
    label->setStyleSheet(QStringLiteral("background: transparent; color: %1;").arg(color.name(QColor::HexArgb)));
    return label;
}

TapLabel::TapLabel(const QString &text, std::function<void()> onTap, QWidget *parent)
    : QLabel(parent), m_onTap(std::move(onTap))
{
    setTextFormat(Qt::PlainText);
    setText(text);
    setCursor(Qt::PointingHandCursor);
}

void TapLabel::mouseReleaseEvent(QMouseEvent *event)
{
    // Fires only for a left release inside the label, so dragging off cancels the tap.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_onTap)
        m_onTap();
}

QWidget *screenDivider(QWidget *parent)
{
    auto *divider = new QFrame(parent);
    divider->setFixedHeight(1);
    divider->setStyleSheet(QStringLiteral("background: %1;").arg(ThemeHolder::current().colors.dividerColor.name()));
    return divider;
}

QScrollArea *screenScrollArea(QWidget *content, QWidget *parent)
{
    auto *area = new QScrollArea(parent);
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    area->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }") + thinScrollBarStyle());
    area->viewport()->setAutoFillBackground(false);
    area->setWidget(content);
    // setWidget turns the fill on: the page's gradient shows through instead.
    content->setAutoFillBackground(false);
    content->setAttribute(Qt::WA_TranslucentBackground);
    return area;
}

} // namespace velmorant

namespace velmorant {

BusySpinner::BusySpinner(int side, QWidget *parent) : QWidget(parent), m_turn(new QTimer(this))
{
    setFixedSize(side, side);
    // 16 ms ticks of 6 degrees give one full turn in 60 ticks, just under a second.
    m_turn->setInterval(16);
    connect(m_turn, &QTimer::timeout, this, [this] {
        m_angle = (m_angle + 6) % 360;
        update();
    });
}

void BusySpinner::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double pen = std::max(2.0, width() / 10.0);
    // The pen is a tenth of the side but at least 2 px: 4 px on a 40 px spinner.
    painter.setPen(QPen(Qt::white, pen, Qt::SolidLine, Qt::RoundCap));
    const QRectF box = QRectF(rect()).adjusted(pen, pen, -pen, -pen);
    // Qt counts arc angles in sixteenths of a degree, counter-clockwise; the negative start turns
    // the 270-degree arc clockwise as m_angle grows.
    painter.drawArc(box, -m_angle * 16, 270 * 16);
}

void BusySpinner::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The dialog host is looked up again on each show, since it may have appeared or changed since
    // the last one.
    followLayers();
    updateTurning();
}

void BusySpinner::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // A hidden spinner never keeps its timer running.
    m_turn->stop();
}

void BusySpinner::followLayers()
{
    DialogHost *host = DialogHost::global();
    if (host == m_layers)
        return;
    // Drops the link to the old host before following the new one, so its signals no longer reach
    // this spinner.
    if (m_layers)
        disconnect(m_layers, nullptr, this, nullptr);
    m_layers = host;
    if (host)
        connect(host, &DialogHost::stackChanged, this, &BusySpinner::updateTurning);
}

void BusySpinner::updateTurning()
{
    const Layer *top = m_layers ? m_layers->topLayer() : nullptr;
    // 60 turns a second behind a dialog that waits for the user show nobody anything.
    const bool covered = top && !top->isAncestorOf(this);
    // A spinner inside the top layer itself counts as uncovered and keeps turning.
    if (isVisible() && !covered)
        m_turn->start();
    else
        m_turn->stop();
}

} // namespace velmorant

namespace velmorant {

AppScaffold *screenScaffold(QWidget *screen, const QString &title, QWidget *body, bool back, QWidget *action,
                            std::optional<QMargins> padding)
{
    AppScaffold::Options options;
    options.title = title;
    options.body = body;
    options.back = back;
    options.action = action;
    options.bodyPadding = padding;
    // Unlike backPage, the title is used as given, the caller chooses the back button and the body
    // padding, and the scaffold is parented to the screen at once.
    auto *scaffold = new AppScaffold(std::move(options), screen);
    auto *layout = new QVBoxLayout(screen);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scaffold);
    return scaffold;
}

} // namespace velmorant
