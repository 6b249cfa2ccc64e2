#pragma once

#include "env.h"

#include <QString>

namespace velmorant {

// The session's values (token, API host, administrator password) are held by
// `Session` (session.h); the DNS choice is read from the settings store.

// Set once at start-up.
Flavor &currentAppFlavor(); // the build flavour
QString &appVersion();      // the package's version, sent with every account call
bool &isWindowsOlderThan10();
bool &isLandscapeAtStart(); // the view was wider than tall when start-up tested it
// The product name shown in the tray, the start screen and the home title:
// "Velmorant" until a stored or served name replaces it.
QString &appName();

// Set by the dashboard readers and the dashboard handling.
QString &pingTestLink();          // the address the delay test fetches
bool &hasEmptyUsername();         // an account without a user name was read; never cleared
bool &crashUserReported();        // the crash reporter has been told the user; never cleared
bool &isChildProtectionEnabled(); // the account's child-protection switch of the latest dashboard

// The home screen's steps once per run; never reset while it runs.
bool &homeFirstFrameDone();      // the home screen ran its first post-build step
bool &updateScreenClosed();      // the update page went away (set by that page)
bool &inAppNotificationsShown(); // the in-app notices were shown after the update page

} // namespace velmorant
