/*
 * Builds the settings rows and their helpers: a page-frame filler, a see-through scroll area,
 * self-drawn toggles, two kinds of tile, a label that shrinks then cuts, a round icon button, a
 * scrolling line and a justified paragraph. Both tile kinds get their title column and trailing
 * control from layTile and their card from paintTile, so a tap-driven RippleSurface tile and a
 * press-driven plain widget look alike. MarqueeText runs one looping animation that only moves an
 * offset and repaints; showing starts it, and hiding stops it and resets it. JustifiedText keeps
 * one text document that every size query and paint lays out again at the width asked for.
 */
#include "ui/screens/settings/settings_controls.h"

#include "core/localization/localization.h"
#include "core/theme/app_fonts.h"
#include "core/theme/dark_theme.h"
#include "ui/widgets/app_scaffold.h"
#include "ui/widgets/app_texts.h"
#include "ui/widgets/fitted_font.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QStyle>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QAbstractTextDocumentLayout>
#include <QVBoxLayout>

namespace velmorant {

namespace {

// Used both for the painted card and for the ripple radii of CustomListTile, so the ripple is
// clipped to the same corners as the card.
constexpr int kTileRadius = 10;
constexpr double kMarqueeSpeed = 40; // logical pixels a second
constexpr int kMarqueePause = 1200;  // ms at the start of each round
constexpr int kMarqueeGap = 40;      // between the end of the text and its next round

// The label ignores the mouse so that a press falls through to the tile under it, which owns the
// tap or press handling; WindowText is the palette role a QLabel draws its text with.
QLabel *plainLabel(const QString &text, const QFont &font, const QColor &color, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText); // rule domains are the user's text
    label->setFont(font);
    QPalette ink = label->palette();
    ink.setColor(QPalette::WindowText, color);
    label->setPalette(ink);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

// The tiles' row: the title over the muted subtitle, then the trailing control
// (the row arrow when none is given).
void layTile(QWidget *tile, QLabel *&title, QLabel *&subtitle, const QString &titleText, const QString &subtitleText,
             QWidget *trailing = nullptr)
{
    // The column gets stretch 1, which pushes the trailing control to the row's end. A missing
    // trailing control becomes the arrow, made mouse-transparent so that a tap on it still counts
    // as a tap on the tile; a check box passed in keeps its own clicks.
    const AppTheme &theme = ThemeHolder::current();
    title = plainLabel(titleText, AppFonts::font(AppFonts::appFont(), AppFonts::s16(), 700),
                       theme.colors.onBackgroundColor, tile);
    subtitle =
        plainLabel(subtitleText, AppFonts::font(AppFonts::appFont(), AppFonts::s13()), theme.colors.mutedColor, tile);
    subtitle->setWordWrap(true);
    auto *column = new QVBoxLayout;
    column->setSpacing(4);
    column->addWidget(title);
    column->addWidget(subtitle);
    auto *row = new QHBoxLayout(tile);
    row->setContentsMargins(16, 12, 12, 12);
    row->addLayout(column, 1);
    if (!trailing) {
        trailing = new AppArrow(tile);
        trailing->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    row->addWidget(trailing, 0, Qt::AlignVCenter);
}

// A filled card in the theme's card colour with no outline; the caller passes the whole widget
// rect.
void paintTile(QPainter &painter, const QRectF &box)
{
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(ThemeColors::card());
    painter.drawRoundedRect(box, kTileRadius, kTileRadius);
}

} // namespace

// The back arrow is always on. An existing layout on the screen is reused, so other widgets
// already in it stay above the frame; otherwise a margin-less column is created, which lets the
// frame fill the screen.
AppScaffold *fillWithFrame(QWidget *screen, const QString &title, QWidget *body, QWidget *action, QWidget *floatingButton)
{
    AppScaffold::Options options;
    options.title = title;
    options.back = true;
    options.body = body;
    options.action = action;
    options.floatingButton = floatingButton;
    auto *frame = new AppScaffold(options, screen);
    frame->titleLabel()->setObjectName(QStringLiteral("screenTitle"));
    QLayout *layout = screen->layout();
    if (!layout) {
        layout = new QVBoxLayout(screen);
        layout->setContentsMargins(0, 0, 0, 0);
    }
    layout->addWidget(frame);
    return frame;
}

// Resizable content tracks the viewport width, which together with the hidden horizontal bar makes
// long rows wrap instead of scroll. A null content only configures the area.
QScrollArea *clearScrollArea(QWidget *content, QScrollArea *scroll)
{
    if (!scroll)
        scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    if (content) {
        scroll->setWidget(content);
        content->setAutoFillBackground(false); // after setWidget, which turns it on
    }
    return scroll;
}

// Checkable makes QAbstractButton flip the state itself on a click before clicked(checked) is
// emitted, so handlers receive the new value.
ToggleControl::ToggleControl(QWidget *parent) : QAbstractButton(parent)
{
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
}

void AppCheckBox::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The box is the smaller side less 6, leaving 3 px around it for the 2 px pen; at the 24×24
    // hint that gives an 18 px box at (3, 3). The tick points are fractions of that side, so the
    // tick scales with it.
    const double side = std::min(width(), height()) - 6.0;
    const QRectF box((width() - side) / 2, (height() - side) / 2, side, side);
    painter.setPen(QPen(Qt::white, 2));
    painter.setBrush(isChecked() ? QBrush(Qt::white) : QBrush(Qt::NoBrush));
    painter.drawRoundedRect(box, 3, 3);
    if (!isChecked())
        return;
    QPen tick(QColor(0x20, 0x20, 0x30), 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(tick);
    const QPointF a(box.left() + side * 0.22, box.top() + side * 0.52);
    const QPointF b(box.left() + side * 0.42, box.top() + side * 0.72);
    const QPointF c(box.left() + side * 0.78, box.top() + side * 0.30);
    painter.drawPolyline(QList<QPointF>{a, b, c});
}

void SmallSwitch::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The track is 16 px tall, centred vertically and inset 2 px at both ends; at the 40×24 hint
    // it is (2, 4, 36, 16).
    const QRectF track(2, height() / 2.0 - 8, width() - 4, 16);
    const QColor on = ThemeColors::enabledButton();
    painter.setPen(Qt::NoPen);
    painter.setBrush(isChecked() ? on : QColor(255, 255, 255, 70));
    painter.drawRoundedRect(track, 8, 8);
    // The knob moves towards the reading direction's end when on.
    const bool atEnd = isChecked() != (layoutDirection() == Qt::RightToLeft);
    const double radius = 10;
    // The centre sits 2 px past the track's end, so the 10 px knob overhangs the track; at 40 px
    // wide it is at x = 30 or x = 10.
    const QPointF centre(atEnd ? track.right() - radius + 2 : track.left() + radius - 2, height() / 2.0);
    painter.setBrush(isChecked() ? QColor(Qt::white) : QColor(200, 200, 200));
    painter.drawEllipse(centre, radius, radius);
}

CustomListTile::CustomListTile(const QString &title, const QString &subtitle, std::function<void()> onTap, QWidget *parent)
    : RippleSurface(parent)
{
    // All four radii equal the card's, so the ripple never spills past the rounded corners.
    setOnTap(std::move(onTap));
    setRadii({kTileRadius, kTileRadius, kTileRadius, kTileRadius});
    layTile(this, m_title, m_subtitle, title, subtitle);
}

void CustomListTile::setTexts(const QString &title, const QString &subtitle)
{
    m_title->setText(title);
    m_subtitle->setText(subtitle);
}

QString CustomListTile::title() const
{
    return m_title->text();
}
QString CustomListTile::subtitle() const
{
    return m_subtitle->text();
}

void CustomListTile::paintSurface(QPainter &painter)
{
    paintTile(painter, rect());
}

CustomListTilePopupMenu::CustomListTilePopupMenu(const QString &title, const QString &subtitle,
                                                 std::optional<bool> checkValue, std::function<void(bool)> onChange,
                                                 std::function<void(QPointF)> onPress, QWidget *parent)
    : QWidget(parent), m_onPress(std::move(onPress))
{
    setCursor(Qt::PointingHandCursor);
    // Without a check value no box is made and layTile receives null, so the arrow is shown
    // instead.
    if (checkValue) {
        m_check = new AppCheckBox(this);
        m_check->setObjectName(QStringLiteral("tileCheckBox"));
        m_check->setChecked(*checkValue);
        // The check box accepts its own presses, so a click on it does not reach mousePressEvent;
        // a null onChange is ignored.
        connect(m_check, &AppCheckBox::clicked, this, [onChange = std::move(onChange)](bool value) {
            if (onChange)
                onChange(value);
        });
    }
    layTile(this, m_title, m_subtitle, title, subtitle, m_check);
}

void CustomListTilePopupMenu::setTexts(const QString &title, const QString &subtitle)
{
    m_title->setText(title);
    m_subtitle->setText(subtitle);
}

// setChecked does not emit clicked, so onChange is not run here; without a check box this does
// nothing.
void CustomListTilePopupMenu::setCheckValue(bool value)
{
    if (m_check)
        m_check->setChecked(value);
}

QString CustomListTilePopupMenu::title() const
{
    return m_title->text();
}
QString CustomListTilePopupMenu::subtitle() const
{
    return m_subtitle->text();
}

void CustomListTilePopupMenu::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paintTile(painter, rect());
}

void CustomListTilePopupMenu::mousePressEvent(QMouseEvent *event)
{
    // Accepted for every button so that no press on the tile propagates to the parent; the handler
    // runs on press, not release, with the point in the tile's coordinates.
    event->accept();
    if (event->button() == Qt::LeftButton && m_onPress)
        m_onPress(event->position());
}

CheckListTile::CheckListTile(const QString &label, std::function<void()> onTap, bool ticked, QWidget *parent)
    : RippleSurface(parent)
{
    // onTap is copied, not moved, because the check box's lambda below also needs it.
    setOnTap(onTap);
    // In the list's reading direction whatever the script of the name.
    m_label = new ElidedText(label, AppFonts::font(AppFonts::appFont(), AppFonts::s16()), Qt::white, this);
    m_label->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_check = new AppCheckBox(this);
    m_check->setChecked(ticked);
    connect(m_check, &AppCheckBox::clicked, this, [onTap] {
        if (onTap)
            onTap();
    });
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(12, 4, 8, 4);
    row->addWidget(m_label, 1);
    row->addWidget(m_check);
    setMinimumHeight(44);
}

QString CheckListTile::label() const
{
    return m_label->text();
}
bool CheckListTile::ticked() const
{
    return m_check->isChecked();
}

// m_font keeps the requested size: every fit starts from it, so a label that widens again grows
// back rather than shrinking step after step.
ElidedText::ElidedText(const QString &text, const QFont &font, const QColor &color, QWidget *parent)
    : QLabel(text, parent), m_font(font)
{
    setTextFormat(Qt::PlainText);
    setFont(font);
    QPalette ink = palette();
    ink.setColor(QPalette::WindowText, color);
    setPalette(ink);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

QString ElidedText::shownText() const
{
    // Measured with the current, possibly shrunk font at the contents width; this is what
    // paintEvent draws.
    return fontMetrics().elidedText(text(), Qt::ElideRight, contentsRect().width());
}

void ElidedText::resizeEvent(QResizeEvent *event)
{
    QLabel::resizeEvent(event);
    // Setting the font only when it differs spares a font change and relayout on resizes that keep
    // the same fit.
    const QFont fitted = fittedFont(m_font, text(), contentsRect().width(), 0.75);
    if (fitted != font())
        setFont(fitted);
}

void ElidedText::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::WindowText));
    painter.setFont(font());
    // visualAlignment turns AlignLeft into right alignment in right-to-left, so the text starts at
    // the reading start; NoWrap keeps it to one line.
    QTextOption option(QStyle::visualAlignment(layoutDirection(), Qt::AlignLeft | Qt::AlignVCenter));
    option.setTextDirection(layoutDirection());
    option.setWrapMode(QTextOption::NoWrap);
    painter.drawText(QRectF(contentsRect()), shownText(), option);
}

BarIconButton::BarIconButton(const QString &asset, int side, std::function<void()> onTap, QWidget *parent)
    : RippleSurface(parent), m_asset(asset), m_side(side)
{
    setOnTap(std::move(onTap));
    // 8 px of padding on each side, and a radius of half the width makes the ripple a circle: side
    // 24 gives 40×40 with radius 20.
    setFixedSize(side + 16, side + 16);
    const double round = (side + 16) / 2.0;
    setRadii({round, round, round, round});
    setCursor(Qt::PointingHandCursor);
}

void BarIconButton::paintSurface(QPainter &painter)
{
    // The picture is drawn centred at its own side, tinted white.
    const QRect box((width() - m_side) / 2, (height() - m_side) / 2, m_side, m_side);
    painter.drawPixmap(box, assetPixmap(m_asset, box.size(), Qt::white));
}

MarqueeText::MarqueeText(const QString &text, const QFont &font, const QColor &color, QSize box, QWidget *parent)
    : QWidget(parent), m_text(text), m_color(color)
{
    setFont(font);
    setFixedSize(box);
    // One round moves the text by its width plus the gap, at kMarqueeSpeed; a 200 px text travels
    // 240 px in 6000 ms, so the duration is 7200 ms and the offset holds 0 until 1200/7200 ≈ 0.17
    // of each round, then grows linearly.
    const double travel = QFontMetricsF(font).horizontalAdvance(text) + kMarqueeGap;
    const int moving = static_cast<int>(travel / kMarqueeSpeed * 1000);
    m_scroll.setStartValue(0.0);
    m_scroll.setKeyValueAt(double(kMarqueePause) / (kMarqueePause + moving), 0.0);
    m_scroll.setEndValue(travel);
    m_scroll.setDuration(kMarqueePause + moving);
    // −1 loops for as long as the widget is shown; at the end of a round the second copy stands
    // where the first began, so jumping back to 0 shows no seam.
    m_scroll.setLoopCount(-1);
    connect(&m_scroll, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_offset = value.toDouble();
        update();
    });
}

void MarqueeText::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setClipRect(rect());
    painter.setPen(m_color);
    painter.setFont(font());
    const double advance = QFontMetricsF(font()).horizontalAdvance(m_text) + kMarqueeGap;
    const QRectF line(-m_offset, 0, advance, height());
    // The text runs in from the far side as it leaves: drawn twice, one round apart.
    painter.drawText(line, Qt::AlignLeft | Qt::AlignVCenter, m_text);
    painter.drawText(line.translated(advance, 0), Qt::AlignLeft | Qt::AlignVCenter, m_text);
}

void MarqueeText::showEvent(QShowEvent *event)
{
    // The animation is started on every show and stopped on every hide.
    QWidget::showEvent(event);
    m_scroll.start();
}

void MarqueeText::hideEvent(QHideEvent *event)
{
    m_scroll.stop();
    // Reset so the widget repaints and restarts from the first position, pause included.
    m_offset = 0;
    QWidget::hideEvent(event);
}

JustifiedText::JustifiedText(const QString &text, const QFont &font, const QColor &color, double lineHeight,
                             QWidget *parent)
    : QWidget(parent), m_text(text), m_color(color), m_lineHeight(lineHeight), m_document(new QTextDocument(this))
{
    setFont(font);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    m_document->setDocumentMargin(0);
    m_document->setPlainText(text); // never read as markup
    // Set as height-for-width so that layouts ask heightForWidth for the height at the width they
    // give.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

// Const because the size queries call it; it works on the mutable document. The font and reading
// direction are read anew each time, so later changes apply.
void JustifiedText::layOut(int width) const
{
    m_document->setDefaultFont(font());
    // Chinese lines have no spaces to stretch: justified, a lone space in a
    // line (before "VPN") or every gap between characters grows wide.
    const Qt::Alignment align = Localization::currentLocale().languageCode == QLatin1String("zh")
                                    ? Qt::Alignment(Qt::AlignLeading)
                                    : Qt::Alignment(Qt::AlignJustify);
    QTextOption option(align);
    option.setTextDirection(layoutDirection());
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    m_document->setDefaultTextOption(option);
    QTextCursor all(m_document);
    all.select(QTextCursor::Document);
    QTextBlockFormat block;
    block.setAlignment(align);
    block.setLayoutDirection(layoutDirection());
    // The line height goes in as a percentage: 1.5 becomes 150.
    block.setLineHeight(m_lineHeight * 100, QTextBlockFormat::ProportionalHeight);
    all.mergeBlockFormat(block);
    m_document->setTextWidth(width);
}

int JustifiedText::heightForWidth(int width) const
{
    layOut(width);
    // Rounded up so that the last partial pixel row is not cut off.
    return static_cast<int>(std::ceil(m_document->size().height()));
}

QSize JustifiedText::sizeHint() const
{
    // At least 200 wide, since the widget can still be 0 wide before it is first laid out.
    const int width = std::max(200, this->width());
    return {width, heightForWidth(width)};
}

void JustifiedText::paintEvent(QPaintEvent *)
{
    // Laid out again at the painted width, since the last size query may have used another width.
    layOut(width());
    QPainter painter(this);
    QAbstractTextDocumentLayout::PaintContext context;
    context.palette.setColor(QPalette::Text, m_color);
    m_document->documentLayout()->draw(&painter, context);
}

void JustifiedText::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LayoutDirectionChange || event->type() == QEvent::FontChange)
        updateGeometry();
    QWidget::changeEvent(event);
}

} // namespace velmorant
