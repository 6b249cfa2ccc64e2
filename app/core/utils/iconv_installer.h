// The one-time installation of the character-conversion library the engines
// need: an administrator shell command run through the system scripting tool.
#pragma once

#include <QString>

#include <optional>

namespace velmorant {

// Where the library goes and where it comes from. Settings with the macOS
// defaults: VELMORANT_ICONV_SYSTEM_LIBRARY (the system library),
// VELMORANT_ICONV_ASSET (the copy inside the application bundle) and
// VELMORANT_APP_EXECUTABLE (the client restarted after the installation); the
// copy to install lies in the user's home folder.
struct IconvPaths {
    QString systemLibrary;
    QString shippedCopy;
    QString bundledAsset;
    QString appExecutable;

    static IconvPaths fromSettings();
};

// The script handed to osascript. Paths reach the shell command only as data:
// quoted for the shell inside double quotes, and the command quoted again as an
// AppleScript text. None when a path holds a control character.
std::optional<QString> iconvInstallScript(const IconvPaths &paths);

// Starts osascript with the script unless the library is there by now. The copy
// in the home folder is installed only when it is byte for byte the bundled one
// (compared by SHA-256): that folder is writable by the user, the destination is
// not. Answers whether the tool was asked to start; nothing waits for it.
bool startIconvInstaller(const IconvPaths &paths);

} // namespace velmorant
