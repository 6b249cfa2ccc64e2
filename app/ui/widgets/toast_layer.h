#pragma once

#include <QPointer>
#include <QWidget>

#include <vector>

class QLabel;

namespace velmorant {

// The outermost layer of the root view: wraps one child view and shows short
// text toasts above it, requested from anywhere, each gone after a while.
class ToastLayer : public QWidget {
    Q_OBJECT
public:
    static constexpr int kDefaultDurationMs = 2000;

    explicit ToastLayer(QWidget *child, QWidget *parent = nullptr);
    ~ToastLayer() override;
    QWidget *child() const { return m_child; }

    // Shows the text on the global layer for the given time; false when there is no layer.
    static bool showToast(const QString &text, int durationMs = kDefaultDurationMs);
    // The most recently made layer still alive, or null.
    static ToastLayer *global();
    // The toasts now shown, oldest first.
    std::vector<QLabel *> toasts() const;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void addToast(const QString &text, int durationMs);
    void placeToasts();

    QWidget *m_child;
    std::vector<QPointer<QLabel>> m_toasts;
};

} // namespace velmorant
