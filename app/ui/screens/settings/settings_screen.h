// The settings screen: devices, language, adapter mode, domain rules and, for
// the server families that take it, the DNS preset. It keeps nothing of its
// own: every update reads the stored settings and the controllers again.
#pragma once

#include "ui/screens/app_screen.h"

#include <QPointer>

namespace velmorant {

class AppScaffold;
class CustomListTile;
class CustomListTilePopupMenu;
class MainController;
class SettingsController;

// Whether the settings screen offers the DNS preset: child protection off, the
// selected server not ready to apply, and a sing-box server, or an Xray server
// unless the system is an older Windows. No selected server: no row.
bool settingsShowsDnsRow(const MainController &main);

class SettingsScreen : public AppScreen {
    Q_OBJECT
public:
    // Either controller may be absent (a screen built before the controllers):
    // it then shows the stored settings and its rows change nothing.
    SettingsScreen(MainController *main, SettingsController *settings, QWidget *parent = nullptr);

protected:
    void updateView() override;

private:
    void openDevices();

    QPointer<MainController> m_main;
    QPointer<SettingsController> m_settings;
    AppScaffold *m_scaffold = nullptr;
    CustomListTile *m_devices = nullptr;
    CustomListTile *m_language = nullptr;
    CustomListTilePopupMenu *m_adapter = nullptr;
    CustomListTilePopupMenu *m_rules = nullptr;
    CustomListTile *m_dns = nullptr;
};

} // namespace velmorant
