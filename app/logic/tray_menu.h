// The tray icon's menu in the current language, and what its entries do.
#pragma once

#include <velmorant/embedder/services.h>

#include <QList>

namespace velmorant {

// "clearCache", "show", "hide", "exit" (the keys) with separators between
// them, labelled in the current language.
QList<embedder::TrayMenuItem> trayMenuItems();

// The menu last installed, kept for the life of the program.
QList<embedder::TrayMenuItem> &trayMenu();

// Installs the tray's tool-tip (the app name), icon and menu, in that order.
// With `recreate` the old icon is removed first and the window is shown and
// focused afterwards. Nothing without a tray service.
void initSystemTray(bool recreate);

// Runs the action of a menu entry by its key:
// - "clearCache": once the administrator password step has finished, asks in
//   a native alert; on "submit" cancels the account calls in flight, stops a
//   connecting or connected connection, clears the whole cache (sign-in too),
//   the notifications and the theme colours, and opens the sign-in screen;
// - "show" / "hide": the window;
// - "exit": ends the program after the orderly shutdown.
void runTrayAction(const QString &key);

// Set once the start screen's password step has finished in this run; the
// cache clearing waits for it.
bool &passwordStepFinished();

} // namespace velmorant
