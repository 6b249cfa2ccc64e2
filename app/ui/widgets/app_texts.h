// Texts of the shared controls: plain text in the app's font, gradient text,
// text with picture words, and the row arrow.
#pragma once

#include "core/theme/custom_text_theme.h"

#include <QColor>
#include <QLabel>
#include <QList>
#include <QString>
#include <QWidget>

#include <optional>

class QFontMetricsF;
class QPainter;

namespace velmorant {

// Always plain text: service and user texts are never read as markup.
class AppText : public QLabel {
    Q_OBJECT
public:
    struct Options {
        std::optional<QString> fontFamily;
        std::optional<TextStyle> style;
        std::optional<double> fontSize;
        std::optional<int> fontWeight;
        std::optional<QColor> color;
        std::optional<Qt::Alignment> alignment;
    };
    AppText(const QString &text, Options options = {}, QWidget *parent = nullptr);
    // What the options give: family, size and weight.
    static QFont fontFor(const Options &options);
};

// A text whose glyphs are painted with a left-to-right gradient over its box.
class LinerGradientText : public QWidget {
    Q_OBJECT
public:
    LinerGradientText(QString text, QFont font, QList<QColor> colors, QWidget *parent = nullptr);
    QSize sizeHint() const override;
    QString text() const { return m_text; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_text;
    QList<QColor> m_colors;
};

// Words split at single spaces and wrapped; a word starting with ":" is a
// shipped picture of 20 by 20 ("assets/images/<NAME>.png").
class CustomEmojiText : public QWidget {
    Q_OBJECT
public:
    struct Item {
        bool picture = false;
        QString text;       // the word, or the picture's name
        QString file;       // the picture's file; empty: neutral badge
        bool clearBackground = false;
    };
    CustomEmojiText(const QString &text, QFont font = {}, QColor color = Qt::white, bool upperCasePictures = false,
                    QWidget *parent = nullptr);

    // The words and pictures in order; empty words stay (two spaces in a row).
    static QList<Item> itemsFor(const QString &text, bool upperCasePictures);
    const QList<Item> &items() const { return m_items; }
    // Each item's box for a given width, in reading order.
    QList<QRectF> layoutFor(int width) const;

    // The same for items drawn without a widget of their own: `widths` holds
    // each item's advance (itemWidths), so a list of many texts measures once.
    static QList<double> itemWidths(const QList<Item> &items, const QFontMetricsF &metrics);
    static QList<QRectF> layoutItems(const QList<Item> &items, const QList<double> &widths,
                                     const QFontMetricsF &metrics, int width, Qt::LayoutDirection direction);
    // The lowest bottom of those boxes, without placing the items on their
    // lines: a list's heights need no bidi pass.
    static double layoutBottom(const QList<Item> &items, const QList<double> &widths, const QFontMetricsF &metrics,
                               int width);
    // The items from `from` to before `to`, as one line, in visual order from
    // left to right by the Unicode bidi algorithm for the paragraph direction.
    static QList<int> visualOrder(const QList<Item> &items, qsizetype from, qsizetype to, Qt::LayoutDirection direction);
    // Draws the items in their boxes with the painter's font and pen.
    static void paintItems(QPainter &painter, const QList<Item> &items, const QList<QRectF> &boxes);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

    static constexpr double kGap = 4;
    static constexpr double kPicture = 20;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QList<Item> m_items;
    QColor m_color;
};

// The row arrow "assets/images/ic_move.svg", 15 by 15, turned half a turn for
// a right-to-left language.
class AppArrow : public QWidget {
    Q_OBJECT
public:
    explicit AppArrow(QWidget *parent = nullptr);
    bool turned() const;

protected:
    void paintEvent(QPaintEvent *event) override;
};

} // namespace velmorant
