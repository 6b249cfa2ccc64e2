/*
 * Builds the shared text widgets. AppText is a QLabel held to plain text, with its font taken from
 * the options and its colour from the options or the theme. LinerGradientText turns its text into
 * a glyph path and fills it with an even gradient. CustomEmojiText splits its text into word and
 * picture items once, at construction. At each layout, itemWidths measures the items, lineFrom
 * fills lines in reading order, and visualOrder places each line by the bidi algorithm, all inside
 * layoutItems; paintItems then draws words, pictures or badges into those boxes. layoutBottom
 * repeats the line filling without the bidi pass.
 */
#include "ui/widgets/app_texts.h"

#include "core/theme/app_fonts.h"
#include "core/theme/dark_theme.h"
#include "core/utils/desktop_utils.h"
#include "ui/widgets/control_support.h"

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

#include <algorithm>

namespace velmorant {

QFont AppText::fontFor(const Options &options)
{
    // A missing family falls back to the app font, whichever of the other options is set.
    const QString family = options.fontFamily.value_or(AppFonts::appFont());
    // A style wins outright: fontSize and fontWeight are then ignored. Without one, the size
    // defaults to s14 and the weight to 400.
    if (options.style)
        return AppFonts::font(family, options.style->fontSize, options.style->fontWeight);
    return AppFonts::font(family, options.fontSize.value_or(AppFonts::s14()), options.fontWeight.value_or(400));
}

AppText::AppText(const QString &text, Options options, QWidget *parent) : QLabel(parent)
{
    // The format is set before the text, so a string such as "<b>x</b>" shows its tags literally.
    setTextFormat(Qt::PlainText);
    setText(text);
    setFont(fontFor(options));
    // Without a colour: the theme's text colour, as on every dark page.
    QPalette palette = this->palette();
    palette.setColor(QPalette::WindowText,
                     options.color.value_or(ThemeHolder::current().palette.color(QPalette::WindowText)));
    setPalette(palette);
    if (options.alignment)
        setAlignment(*options.alignment);
}

LinerGradientText::LinerGradientText(QString text, QFont font, QList<QColor> colors, QWidget *parent)
    : QWidget(parent), m_text(std::move(text)), m_colors(std::move(colors))
{
    setFont(font);
}

QSize LinerGradientText::sizeHint() const
{
    const QFontMetricsF metrics(font());
    // The width is the text's advance plus 2 pixels; the height is the font's line height.
    return QSizeF(metrics.horizontalAdvance(m_text) + 2, metrics.height()).toSize();
}

void LinerGradientText::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box(rect());
    // The gradient spans the whole widget's width, not just the text, so in a box wider than the
    // text only part of the colour range lands on the glyphs.
    const QLinearGradient gradient = evenGradient(box.topLeft(), box.topRight(), m_colors);
    // Only the glyphs take the gradient: the text is used as the clip.
    const QFontMetricsF metrics(font());
    const double textWidth = metrics.horizontalAdvance(m_text);
    // Right-to-left pages align the text to the box's right edge, left-to-right pages to its left
    // edge.
    const double x = layoutDirection() == Qt::RightToLeft ? box.right() - textWidth : box.left();
    QPainterPath glyphs;
    // The baseline centres the font's line height in the box. With a box height of 30, a line
    // height of 20 and an ascent of 16, the baseline is at 5 + 16 = 21.
    glyphs.addText(QPointF(x, (box.height() - metrics.height()) / 2 + metrics.ascent()), font(), m_text);
    painter.setPen(Qt::NoPen);
    painter.setBrush(gradient);
    painter.drawPath(glyphs);
}

QList<CustomEmojiText::Item> CustomEmojiText::itemsFor(const QString &text, bool upperCasePictures)
{
    QList<Item> items;
    // Splitting at single spaces keeps empty pieces, so "a  b" gives "a", "" and "b", and each of
    // these becomes an item.
    for (const QString &word : text.split(QLatin1Char(' '))) {
        if (!word.startsWith(QLatin1Char(':'))) {
            items.append(Item{false, word, {}, false});
            continue;
        }
        QString name = word;
        // Every colon is removed, not just the leading one, so ":ic:flash" becomes "icflash".
        name.remove(QLatin1Char(':'));
        // Picture names are plain ASCII: a Turkish upper-casing of the whole
        // text turns "ic_flash" into "İC_FLASH", whose "İ" is no "I".
        name.replace(QChar(0x0130), QLatin1Char('I')).replace(QChar(0x0131), QLatin1Char('i'));
        if (upperCasePictures) {
            name = name.toUpper();
        } else {
            name = name.toLower();
            // Without upper-casing, names are lower-cased, except "mtn" and "mci", which are kept
            // upper-case.
            if (name == QLatin1String("mtn") || name == QLatin1String("mci"))
                name = name.toUpper();
        }
        // Only a plain shipped asset name resolves; anything else draws a badge.
        items.append(
            Item{true, name, shippedPicture(name, QStringLiteral("png")), word.contains(QLatin1String("ic_flash"))});
    }
    return items;
}

CustomEmojiText::CustomEmojiText(const QString &text, QFont font, QColor color, bool upperCasePictures, QWidget *parent)
    : QWidget(parent), m_items(itemsFor(text, upperCasePictures)), m_color(std::move(color))
{
    // The property holds the whole text, while m_items keeps only the split form.
    setProperty("text", text); // the text as given, for the layout checks
    setFont(font);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Layouts then ask heightForWidth, so the widget's height follows its wrapping.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

QList<double> CustomEmojiText::itemWidths(const QList<Item> &items, const QFontMetricsF &metrics)
{
    QList<double> widths;
    widths.reserve(items.size());
    for (const Item &item : items)
        widths.append(item.picture ? kPicture : metrics.horizontalAdvance(item.text));
    return widths;
}

QList<int> CustomEmojiText::visualOrder(const QList<Item> &items, qsizetype from, qsizetype to,
                                        Qt::LayoutDirection direction)
{
    // The line as one paragraph for the bidi algorithm: words as themselves,
    // pictures as object marks, each at least two characters long so that a
    // position inside it is not shared with a neighbour.
    QString text;
    QList<int> middles;
    for (qsizetype i = from; i < to; ++i) {
        if (i > from)
            text += QLatin1Char(' ');
        const Item &item = items.at(i);
        QString shown = item.picture ? QString(2, QChar::ObjectReplacementCharacter) : item.text;
        if (shown.isEmpty())
            shown = QString(2, QChar::Nbsp);
        else if (shown.size() == 1)
            shown += shown;
        // Each middle is a cursor position inside its item's shown text. For "ab", a picture and
        // "c", the text is "ab ￼￼ cc" and the middles are 1, 4 and 7.
        middles << static_cast<int>(text.size() + shown.size() / 2);
        text += shown;
    }
    QTextLayout layout(text);
    QTextOption option;
    option.setTextDirection(direction);
    option.setWrapMode(QTextOption::NoWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    // With NoWrap, the whole paragraph sits on this one line, so cursorToX gives every item's x on
    // a common axis.
    QTextLine line = layout.createLine();
    layout.endLayout();
    QList<int> order;
    QList<double> xs;
    for (qsizetype i = 0; i < middles.size(); ++i) {
        order << static_cast<int>(from + i);
        // Without a valid line, each item's x is its index, and the order stays as read.
        xs << (line.isValid() ? line.cursorToX(middles.at(i)) : double(i));
    }
    // The stable sort keeps reading order for items that report the same x.
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return xs.at(a - from) < xs.at(b - from); });
    return order;
}

namespace {

// The items from `start` that fill one line of `width` (at least one), and the width they use.
std::pair<qsizetype, double> lineFrom(const QList<double> &widths, qsizetype start, int width)
{
    // The first item is always taken, even if it is wider than the line. A gap is added before
    // each later item. With widths 50, 30 and 40, a width of 90 and a gap of 4, the sums are 50
    // then 84, and 128 breaks the line: the result is end 2 with 84 used.
    qsizetype end = start;
    double used = 0;
    while (end < widths.size()) {
        const double next = (end > start ? used + CustomEmojiText::kGap : 0) + widths.at(end);
        if (end > start && next > width)
            break;
        used = next;
        ++end;
    }
    return {end, used};
}

double itemTop(const CustomEmojiText::Item &item, const QFontMetricsF &metrics, double lineTop, double lineHeight)
{
    // The item is centred vertically in its line. With a line height of 20 and a text height of
    // 17, text sits 1.5 below the line's top.
    return lineTop + (lineHeight - (item.picture ? CustomEmojiText::kPicture : metrics.height())) / 2;
}

} // namespace

QList<QRectF> CustomEmojiText::layoutItems(const QList<Item> &items, const QList<double> &widths,
                                           const QFontMetricsF &metrics, int width, Qt::LayoutDirection direction)
{
    // Every line is as tall as the taller of a picture and a text line, whether or not it holds a
    // picture.
    const double lineHeight = std::max(kPicture, metrics.height());
    QList<QRectF> boxes(items.size());
    // Lines are filled in reading order; within a line the items stand where
    // the bidi algorithm puts them, so a Latin name in a right-to-left page
    // keeps its word order.
    double y = 0;
    qsizetype start = 0;
    while (start < items.size()) {
        const auto [end, used] = lineFrom(widths, start, width);
        // In right-to-left, the line starts at width minus used, so it ends flush with the right
        // edge; a single item wider than the line then starts at a negative x.
        double x = direction == Qt::RightToLeft ? width - used : 0;
        for (const int i : visualOrder(items, start, end, direction)) {
            const double itemHeight = items.at(i).picture ? kPicture : metrics.height();
            boxes[i] = QRectF(x, itemTop(items.at(i), metrics, y, lineHeight), widths.at(i), itemHeight);
            x += widths.at(i) + kGap;
        }
        // Lines advance by a fixed step of line height plus gap.
        y += lineHeight + kGap;
        start = end;
    }
    return boxes;
}

double CustomEmojiText::layoutBottom(const QList<Item> &items, const QList<double> &widths,
                                     const QFontMetricsF &metrics, int width)
{
    // Line breaks and tops match layoutItems, and the bidi order only moves items sideways, so the
    // bottom equals the lowest box bottom there.
    const double lineHeight = std::max(kPicture, metrics.height());
    double bottom = 0;
    double y = 0;
    qsizetype start = 0;
    while (start < items.size()) {
        const qsizetype end = lineFrom(widths, start, width).first;
        for (qsizetype i = start; i < end; ++i) {
            const double itemHeight = items.at(i).picture ? kPicture : metrics.height();
            bottom = std::max(bottom, itemTop(items.at(i), metrics, y, lineHeight) + itemHeight);
        }
        y += lineHeight + kGap;
        start = end;
    }
    return bottom;
}

QList<QRectF> CustomEmojiText::layoutFor(int width) const
{
    const QFontMetricsF metrics(font());
    return layoutItems(m_items, itemWidths(m_items, metrics), metrics, width, layoutDirection());
}

int CustomEmojiText::heightForWidth(int width) const
{
    double bottom = 0;
    // The height comes from the full layout, bidi pass included, at the asked width.
    for (const QRectF &box : layoutFor(width))
        bottom = std::max(bottom, box.bottom());
    return static_cast<int>(std::ceil(bottom));
}

QSize CustomEmojiText::sizeHint() const
{
    double right = 0;
    // A width of 100000 keeps the items on one line unless they are that wide, so the hint is the
    // unwrapped width and height.
    for (const QRectF &box : layoutFor(100000))
        right = std::max(right, box.right());
    return {static_cast<int>(std::ceil(right)), heightForWidth(100000)};
}

void CustomEmojiText::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setFont(font());
    painter.setPen(m_color);
    // The layout is recomputed at the current width on every paint.
    paintItems(painter, m_items, layoutFor(width()));
}

void CustomEmojiText::paintItems(QPainter &painter, const QList<Item> &items, const QList<QRectF> &boxes)
{
    for (qsizetype i = 0; i < items.size(); ++i) {
        const Item &item = items.at(i);
        const QRectF box = boxes.at(i);
        if (!item.picture) {
            // A word is centred on a single line within its measured box.
            painter.drawText(box, Qt::AlignCenter | Qt::TextSingleLine, item.text);
            continue;
        }
        if (item.file.isEmpty()) {
            // A picture with no resolved file draws the neutral badge in its place.
            paintNeutralBadge(painter, box);
            continue;
        }
        QPainterPath rounded;
        // Pictures are clipped to a rectangle with 5-pixel rounded corners.
        rounded.addRoundedRect(box, 5, 5);
        painter.save();
        painter.setClipPath(rounded, Qt::IntersectClip);
        // Pictures get a white ground under them, except the ones marked clearBackground.
        if (!item.clearBackground)
            painter.fillRect(box, Qt::white);
        // The pixmap is looked up by the item's name through assetPixmap, at the box's size.
        painter.drawPixmap(box.toRect(),
                           assetPixmap(QStringLiteral("assets/images/%1.png").arg(item.text), box.size().toSize()));
        painter.restore();
    }
}

AppArrow::AppArrow(QWidget *parent) : QWidget(parent)
{
    setFixedSize(15, 15);
}

bool AppArrow::turned() const
{
    // The turn follows the app language, not the widget's layoutDirection.
    return isLanguageRTL();
}

void AppArrow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QPixmap arrow = assetPixmap(QStringLiteral("assets/images/ic_move.svg"), size());
    if (turned()) {
        // The 180° rotation is about the widget's centre, so the arrow stays in place.
        painter.translate(width() / 2.0, height() / 2.0);
        painter.rotate(180);
        painter.translate(-width() / 2.0, -height() / 2.0);
    }
    painter.drawPixmap(rect(), arrow);
}

} // namespace velmorant
