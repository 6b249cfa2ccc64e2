#pragma once

#include <QWidget>

namespace velmorant {

// The global overlay layer: wraps one child view; toasts and overlays shown
// from anywhere land on the one global instance.
class OverlaySupport : public QWidget {
    Q_OBJECT
public:
    explicit OverlaySupport(QWidget *child, QWidget *parent = nullptr);
    ~OverlaySupport() override;
    QWidget *child() const { return m_child; }
    // The global instance, null when none is shown.
    static OverlaySupport *global();

private:
    QWidget *m_child;
};

} // namespace velmorant
