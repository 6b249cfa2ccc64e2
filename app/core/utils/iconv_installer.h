// The one-time installation of the character-conversion library the engines
// need: an administrator shell command run through the system scripting tool.
#pragma once

#include <QString>

#include <optional>

namespace velmorant {

// Where the library goes and where it comes from: the macOS paths, none read from
// the environment (the administrator's command writes to the one and copies the
// other). Tests hand their own paths to the functions below instead.
struct IconvPaths {
    QString systemLibrary;
    QString shippedCopy;  // in the user's home folder, writable by the user
    QString bundledAsset; // inside the application bundle
    QString appExecutable; // the client restarted after the installation

    static IconvPaths standard();
};

// The script handed to osascript; its administrator command copies the bundled
// file to the system library path. Paths reach the shell command only as data:
// quoted for the shell inside double quotes, and the command quoted again as an
// AppleScript text. None when a path holds a control character.
std::optional<QString> iconvInstallScript(const IconvPaths &paths);

// Whether this copy of the program can install the library at all: the copy in
// the home folder is byte for byte the bundled one (compared by SHA-256).
bool iconvCopyUsable(const IconvPaths &paths);

// The digests of the bundled file and of the home folder's copy (a dash for
// one that is missing): what the answer of iconvCopyUsable depends on.
QString iconvCopyFingerprint(const IconvPaths &paths);

// Starts osascript with the script unless the library is there by now. Only when
// the copy in the home folder is byte for byte the bundled one (compared by
// SHA-256); the administrator's command then copies the bundled file, never the
// home folder's, which the user's other programs could swap while the system
// asks for the password. Answers whether the tool was asked to start (false
// also when the copies differ or the tool is missing); nothing waits for it.
bool startIconvInstaller(const IconvPaths &paths);

} // namespace velmorant
