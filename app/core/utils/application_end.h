// What the program keeps for its whole run and holds Qt resources (an
// index in Qt Sql, a network client, timers, a temporary folder): never a
// static object destroyed by the exit handlers. Those run after Qt's own
// state is gone at the program's end, and, when a library calls exit() under
// the running event loop (Qt's X11 layer does when the X server goes), while
// the application and its threads still use it. Such an object is made with
// `new` and never destroyed, or released here, with the application.
#pragma once

namespace velmorant {

// Calls `release` first thing as the application object is destroyed (one of
// its post routines, whether or not its loop ran); once however often it is
// handed over, and never when no application exists or an exit from under
// the loop ends the process.
void releaseWithApplication(void (*release)());

} // namespace velmorant
