#include "ui/widgets/app_texts.h"

#include "core/theme/app_fonts.h"
#include "core/theme/dark_theme.h"
#include "core/utils/desktop_utils.h"
#include "ui/widgets/control_support.h"

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace velmorant {

QFont AppText::fontFor(const Options &options)
{
    const QString family = options.fontFamily.value_or(AppFonts::appFont());
    if (options.style)
        return AppFonts::font(family, options.style->fontSize, options.style->fontWeight);
    return AppFonts::font(family, options.fontSize.value_or(AppFonts::s14()), options.fontWeight.value_or(400));
}

AppText::AppText(const QString &text, Options options, QWidget *parent) : QLabel(parent)
{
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
    return QSizeF(metrics.horizontalAdvance(m_text) + 2, metrics.height()).toSize();
}

void LinerGradientText::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box(rect());
    const QLinearGradient gradient = evenGradient(box.topLeft(), box.topRight(), m_colors);
    // Only the glyphs take the gradient: the text is used as the clip.
    const QFontMetricsF metrics(font());
    const double textWidth = metrics.horizontalAdvance(m_text);
    const double x = layoutDirection() == Qt::RightToLeft ? box.right() - textWidth : box.left();
    QPainterPath glyphs;
    glyphs.addText(QPointF(x, (box.height() - metrics.height()) / 2 + metrics.ascent()), font(), m_text);
    painter.setPen(Qt::NoPen);
    painter.setBrush(gradient);
    painter.drawPath(glyphs);
}

QList<CustomEmojiText::Item> CustomEmojiText::itemsFor(const QString &text, bool upperCasePictures)
{
    QList<Item> items;
    for (const QString &word : text.split(QLatin1Char(' '))) {
        if (!word.startsWith(QLatin1Char(':'))) {
            items.append(Item{false, word, {}, false});
            continue;
        }
        QString name = word;
        name.remove(QLatin1Char(':'));
        // Picture names are plain ASCII: a Turkish upper-casing of the whole
        // text turns "ic_flash" into "İC_FLASH", whose "İ" is no "I".
        name.replace(QChar(0x0130), QLatin1Char('I')).replace(QChar(0x0131), QLatin1Char('i'));
        if (upperCasePictures) {
            name = name.toUpper();
        } else {
            name = name.toLower();
            if (name == QLatin1String("mtn") || name == QLatin1String("mci"))
                name = name.toUpper();
        }
        // Only a plain shipped asset name resolves; anything else draws a badge.
        items.append(Item{true, name, shippedPicture(name, QStringLiteral("png")),
                          word.contains(QLatin1String("ic_flash"))});
    }
    return items;
}

CustomEmojiText::CustomEmojiText(const QString &text, QFont font, QColor color, bool upperCasePictures,
                                 QWidget *parent)
    : QWidget(parent), m_items(itemsFor(text, upperCasePictures)), m_color(std::move(color))
{
    setFont(font);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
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

QList<QRectF> CustomEmojiText::layoutItems(const QList<Item> &items, const QList<double> &widths,
                                           const QFontMetricsF &metrics, int width, Qt::LayoutDirection direction)
{
    const double lineHeight = std::max(kPicture, metrics.height());
    QList<QRectF> boxes;
    boxes.reserve(items.size());
    double x = 0;
    double y = 0;
    for (qsizetype i = 0; i < items.size(); ++i) {
        const double itemWidth = widths.at(i);
        if (x > 0 && x + itemWidth > width) {
            x = 0;
            y += lineHeight + kGap;
        }
        const double itemHeight = items.at(i).picture ? kPicture : metrics.height();
        boxes.append(QRectF(x, y + (lineHeight - itemHeight) / 2, itemWidth, itemHeight));
        x += itemWidth + kGap;
    }
    if (direction == Qt::RightToLeft) {
        for (QRectF &box : boxes)
            box.moveLeft(width - box.right());
    }
    return boxes;
}

QList<QRectF> CustomEmojiText::layoutFor(int width) const
{
    const QFontMetricsF metrics(font());
    return layoutItems(m_items, itemWidths(m_items, metrics), metrics, width, layoutDirection());
}

int CustomEmojiText::heightForWidth(int width) const
{
    double bottom = 0;
    for (const QRectF &box : layoutFor(width))
        bottom = std::max(bottom, box.bottom());
    return static_cast<int>(std::ceil(bottom));
}

QSize CustomEmojiText::sizeHint() const
{
    double right = 0;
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
    paintItems(painter, m_items, layoutFor(width()));
}

void CustomEmojiText::paintItems(QPainter &painter, const QList<Item> &items, const QList<QRectF> &boxes)
{
    for (qsizetype i = 0; i < items.size(); ++i) {
        const Item &item = items.at(i);
        const QRectF box = boxes.at(i);
        if (!item.picture) {
            painter.drawText(box, Qt::AlignCenter | Qt::TextSingleLine, item.text);
            continue;
        }
        if (item.file.isEmpty()) {
            paintNeutralBadge(painter, box);
            continue;
        }
        QPainterPath rounded;
        rounded.addRoundedRect(box, 5, 5);
        painter.save();
        painter.setClipPath(rounded, Qt::IntersectClip);
        if (!item.clearBackground)
            painter.fillRect(box, Qt::white);
        painter.drawPixmap(box.toRect(), assetPixmap(QStringLiteral("assets/images/%1.png").arg(item.text),
                                                     box.size().toSize()));
        painter.restore();
    }
}

AppArrow::AppArrow(QWidget *parent) : QWidget(parent)
{
    setFixedSize(15, 15);
}

bool AppArrow::turned() const
{
    return isLanguageRTL();
}

void AppArrow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QPixmap arrow = assetPixmap(QStringLiteral("assets/images/ic_move.svg"), size());
    if (turned()) {
        painter.translate(width() / 2.0, height() / 2.0);
        painter.rotate(180);
        painter.translate(-width() / 2.0, -height() / 2.0);
    }
    painter.drawPixmap(rect(), arrow);
}

} // namespace velmorant
