// The row controls of the settings screens and their sheets: a check box, a
// small switch, the arrow and check-box tiles, and a one-line text that
// scrolls sideways when it is too long for its box.
#pragma once

#include "ui/widgets/control_support.h"

#include <QAbstractButton>
#include <QLabel>
#include <QPointF>
#include <QString>
#include <QVariantAnimation>
#include <QWidget>

#include <functional>
#include <optional>

class QScrollArea;
class QTextDocument;

namespace velmorant {

class AppScaffold;

// Fills the screen with the page frame and its back arrow; the title label is
// named "screenTitle". Returns the frame.
AppScaffold *fillWithFrame(QWidget *screen, const QString &title, QWidget *body, QWidget *action = nullptr,
                           QWidget *floatingButton = nullptr);
// Makes `scroll` (a new one when null) show `content` over the page's own
// background: no frame, no sideways scrolling, the content as wide as the view.
QScrollArea *clearScrollArea(QWidget *content, QScrollArea *scroll = nullptr);

// A checkable control that draws itself; a click flips it and emits
// `clicked(newValue)`.
class ToggleControl : public QAbstractButton {
    Q_OBJECT
public:
    explicit ToggleControl(QWidget *parent = nullptr);
};

// A square check box: a white border, filled white with a dark tick when ticked.
class AppCheckBox : public ToggleControl {
    Q_OBJECT
public:
    using ToggleControl::ToggleControl;
    QSize sizeHint() const override { return {24, 24}; }

protected:
    void paintEvent(QPaintEvent *event) override;
};

// A small on/off switch; the knob stands at the reading direction's end when on.
class SmallSwitch : public ToggleControl {
    Q_OBJECT
public:
    using ToggleControl::ToggleControl;
    QSize sizeHint() const override { return {40, 24}; }

protected:
    void paintEvent(QPaintEvent *event) override;
};

// A rounded tile: the title, under it the muted subtitle, and the row arrow
// at the end; a tap anywhere runs the handler.
class CustomListTile : public RippleSurface {
    Q_OBJECT
public:
    CustomListTile(const QString &title, const QString &subtitle, std::function<void()> onTap, QWidget *parent = nullptr);
    void setTexts(const QString &title, const QString &subtitle);
    QString title() const;
    QString subtitle() const;

protected:
    void paintSurface(QPainter &painter) override;

private:
    QLabel *m_title;
    QLabel *m_subtitle;
};

// The same look; with a check value a check box stands where the arrow would.
// A press anywhere on the tile (outside the check box) calls `onPress` as the
// pointer goes down; a click on the check box calls `onChange` with its new value.
class CustomListTilePopupMenu : public QWidget {
    Q_OBJECT
public:
    CustomListTilePopupMenu(const QString &title, const QString &subtitle, std::optional<bool> checkValue,
                            std::function<void(bool)> onChange, std::function<void(QPointF)> onPress,
                            QWidget *parent = nullptr);
    void setTexts(const QString &title, const QString &subtitle);
    void setCheckValue(bool value);
    QString title() const;
    QString subtitle() const;
    AppCheckBox *checkBox() const { return m_check; } // null without a check value

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    QLabel *m_title;
    QLabel *m_subtitle;
    AppCheckBox *m_check = nullptr;
    std::function<void(QPointF)> m_onPress;
};

// One row of a sheet: the label at the start and a check box at the end. A tap
// on the row or a click on the check box runs the handler (without the value).
class CheckListTile : public RippleSurface {
    Q_OBJECT
public:
    CheckListTile(const QString &label, std::function<void()> onTap, bool ticked, QWidget *parent = nullptr);
    QString label() const;
    bool ticked() const;
    AppCheckBox *checkBox() const { return m_check; }

private:
    QLabel *m_label;
    AppCheckBox *m_check;
};

// One line of plain text that gives way to its neighbours: cut with an ellipsis
// when its room is too small, set in the widget's reading direction.
class ElidedText : public QLabel {
    Q_OBJECT
public:
    ElidedText(const QString &text, const QFont &font, const QColor &color, QWidget *parent = nullptr);
    QSize minimumSizeHint() const override { return {0, QLabel::minimumSizeHint().height()}; }
    // What is drawn at the present width.
    QString shownText() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    // A text a little too long is drawn smaller (down to 75 %) before it is cut.
    void resizeEvent(QResizeEvent *event) override;

private:
    QFont m_font;
};

// A round icon button of the app bar showing a shipped picture in white.
class BarIconButton : public RippleSurface {
    Q_OBJECT
public:
    BarIconButton(const QString &asset, int side, std::function<void()> onTap, QWidget *parent = nullptr);

protected:
    void paintSurface(QPainter &painter) override;

private:
    QString m_asset;
    int m_side;
};

// One line of text; when it is wider than its box it scrolls sideways, pausing
// at the start of each round, for as long as it is shown.
class MarqueeText : public QWidget {
    Q_OBJECT
public:
    MarqueeText(const QString &text, const QFont &font, const QColor &color, QSize box, QWidget *parent = nullptr);
    QString text() const { return m_text; }
    bool isScrolling() const { return m_scroll.state() == QAbstractAnimation::Running; }
    double offset() const { return m_offset; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QString m_text;
    QColor m_color;
    double m_offset = 0;
    QVariantAnimation m_scroll;
};

// Plain text set justified with a line height (1 = single), wrapped to the
// width it gets and following the reading direction.
class JustifiedText : public QWidget {
    Q_OBJECT
public:
    JustifiedText(const QString &text, const QFont &font, const QColor &color, double lineHeight,
                  QWidget *parent = nullptr);
    QString text() const { return m_text; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    // Its height comes from heightForWidth at the width it gets.
    QSize minimumSizeHint() const override { return {0, 0}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void layOut(int width) const;

    QString m_text;
    QColor m_color;
    double m_lineHeight;
    mutable QTextDocument *m_document;
};

} // namespace velmorant
