#pragma once

#include <QMainWindow>

namespace velmorant::host {

// The host's one window. It stores nothing of its own: the wake-up joins it to
// the library through the engine view it installs as its content.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(const QRect &contentRect, Qt::WindowFlags flags = {});

    // Installs the engine view, registers the platform services and opens the
    // window channel, in that order.
    void awakeFromNib();
};

} // namespace velmorant::host
