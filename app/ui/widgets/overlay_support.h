#pragma once

#include <QColor>
#include <QPointF>
#include <QWidget>

#include <optional>

namespace velmorant {

// The look of overlay toasts: dark text on light grey, horizontally centred and
// 0.618 of the way from the centre to the bottom edge.
struct ToastThemeData {
    QColor textColor = QColor(33, 33, 33);
    QColor background = QColor(224, 224, 224);
    QPointF alignment = QPointF(0, 0.618);
    bool operator==(const ToastThemeData &) const = default;
};

class OverlaySupport;

// The modal loading overlay: a half-transparent black mask over its whole
// parent with a light panel and a turning indicator. While shown it takes
// every click, wheel turn and key meant for the window below it.
class LoadingOverlay : public QWidget {
    Q_OBJECT
public:
    explicit LoadingOverlay(QWidget *parent);
    ~LoadingOverlay() override;
    // The indicator's turn in degrees; it moves only while the overlay shows.
    int angle() const { return m_angle; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    class QTimer *m_turn;
    int m_angle = 0;
};

// The toast theme that an overlay layer hands to the views below it.
class OverlaySupportTheme {
public:
    // The nearest overlay layer enclosing `context` (itself included), or null.
    static OverlaySupport *of(const QWidget *context);
    // That layer's toast theme; absent without one.
    static std::optional<ToastThemeData> toast(const QWidget *context);
    // Whether views below must hear of a change from `previous` to `current`.
    static bool updateShouldNotify(const ToastThemeData &previous, const ToastThemeData &current)
    {
        return !(previous == current);
    }
};

// The global overlay layer: wraps one child view; toasts and overlays shown
// from anywhere land on the one global instance. It takes the toast theme of
// an enclosing layer, else the default one.
class OverlaySupport : public QWidget {
    Q_OBJECT
public:
    explicit OverlaySupport(QWidget *child, QWidget *parent = nullptr);
    ~OverlaySupport() override;
    QWidget *child() const { return m_child; }
    const ToastThemeData &toastTheme() const { return m_theme; }
    // The global instance, null when none is shown.
    static OverlaySupport *global();

protected:
    bool event(QEvent *event) override;

private:
    void takeTheme();

    QWidget *m_child;
    ToastThemeData m_theme;
};

} // namespace velmorant
