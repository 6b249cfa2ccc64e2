/*
 * Checks a drawn widget tree for layout and look faults and returns each finding as one readable
 * line. Each exported check walks every descendant of `root` with findChildren, skips the hidden
 * ones and works from geometry, fonts, palettes and style metrics. The checks that judge colour
 * also read pixels from `root`'s grabbed picture. Helpers in the anonymous namespace share the
 * rules the checks use: the visible part of a widget, which stacking layer it sits in, what text
 * it shows, and how bright colours are and how they compare. layoutFaults grabs the picture once
 * and joins every list except the glyph check.
 */
#include "gallery_checks.h"


#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QFontInfo>
#include <QGlyphRun>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMap>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QSet>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionFrame>
#include <QStyleOptionSlider>
#include <QTabBar>
#include <QToolButton>
#include <QTextDocumentFragment>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace velmorant::gallery {

namespace {

// Rich text is what the label shows after HTML is taken out. This holds for RichText, and for
// AutoText that Qt::mightBeRichText takes for markup. Plain text is returned unchanged.
QString plainText(const QLabel *label)
{
    const QString text = label->text();
    const bool rich =
        label->textFormat() == Qt::RichText || (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(text));
    return rich ? QTextDocumentFragment::fromHtml(text).toPlainText() : text;
}

// True when some character of the text is drawn as the font's missing-glyph box.
bool hasMissingGlyph(const QString &text, const QFont &font)
{
    // Each line is laid out on its own, and blank lines are skipped because they have no glyphs
    // worth checking.
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        if (line.trimmed().isEmpty())
            continue;
        QTextLayout layout(line, font);
        layout.beginLayout();
        // Lines are created until the layout returns an invalid one. Without a line width, each
        // call takes the rest of the text, so one line is made per split part.
        while (layout.createLine().isValid()) {
        }
        layout.endLayout();
        // Glyph index 0 is the font's missing-glyph box, so one such glyph in any run is enough.
        for (const QGlyphRun &run : layout.glyphRuns())
            for (const quint32 glyph : run.glyphIndexes())
                if (glyph == 0)
                    return true;
    }
    return false;
}

// The width of the label that its ancestors leave visible, up to the window
// or a scrolling viewport (whose content may lie beyond it on purpose).
int visibleWidth(const QLabel *label)
{
    const QWidget *window = label->window();
    QRect box(label->mapTo(window, QPoint(0, 0)), label->size());
    // Each ancestor's rectangle cuts the box down. The loop stops at the window, or after the
    // first ancestor whose parent is a scroll area, so the scroll area and anything above it do
    // not narrow the result.
    for (const QWidget *above = label->parentWidget(); above; above = above->parentWidget()) {
        box &= QRect(above->mapTo(window, QPoint(0, 0)), above->size());
        if (above == window || qobject_cast<const QAbstractScrollArea *>(above->parentWidget()))
            break;
    }
    return box.width();
}

QString nameOf(const QWidget *widget)
{
    // Findings name a widget by its object name, and by its class name when it has none.
    return widget->objectName().isEmpty() ? QString::fromLatin1(widget->metaObject()->className()) : widget->objectName();
}

QString shortText(QString text)
{
    // Findings quote at most 40 characters, and line breaks become spaces so that each finding
    // stays on one line.
    return text.left(40).replace(QLatin1Char('\n'), QLatin1Char(' '));
}

// The part of the widget its ancestors leave visible, in window coordinates.
QRect visibleBox(const QWidget *widget)
{
    const QWidget *window = widget->window();
    QRect box(widget->mapTo(window, QPoint(0, 0)), widget->size());
    // The walk stops early once the box is empty, because no further intersection can make it grow
    // again.
    for (const QWidget *above = widget->parentWidget(); above && box.isValid(); above = above->parentWidget()) {
        box &= QRect(above->mapTo(window, QPoint(0, 0)), above->size());
        if (above == window)
            break;
    }
    return box;
}

bool isInside(const QWidget *widget, const QWidget *ancestor)
{
    // The widget counts as inside itself, so a widget and its ancestor are never compared against
    // each other.
    for (const QWidget *w = widget; w; w = w->parentWidget())
        if (w == ancestor)
            return true;
    return false;
}

// What stands above the pages on purpose: dialogs and sheets, the drawer and
// the floating button of a page frame, popups, the loading mask and toasts.
// Null for the page itself.
const QWidget *stackingLayer(const QWidget *widget)
{
    // The widget itself is tested first, then each ancestor, so the nearest layer wins.
    for (const QWidget *w = widget; w; w = w->parentWidget()) {
        const QWidget *parent = w->parentWidget();
        // Two cases mark a layer here: a class that inherits velmorant::Layer, or a direct child
        // of a dialog host.
        if (w->inherits("velmorant::Layer") || (parent && parent->inherits("velmorant::DialogHost")))
            return w;
        const QString name = w->objectName();
        if (name == QLatin1String("CustomPopupMenuPanel") || name == QLatin1String("LoadingOverlay")
            || name == QLatin1String("Toast"))
            return w;
        // A scaffold child that the scaffold's layout does not manage floats over the pages
        // instead of taking a place among them.
        if (parent && parent->inherits("velmorant::AppScaffold") && parent->layout() && parent->layout()->indexOf(w) < 0)
            return w;
    }
    return nullptr;
}

// False when a dialog, sheet, drawer or popup other than its own covers the
// box's centre.
bool onTop(const QWidget *widget, const QRect &box)
{
    // childAt gives the deepest visible widget at the centre. An empty point, or a hit in the same
    // layer (both null for page content), counts as on top.
    const QWidget *hit = widget->window()->childAt(box.center());
    return !hit || stackingLayer(hit) == stackingLayer(widget);
}

QString shownText(const QWidget *widget)
{
    // A line edit shows its placeholder while it is empty, so the placeholder is its text. Widgets
    // of other kinds count as showing no text.
    if (const auto *label = qobject_cast<const QLabel *>(widget))
        return plainText(label);
    if (const auto *button = qobject_cast<const QAbstractButton *>(widget))
        return button->text();
    if (const auto *field = qobject_cast<const QLineEdit *>(widget))
        return field->text().isEmpty() ? field->placeholderText() : field->text();
    if (widget->inherits("velmorant::CustomEmojiText"))
        return widget->property("text").toString();
    return {};
}

// Relative luminance and contrast ratio as the accessibility guidelines
// define them (the program's own helpers are not linked into the probe).
double luminance(const QColor &colour)
{
    // Each channel from 0 to 1 is made linear. Below 0.03928 the curve is a straight scale, and
    // above it a 2.4 power is used.
    const auto channel = [](double value) {
        return value <= 0.03928 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
    };
    // Example: white gives 1 and black gives 0. The green weight is largest because the eye is
    // most sensitive to green.
    return 0.2126 * channel(colour.redF()) + 0.7152 * channel(colour.greenF()) + 0.0722 * channel(colour.blueF());
}

double contrast(const QColor &a, const QColor &b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    // Adding 0.05 to both sides keeps the ratio finite for black. White on black gives 1.05 / 0.05
    // = 21, and equal colours give 1.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor over(const QColor &top, const QColor &ground)
{
    // Straight alpha blending that returns an opaque colour. Example: white at alpha 0.5 over
    // black gives a mid grey of 0.5 in each channel.
    const double a = top.alphaF();
    return QColor::fromRgbF(static_cast<float>(top.redF() * a + ground.redF() * (1 - a)),
                            static_cast<float>(top.greenF() * a + ground.greenF() * (1 - a)),
                            static_cast<float>(top.blueF() * a + ground.blueF() * (1 - a)));
}

// What the picture shows around the box: the median (by luminance) of its
// edge pixels, where text seldom reaches.
QColor groundOf(const QImage &picture, QRect box)
{
    // The box is clipped to the picture first, so the pixel reads below stay in range.
    box &= picture.rect();
    QList<QColor> edge;
    // Top and bottom rows are taken in full, and the side columns skip their corners so no pixel
    // is counted twice. Example: a 10x4 box gives 20 + 4 = 24 pixels, and the median is pixel 12
    // in luminance order.
    for (int x = box.left(); x <= box.right(); ++x)
        edge << picture.pixelColor(x, box.top()) << picture.pixelColor(x, box.bottom());
    for (int y = box.top() + 1; y < box.bottom(); ++y)
        edge << picture.pixelColor(box.left(), y) << picture.pixelColor(box.right(), y);
    if (edge.isEmpty())
        return {};
    std::sort(edge.begin(), edge.end(), [](const QColor &a, const QColor &b) { return luminance(a) < luminance(b); });
    return edge.at(edge.size() / 2);
}

// The part of `local` (the widget's coordinates) its ancestors leave visible,
// in window coordinates.
QRect shownPart(const QWidget *widget, const QRect &local)
{
    // `local` is moved into window coordinates and then cut to the part of the widget that its
    // ancestors leave visible.
    return QRect(widget->mapTo(widget->window(), local.topLeft()), local.size()) & visibleBox(widget);
}

// A box in window coordinates moved into the picture of `root`.
QRect inPicture(const QWidget *root, const QRect &box)
{
    // The picture starts at `root`'s top-left corner, so a window box is shifted back by root's
    // position in the window.
    return box.translated(-root->mapTo(root->window(), QPoint(0, 0)));
}

double pixelSize(const QFont &font, const QWidget *widget)
{
    // A font set in points is turned into pixels through the widget's vertical DPI. Example: 9 pt
    // at 96 DPI is 9 * 96 / 72 = 12 px.
    return font.pixelSize() > 0 ? font.pixelSize() : font.pointSizeF() * widget->logicalDpiY() / 72.0;
}

enum class Digits { latin, arabic, persian, none };

// Only single code points of the three digit blocks count. Any other character, including other
// scripts' digits, is none.
Digits digitSystem(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return Digits::latin;
    if (u >= 0x0660 && u <= 0x0669)
        return Digits::arabic;
    if (u >= 0x06F0 && u <= 0x06F9)
        return Digits::persian;
    return Digits::none;
}

// Something the user reads or presses: texts, pictures, buttons, fields, tabs
// and the surfaces that take a tap.
bool isControl(const QWidget *widget)
{
    // Scroll bars are left out before the cursor test below, so their own geometry never counts as
    // an overlap.
    if (qobject_cast<const QScrollBar *>(widget))
        return false;
    if (const auto *label = qobject_cast<const QLabel *>(widget))
        return !plainText(label).trimmed().isEmpty() || !label->pixmap().isNull();
    if (qobject_cast<const QAbstractButton *>(widget) || qobject_cast<const QLineEdit *>(widget)
        || qobject_cast<const QTabBar *>(widget) || widget->inherits("velmorant::CustomEmojiText"))
        return true;
    // Other widgets count only when a pointing-hand cursor was set on them directly; an inherited
    // cursor does not count, because WA_SetCursor must be set.
    return widget->testAttribute(Qt::WA_SetCursor) && widget->cursor().shape() == Qt::PointingHandCursor;
}

} // namespace

bool showsSomething(const QImage &image, QSize expected)
{
    // A picture of the wrong size fails at once, whatever its content.
    if (image.isNull() || image.size() != expected)
        return false;
    QSet<QRgb> colours;
    // Every fourth pixel in each direction is sampled. Example: a 400x800 picture gives 100 * 200
    // = 20000 samples, and more than 8 distinct colours are needed.
    for (int y = 0; y < image.height(); y += 4)
        for (int x = 0; x < image.width(); x += 4)
            colours.insert(image.pixel(x, y));
    return colours.size() > 8;
}

QStringList textsWithMissingGlyphs(QWidget *root)
{
    QStringList found;
    // Empty texts are not laid out. A text found in several widgets is listed once, because of
    // removeDuplicates below.
    const auto check = [&found](const QString &text, const QFont &font) {
        if (!text.isEmpty() && hasMissingGlyph(text, font))
            found << text;
    };
    // isVisible is false for a widget that has a hidden ancestor, so hidden pages and popups are
    // skipped as a whole.
    for (QLabel *label : root->findChildren<QLabel *>())
        if (label->isVisible())
            check(plainText(label), label->font());
    for (QAbstractButton *button : root->findChildren<QAbstractButton *>())
        if (button->isVisible())
            check(button->text(), button->font());
    for (QLineEdit *field : root->findChildren<QLineEdit *>())
        if (field->isVisible()) {
            check(field->text(), field->font());
            // The typed text and the placeholder are both checked, because either may be drawn.
            check(field->placeholderText(), field->font());
        }
    for (QTabBar *bar : root->findChildren<QTabBar *>())
        if (bar->isVisible())
            for (int i = 0; i < bar->count(); ++i)
                check(bar->tabText(i), bar->font());
    found.removeDuplicates();
    return found;
}

QStringList clippedLabels(QWidget *root)
{
    QStringList found;
    for (QLabel *label : root->findChildren<QLabel *>()) {
        const QString text = plainText(label);
        // A label narrower than 2 px is treated as collapsed on purpose, not as cut.
        if (!label->isVisible() || text.trimmed().isEmpty() || label->width() < 2)
            continue;
        const QRect room = label->contentsRect();
        const QFontMetrics metrics = label->fontMetrics();
        QSize need;
        if (label->wordWrap()) {
            // A wrapped label needs the height it would take at its current width. A fit within 1
            // px clears `need`, so only a label that is really too tall keeps a valid size.
            need = QSize(0, label->heightForWidth(label->width()));
            if (need.height() <= label->height() + 1)
                need = QSize();
        } else if (label->inherits("velmorant::BarTitle")) {
            // Drawn smaller before it is cut.
            const QFontMetrics fitted(label->property("fittedFont").value<QFont>());
            // The title's text is measured in the font it is fitted to. Both advance and ink width
            // are taken, because glyphs may reach past their advance.
            need = QSize(std::max(fitted.horizontalAdvance(text), fitted.boundingRect(text).width()), fitted.height());
        } else {
            // An unwrapped label is measured without a width limit and with tabs expanded. Line
            // breaks add height, so a multi-line text is compared by its full height.
            need = metrics.boundingRect(QRect(0, 0, 100000, 100000), Qt::TextExpandTabs, text).size();
        }
        // The width that counts is the smaller of the label's content room and the part its
        // ancestors leave visible, so a label pushed past its container's edge is caught.
        const int shownWidth = std::min(visibleWidth(label), room.width());
        const bool wide = need.width() > shownWidth + 1;
        // An unwrapped label may go one descent plus 1 px past its room. Example: a room 20 px
        // high with a descent of 4 accepts up to 25 px.
        const bool tall = label->wordWrap() ? need.isValid() && need.height() > label->height() + 1
                                            : need.height() > room.height() + metrics.descent() + 1;
        if (wide || tall)
            found << QStringLiteral("%1 \"%2\" needs %3x%4, has %5x%6")
                         .arg(label->objectName().isEmpty() ? QStringLiteral("label") : label->objectName(),
                              text.left(60).replace(QLatin1Char('\n'), QLatin1Char(' ')))
                         .arg(need.width())
                         .arg(need.height())
                         .arg(shownWidth)
                         .arg(label->height());
    }
    return found;
}

QStringList tooNarrow(QWidget *root)
{
    const auto overflows = [](const QWidget *widget) {
        // Only widgets with a layout can overflow, and a 1 px shortfall is allowed.
        return widget->isVisible() && widget->layout() && widget->layout()->minimumSize().width() > widget->width() + 1;
    };
    QStringList found;
    for (QWidget *widget : root->findChildren<QWidget *>()) {
        if (!overflows(widget))
            continue;
        bool innermost = true;
        // Only the innermost overflowing widget is reported. If any descendant overflows too, the
        // problem is found there, and reporting each ancestor again would repeat it.
        for (const QWidget *inner : widget->findChildren<QWidget *>())
            innermost = innermost && !overflows(inner);
        if (!innermost)
            continue;
        QStringList path;
        // The path is built from the widget up to root, leaving root out, so it reads from the
        // outside in.
        for (const QWidget *at = widget; at && at != root; at = at->parentWidget())
            path.prepend(at->objectName().isEmpty() ? QString::fromLatin1(at->metaObject()->className())
                                                    : at->objectName());
        found << QStringLiteral("%1 needs %2 px, has %3")
                     .arg(path.join(QLatin1Char('/')))
                     .arg(widget->layout()->minimumSize().width())
                     .arg(widget->width());
    }
    return found;
}

QStringList cutControlTexts(QWidget *root)
{
    QStringList found;
    for (QPushButton *button : root->findChildren<QPushButton *>()) {
        if (!button->isVisible() || button->text().isEmpty())
            continue;
        QStyleOptionButton option;
        // The option is filled from the button so that the style gives the contents rectangle for
        // its real size, font and state.
        option.initFrom(button);
        option.text = button->text();
        const QRect room = button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
        const int need = button->fontMetrics().horizontalAdvance(button->text());
        // The text's advance may exceed the room by at most 1 px. Icons are not counted, so `need`
        // is the text alone.
        if (need > room.width() + 1)
            found << QStringLiteral("button %1 \"%2\" needs %3, has %4")
                         .arg(nameOf(button), shortText(button->text()))
                         .arg(need)
                         .arg(room.width());
    }
    for (QLineEdit *field : root->findChildren<QLineEdit *>()) {
        // A hint drawn clear stands aside for one of its own (a label, checked as labels are).
        if (!field->isVisible() || !field->text().isEmpty() || field->placeholderText().isEmpty()
            || field->palette().color(QPalette::PlaceholderText).alpha() == 0)
            continue;
        QStyleOptionFrame option;
        option.initFrom(field);
        // With the frame width set, SE_LineEditContents gives the inside of the frame, and the
        // field's own text margins come off after that.
        option.lineWidth =
            field->hasFrame() ? field->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, field) : 0;
        const QMargins margins = field->textMargins();
        const QRect room = field->style()->subElementRect(QStyle::SE_LineEditContents, &option, field) - margins;
        // The field keeps a couple of pixels on each side of its text.
        const int need = field->fontMetrics().horizontalAdvance(field->placeholderText()) + 4;
        if (need > room.width())
            found << QStringLiteral("hint of %1 \"%2\" needs %3, has %4")
                         .arg(nameOf(field), shortText(field->placeholderText()))
                         .arg(need)
                         .arg(room.width());
    }
    for (QTabBar *bar : root->findChildren<QTabBar *>()) {
        if (!bar->isVisible())
            continue;
        bool arrows = false;
        // Visible tool buttons inside a tab bar are the arrows the bar shows when its tabs do not
        // fit.
        for (const QToolButton *arrow : bar->findChildren<QToolButton *>())
            arrows = arrows || arrow->isVisible();
        bool outside = false;
        // A tab whose rectangle reaches past the bar is reported even without arrows.
        for (int i = 0; i < bar->count(); ++i)
            outside = outside || !bar->rect().contains(bar->tabRect(i));
        if (arrows || outside)
            found << QStringLiteral("tabs %1 do not fit%2")
                         .arg(nameOf(bar), arrows ? QStringLiteral(" (scroll arrows)") : QString());
    }
    return found;
}

QStringList overlappingControls(QWidget *root)
{
    struct Control {
        QWidget *widget;
        QRect box;
        const QWidget *layer;
    };
    QList<Control> controls;
    for (QWidget *widget : root->findChildren<QWidget *>()) {
        // Hidden widgets and widgets that are not controls never enter the pair list, so the
        // pairing below only weighs what the user sees.
        if (!widget->isVisible() || !isControl(widget))
            continue;
        const QRect box = visibleBox(widget);
        // Boxes thinner than 2 px are treated as cut off by ancestors rather than drawn.
        if (box.width() < 2 || box.height() < 2)
            continue;
        // Under a dialog, sheet, drawer or popup: what covers it is that layer's.
        if (!onTop(widget, box))
            continue;
        // The layer is stored with each control, so that only controls in the same layer are
        // compared below.
        controls.append({widget, box, stackingLayer(widget)});
    }
    QStringList found;
    // Each unordered pair is compared once, so the work grows with the square of the number of
    // controls.
    for (qsizetype i = 0; i < controls.size(); ++i)
        for (qsizetype j = i + 1; j < controls.size(); ++j) {
            const Control &a = controls.at(i);
            const Control &b = controls.at(j);
            // A control nested in another, such as a label inside a tappable card, covers it by
            // design and is skipped.
            if (a.layer != b.layer || isInside(a.widget, b.widget) || isInside(b.widget, a.widget))
                continue;
            const QRect common = a.box & b.box;
            // A shared strip of 1 px or less is allowed, so that adjacent controls whose edges
            // touch are not reported.
            if (common.width() <= 1 || common.height() <= 1)
                continue;
            found << QStringLiteral("%1 \"%2\" and %3 \"%4\" overlap by %5x%6")
                         .arg(nameOf(a.widget), shortText(shownText(a.widget)), nameOf(b.widget),
                              shortText(shownText(b.widget)))
                         .arg(common.width())
                         .arg(common.height());
        }
    return found;
}

QStringList unstyledScrollBars(QWidget *root)
{
    // The theme's bar is 6 px wide without arrow buttons.
    constexpr int kThemeBarWidth = 6;
    QStringList found;
    for (QScrollBar *bar : root->findChildren<QScrollBar *>()) {
        if (!bar->isVisible())
            continue;
        QStyleOptionSlider option;
        // The option carries the bar's range, position and steps so that the style can lay out its
        // sub-controls as it would when painting.
        option.initFrom(bar);
        option.subControls = QStyle::SC_All;
        option.orientation = bar->orientation();
        option.minimum = bar->minimum();
        option.maximum = bar->maximum();
        option.sliderPosition = bar->sliderPosition();
        option.sliderValue = bar->value();
        option.singleStep = bar->singleStep();
        option.pageStep = bar->pageStep();
        // A style that draws arrow buttons gives them non-empty rectangles, and the theme's bar
        // has none.
        const QRect addLine =
            bar->style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarAddLine, bar);
        const QRect subLine =
            bar->style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSubLine, bar);
        // Thickness is measured across the bar: its width when vertical and its height when
        // horizontal.
        const int thickness = bar->orientation() == Qt::Vertical ? bar->width() : bar->height();
        // The finding names the bar's grandparent when it has one, else the bar itself.
        const QString owner = bar->parentWidget() && bar->parentWidget()->parentWidget()
                                  ? nameOf(bar->parentWidget()->parentWidget())
                                  : nameOf(bar);
        if (!addLine.isEmpty() || !subLine.isEmpty() || thickness > kThemeBarWidth)
            found << QStringLiteral("scroll bar of %1 is the platform's (%2 px%3)")
                         .arg(owner)
                         .arg(thickness)
                         .arg(addLine.isEmpty() && subLine.isEmpty() ? QString() : QStringLiteral(", arrows"));
        // A range with maximum no greater than minimum has nothing to scroll, but the bar is still
        // visible.
        if (bar->maximum() <= bar->minimum())
            found << QStringLiteral("scroll bar of %1 shown with nothing to scroll").arg(owner);
    }
    return found;
}

QStringList fontsOutsideTheme(QWidget *root)
{
    static const QSet<QString> kTheme{QStringLiteral("Vazirmatn"), QStringLiteral("Nunito"), QStringLiteral("Sora")};
    QStringList found;
    for (QWidget *widget : root->findChildren<QWidget *>()) {
        if (!widget->isVisible())
            continue;
        // Tab bars and emoji texts count as text controls even when no text comes back for them.
        // Other widgets count only when they show non-blank text.
        const bool text = qobject_cast<QTabBar *>(widget) || widget->inherits("velmorant::CustomEmojiText")
                          || !shownText(widget).trimmed().isEmpty();
        if (!text)
            continue;
        // QFontInfo gives the family actually used after matching and fallback, so a requested
        // family that is not installed is reported by its replacement.
        const QString family = QFontInfo(widget->font()).family();
        if (!kTheme.contains(family))
            found << QStringLiteral("%1 \"%2\" in %3").arg(nameOf(widget), shortText(shownText(widget)), family);
    }
    return found;
}

QStringList lowContrastTexts(QWidget *root, const QImage &picture)
{
    // Large text's floor in the accessibility guidelines; hints are read too.
    constexpr double kFloor = 3.0;
    QStringList found;
    const auto check = [&](const QWidget *widget, const QRect &local, QColor ink, const QString &text,
                           const QString &what) {
        // Text too small to judge, or under another layer, is skipped because its pixels do not
        // belong to it.
        const QRect box = shownPart(widget, local);
        if (box.width() < 4 || box.height() < 4 || !onTop(widget, box))
            return;
        const QColor ground = groundOf(picture, inPicture(root, box));
        // The ink is blended over the measured background first, so a see-through colour counts
        // only as strongly as it shows. Example: white at alpha 0.2 on black gives about 1.7:1,
        // below the floor of 3.
        const double ratio = contrast(over(ink, ground), ground);
        if (ratio < kFloor)
            found << QStringLiteral("%1 %2 \"%3\" reads %4:1 (%5 on %6)")
                         .arg(what, nameOf(widget), shortText(text))
                         .arg(ratio, 0, 'f', 1)
                         .arg(ink.name(QColor::HexArgb), ground.name());
    };
    for (QLabel *label : root->findChildren<QLabel *>()) {
        const QString text = plainText(label);
        // Rich text may colour its own spans.
        if (!label->isVisible() || text.trimmed().isEmpty() || label->graphicsEffect()
            || (text != label->text() && label->text().contains(QLatin1String("color"))))
            continue;
        // A label placed directly inside a line edit acts as that field's hint and is reported as
        // one.
        const auto *field = qobject_cast<const QLineEdit *>(label->parentWidget());
        const QColor ink = label->palette().color(label->foregroundRole());
        check(label, label->contentsRect(), ink, text, field ? QStringLiteral("hint of") : QStringLiteral("label"));
        // A hint of its own over a field must not look typed.
        if (field && contrast(over(ink, Qt::black), over(field->palette().color(QPalette::Text), Qt::black)) < 1.5)
            found << QStringLiteral("hint of %1 \"%2\" drawn like typed text").arg(nameOf(field), shortText(text));
    }
    for (QLineEdit *field : root->findChildren<QLineEdit *>()) {
        const QColor hint = field->palette().color(QPalette::PlaceholderText);
        // A fully transparent placeholder colour means the field draws no hint of its own, so the
        // label check above covers it.
        if (!field->isVisible() || !field->text().isEmpty() || field->placeholderText().isEmpty() || hint.alpha() == 0)
            continue;
        // The 2 px inset keeps the field's border out of the box whose edges give the background.
        check(field, field->contentsRect().adjusted(2, 2, -2, -2), hint, field->placeholderText(),
              QStringLiteral("hint of"));
        if (contrast(over(hint, Qt::black), over(field->palette().color(QPalette::Text), Qt::black)) < 1.5)
            found << QStringLiteral("hint of %1 \"%2\" drawn like typed text")
                         .arg(nameOf(field), shortText(field->placeholderText()));
    }
    return found;
}

QStringList shrunkTexts(QWidget *root)
{
    constexpr double kSmallestPixels = 11;
    constexpr double kSmallestShare = 0.75;
    QStringList found;
    for (QWidget *widget : root->findChildren<QWidget *>()) {
        const QVariant fitted = widget->property("fittedFont");
        // Only widgets with a "fittedFont" property, which shrink their text to fit, are checked.
        if (!widget->isVisible() || !fitted.isValid())
            continue;
        const QVariant style = widget->property("styleFont");
        const double drawn = pixelSize(fitted.value<QFont>(), widget);
        const double full = pixelSize(style.isValid() ? style.value<QFont>() : widget->font(), widget);
        // A text is reported when it is really smaller than its full size and below either floor.
        // Example: a full size of 16 px drawn at 11.5 px is below 16 * 0.75 = 12 and is reported.
        // At 12.5 px it is above 11 and above 12, so it passes.
        if (drawn < full - 0.01 && (drawn < kSmallestPixels || drawn < full * kSmallestShare))
            found << QStringLiteral("%1 \"%2\" shrunk to %3 px of %4")
                         .arg(nameOf(widget), shortText(shownText(widget).isEmpty() ? widget->property("text").toString()
                                                                                    : shownText(widget)))
                         .arg(drawn, 0, 'f', 1)
                         .arg(full, 0, 'f', 1);
    }
    return found;
}

QStringList stockMenus(QWidget *root, const QImage &picture)
{
    QStringList found;
    // Any visible QMenu is reported, whatever it looks like.
    for (QMenu *menu : root->findChildren<QMenu *>())
        if (menu->isVisible())
            found << QStringLiteral("menu %1 is the platform's").arg(nameOf(menu));
    for (QWidget *widget : root->findChildren<QWidget *>()) {
        // Only a widget that is a stacking layer itself and has "Menu" in its name is sampled, so
        // the children of a menu layer are not checked a second time.
        if (!widget->isVisible() || !widget->objectName().contains(QLatin1String("Menu"))
            || stackingLayer(widget) != widget)
            continue;
        // An 8 px inset keeps borders, rounded corners and shadow out of the sample.
        const QRect box = inPicture(root, shownPart(widget, widget->rect().adjusted(8, 8, -8, -8))) & picture.rect();
        if (box.width() < 4 || box.height() < 4)
            continue;
        QList<double> shades;
        for (int y = box.top(); y <= box.bottom(); y += 2)
            for (int x = box.left(); x <= box.right(); x += 2)
                shades << luminance(picture.pixelColor(x, y));
        // nth_element finds the median without sorting every sample. A median luminance above 0.5
        // means the panel is mostly light.
        std::nth_element(shades.begin(), shades.begin() + shades.size() / 2, shades.end());
        if (shades.at(shades.size() / 2) > 0.5)
            found << QStringLiteral("menu %1 drawn in a light panel").arg(nameOf(widget));
    }
    return found;
}

QStringList mixedDigits(QWidget *root)
{
    QMap<Digits, QString> seen;
    for (QWidget *widget : root->findChildren<QWidget *>()) {
        // Skipped here: widgets marked verbatim, and line edits holding typed text. An empty line
        // edit still counts through its placeholder.
        if (!widget->isVisible() || widget->property("verbatim").toBool()
            || (qobject_cast<QLineEdit *>(widget) && !qobject_cast<QLineEdit *>(widget)->text().isEmpty()))
            continue;
        bool verbatim = false;
        // A verbatim mark on any ancestor also excludes the widget.
        for (const QWidget *above = widget->parentWidget(); above && !verbatim; above = above->parentWidget())
            verbatim = above->property("verbatim").toBool();
        // A widget fully cut off by its ancestors is not seen, so its digits do not count.
        if (verbatim || visibleBox(widget).isEmpty())
            continue;
        const QString text = shownText(widget);
        for (const QChar c : text) {
            const Digits system = digitSystem(c);
            // Only the first text found in each system is kept, as an example for the finding.
            if (system != Digits::none && !seen.contains(system))
                seen.insert(system, shortText(text));
        }
    }
    // One system, or no digits at all, is no fault.
    if (seen.size() < 2)
        return {};
    static const QMap<Digits, QString> kNames{{Digits::latin, QStringLiteral("0-9")},
                                              {Digits::arabic, QStringLiteral("Arabic-Indic")},
                                              {Digits::persian, QStringLiteral("Persian")}};
    QStringList parts;
    // QMap keeps its keys in the enum's order, so systems are always listed as Latin,
    // Arabic-Indic, then Persian.
    for (auto it = seen.cbegin(); it != seen.cend(); ++it)
        parts << QStringLiteral("%1 in \"%2\"").arg(kNames.value(it.key()), it.value());
    // All mixed systems come back as a single finding rather than one per widget.
    return {QStringLiteral("digits of %1 systems: %2").arg(seen.size()).arg(parts.join(QStringLiteral(", ")))};
}

QStringList layoutFaults(QWidget *root)
{
    // The picture is grabbed once and shared by the contrast and menu checks, so both read the
    // same drawing.
    const QImage picture = root->grab().toImage();
    return tooNarrow(root) + clippedLabels(root) + cutControlTexts(root) + overlappingControls(root)
           + unstyledScrollBars(root) + fontsOutsideTheme(root) + lowContrastTexts(root, picture) + shrunkTexts(root)
           + stockMenus(root, picture) + mixedDigits(root);
}

} // namespace velmorant::gallery
