// Two screens of the mobile side kept in the route table, reached only by
// their route names: the kill-switch guide and the per-app proxy switch.
#pragma once

#include "ui/screens/app_screen.h"

#include <QPointer>

class QLabel;

namespace velmorant {

class AppScaffold;
class InverseElevatedButton;
class JustifiedText;
class SettingsController;
class SmallSwitch;

// The kill-switch guide: three steps, a button that asks the platform to open
// its VPN settings (the desktop answers nothing, so nothing happens), and a note.
class KillSwitchAndroidScreen : public AppScreen {
    Q_OBJECT
public:
    explicit KillSwitchAndroidScreen(QWidget *parent = nullptr);
    // Settled once the last press's platform call has ended, however it ended.
    int settledCalls() const { return m_settled; }

protected:
    void updateView() override;

private:
    void build();

    QWidget *m_body = nullptr;
    int m_settled = 0;
};

// The per-app proxy screen: the stored switch and a spinner; no application
// list is ever shown on the desktop.
class PerAppProxyScreen : public AppScreen {
    Q_OBJECT
public:
    explicit PerAppProxyScreen(SettingsController *settings, QWidget *parent = nullptr);
    SmallSwitch *toggle() const { return m_switch; }

protected:
    void updateView() override;

private:
    QPointer<SettingsController> m_settings;
    AppScaffold *m_scaffold = nullptr;
    SmallSwitch *m_switch = nullptr;
    QLabel *m_label = nullptr;
};

} // namespace velmorant
