#include "gallery_checks.h"

#include "ui/widgets/bar_title.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QGlyphRun>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QSet>
#include <QTabBar>
#include <QTextDocumentFragment>
#include <QTextLayout>

namespace velmorant::gallery {

namespace {

QString plainText(const QLabel *label)
{
    const QString text = label->text();
    const bool rich = label->textFormat() == Qt::RichText ||
                      (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(text));
    return rich ? QTextDocumentFragment::fromHtml(text).toPlainText() : text;
}

// True when some character of the text is drawn as the font's missing-glyph box.
bool hasMissingGlyph(const QString &text, const QFont &font)
{
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        if (line.trimmed().isEmpty())
            continue;
        QTextLayout layout(line, font);
        layout.beginLayout();
        while (layout.createLine().isValid()) {
        }
        layout.endLayout();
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
    for (const QWidget *above = label->parentWidget(); above; above = above->parentWidget()) {
        box &= QRect(above->mapTo(window, QPoint(0, 0)), above->size());
        if (above == window || qobject_cast<const QAbstractScrollArea *>(above->parentWidget()))
            break;
    }
    return box.width();
}

} // namespace

bool showsSomething(const QImage &image, QSize expected)
{
    if (image.isNull() || image.size() != expected)
        return false;
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); y += 4)
        for (int x = 0; x < image.width(); x += 4)
            colours.insert(image.pixel(x, y));
    return colours.size() > 8;
}

QStringList textsWithMissingGlyphs(QWidget *root)
{
    QStringList found;
    const auto check = [&found](const QString &text, const QFont &font) {
        if (!text.isEmpty() && hasMissingGlyph(text, font))
            found << text;
    };
    for (QLabel *label : root->findChildren<QLabel *>())
        if (label->isVisible())
            check(plainText(label), label->font());
    for (QAbstractButton *button : root->findChildren<QAbstractButton *>())
        if (button->isVisible())
            check(button->text(), button->font());
    for (QLineEdit *field : root->findChildren<QLineEdit *>())
        if (field->isVisible()) {
            check(field->text(), field->font());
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
        if (!label->isVisible() || text.trimmed().isEmpty() || label->width() < 2)
            continue;
        const QRect room = label->contentsRect();
        const QFontMetrics metrics = label->fontMetrics();
        QSize need;
        if (label->wordWrap()) {
            need = QSize(0, label->heightForWidth(label->width()));
            if (need.height() <= label->height() + 1)
                need = QSize();
        } else if (auto *title = qobject_cast<BarTitle *>(label)) {
            // Drawn smaller before it is cut.
            const QFontMetrics fitted(title->fittedFont());
            need = QSize(std::max(fitted.horizontalAdvance(text), fitted.boundingRect(text).width()), fitted.height());
        } else {
            need = metrics.boundingRect(QRect(0, 0, 100000, 100000), Qt::TextExpandTabs, text).size();
        }
        const int shownWidth = std::min(visibleWidth(label), room.width());
        const bool wide = need.width() > shownWidth + 1;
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
        return widget->isVisible() && widget->layout() && widget->layout()->minimumSize().width() > widget->width() + 1;
    };
    QStringList found;
    for (QWidget *widget : root->findChildren<QWidget *>()) {
        if (!overflows(widget))
            continue;
        bool innermost = true;
        for (const QWidget *inner : widget->findChildren<QWidget *>())
            innermost = innermost && !overflows(inner);
        if (!innermost)
            continue;
        QStringList path;
        for (const QWidget *at = widget; at && at != root; at = at->parentWidget())
            path.prepend(at->objectName().isEmpty() ? QString::fromLatin1(at->metaObject()->className()) : at->objectName());
        found << QStringLiteral("%1 needs %2 px, has %3").arg(path.join(QLatin1Char('/'))).arg(widget->layout()->minimumSize().width()).arg(widget->width());
    }
    return found;
}

} // namespace velmorant::gallery
