// The devices screen and the device-limit screen: the account's devices from
// `MainController::overflowDevices`, with sign-out of other devices.
#pragma once

#include "data/models/rp/login_rp/login_rp.h"
#include "ui/screens/app_screen.h"

#include <QWidget>

#include <vector>

class QVBoxLayout;

#include <string>

namespace velmorant {

class AppScaffold;
class MainController;

// One device: its system's icon, name, and "this device" or the sign-in date;
// other devices carry an "exit" control that asks before signing them out.
class DeviceWidget : public QWidget {
    Q_OBJECT
public:
    DeviceWidget(const Devices &device, bool embedded, MainController &controller, QWidget *parent = nullptr);
};

// The device rows, or the "no device" text for an empty list.
class ListDevicesWidget : public QWidget {
    Q_OBJECT
public:
    ListDevicesWidget(const std::vector<Devices> &devices, bool embedded, MainController &controller,
                      QWidget *parent = nullptr);
};

class DevicesScreen : public AppScreen {
    Q_OBJECT
public:
    explicit DevicesScreen(MainController &controller, QWidget *parent = nullptr);

protected:
    void updateView() override;

private:
    MainController &m_controller;
    AppScaffold *m_scaffold;
    QVBoxLayout *m_body;
    std::string m_shown; // what the list was last built from
};

class RestrictActiveDevicesScreen : public AppScreen {
    Q_OBJECT
public:
    explicit RestrictActiveDevicesScreen(MainController &controller, QWidget *parent = nullptr);
    // Continue is offered when there is room for this device (or no count to check).
    bool continueEnabled() const;

protected:
    void updateView() override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void openMenu();

    MainController &m_controller;
    QWidget *m_more;
    QVBoxLayout *m_column;
    std::string m_shown;
};

} // namespace velmorant
