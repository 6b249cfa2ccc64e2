// Where the system tools are started from. Tools that may receive the
// administrator password (sudo above all) are never looked up on PATH: a fake
// one earlier on a user's PATH would receive it.
#pragma once

#include "env.h"

#include <QString>
#include <QStringList>

namespace velmorant {

inline constexpr const char *kToolFolderVariable = testHookVariable(TestHook::ToolFolder);

// The folders of the test hook ToolFolder (":"-separated, searched in order;
// tests and a local run point it at the stand-ins), else the system's own:
// /usr/bin, /bin, /usr/sbin, /sbin.
QStringList toolFolders();

// The path a program is started from: a name with a "/" stays as it is; a bare
// name is the first executable file of that name in the tool folders, and
// when none has one, that name in the first folder (the start then fails
// instead of searching PATH).
QString toolPath(const QString &program);

} // namespace velmorant
