#pragma once

#include "core/utils/poll_clock.h"

#include <QColor>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QLabel;

namespace velmorant {

// Ends toasts after their time. The real one uses timers; a test puts a
// clock of its own in its place to step through the durations.

// How one toast looks: its card colour (the default dark one when absent) and
// its text direction (the view's when absent).
struct ToastStyle {
    std::optional<QColor> background;
    std::optional<Qt::LayoutDirection> direction;
    QString topic; // what the toast is about, for `withdraw`; empty for none
};

// The outermost layer of the root view: wraps one child view and shows short
// text toasts above it, requested from anywhere, each gone after a while.
class ToastLayer : public QWidget {
    Q_OBJECT
public:
    static constexpr int kDefaultDurationMs = 2000;
    // A widget with this property set true shows live figures (a running
    // counter, the plan's remaining traffic): toasts stand above it, not on it.
    static constexpr const char *kKeepClear = "keepClearOfToasts";

    explicit ToastLayer(QWidget *child, QWidget *parent = nullptr);
    ~ToastLayer() override;
    QWidget *child() const { return m_child; }

    // Shows the text on the global layer for the given time; false when there is no layer.
    static bool showToast(const QString &text, int durationMs = kDefaultDurationMs, const ToastStyle &style = {});
    // Ends the global layer's toasts of the topic before their time.
    static void withdraw(const QString &topic);
    // The clock that ends every layer's toasts; null puts the timers back.
    static void setClock(PollClock *clock);
    // Places the global layer's toasts again: a page calls it when what it
    // marks kKeepClear has changed under a toast.
    static void keepClearChanged();
    // The most recently made layer still alive, or null.
    static ToastLayer *global();
    // The toasts now shown, oldest first.
    std::vector<QLabel *> toasts() const;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void addToast(const QString &text, int durationMs, const ToastStyle &style);
    void endToast(QLabel *toast);
    void placeToasts();
    // The lowest bottom edge at which a stack of the given size covers no
    // widget marked kKeepClear; the usual place when there is no room above them.
    int stackBottom(int stackWidth, int stackHeight) const;

    QWidget *m_child;
    std::vector<QPointer<QLabel>> m_toasts;
};

} // namespace velmorant
