// Keeps a test or benchmark program, and what it starts, off the desktop's
// session bus: its secret store above all, where the program keeps the
// administrator password. A test that needs a secret service starts its own
// (support/secret_service.h).
#pragma once

#include <QByteArray>
#include <QtGlobal>

namespace velmorant::testing {

inline constexpr const char *kNoSessionBus = "unix:path=/nonexistent/no-session-bus-for-tests";

inline void leaveTheDesktopSessionBusAlone()
{
    qputenv("DBUS_SESSION_BUS_ADDRESS", QByteArray(kNoSessionBus));
    // The secret store is then reached through libsecret, whatever desktop runs.
    for (const char *desktop : {"XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "GNOME_DESKTOP_SESSION_ID", "KDE_FULL_SESSION"})
        qunsetenv(desktop);
}

} // namespace velmorant::testing
