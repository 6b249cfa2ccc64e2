// Where the engines' configuration files wait for the engine to read them.
#pragma once

#include <QString>

namespace velmorant {

// The folder of this run, made at its first use in the temporary folder as
// "velmorant-engines-XXXXXX" (mode 0700) and held for the life of the process
// (a lock on it, which the system lets go however the process ends), so that
// another start sees it is in use; removed at an orderly exit. Throws
// std::runtime_error when it cannot be made.
QString engineConfigFolder();

// Removes the engine folders that earlier runs of this user left in the
// temporary folder (a run ended by a signal or killed leaves its own): only
// folders named as engineConfigFolder names them, owned by this user, no
// links, and held by no running program (another data folder's instance
// holds its own). How many went.
int removeLeftEngineFolders();

} // namespace velmorant
