// The tray icon's menu in the current language.
#pragma once

#include <velmorant/embedder/services.h>

#include <QList>

namespace velmorant {

// "clearCache", "show", "hide", "exit" (the keys) with separators between
// them, labelled in the current language.
QList<embedder::TrayMenuItem> trayMenuItems();

// Installs the tray's tool-tip (the app name), icon and menu, in that order.
// With `recreate` the old icon is removed first and the window is shown and
// focused afterwards. Nothing without a tray service. "show" and "hide" act on
// the window; "clearCache" and "exit" are left to the tray's listeners.
void initSystemTray(bool recreate);

} // namespace velmorant
