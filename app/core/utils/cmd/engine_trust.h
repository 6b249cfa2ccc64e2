// An engine that runs as root must be one only an administrator can change:
// otherwise any program of the user's could put its own in its place and be
// started as root at the next connection.
#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>

#include <sys/types.h>

#include <vector>

namespace velmorant {

enum class EngineTrust {
    trusted,
    missing,          // nothing there, or it cannot be read
    symbolicLink,     // the engine is a link: what it names may change under it
    notAFile,         // a folder or a device where the engine should be
    foreignOwner,     // the file or a folder above it belongs to another user
    writableByOthers, // the file or a folder above it is writable by its group or others
    outsideFolder,    // the engine folder resolves outside the folder it must stay in
    digestUnknown,    // the build shipped no engine of that name
    digestDiffers,    // its bytes are not the ones the build shipped
};

struct EngineVerdict {
    EngineTrust trust = EngineTrust::missing;
    QString path; // the engine's resolved path; when not trusted, the file or folder at fault
};

// The ownership part of the check: `file` must be a regular file (not a link)
// and it and every folder from `anchor` down to it ("/": every folder) owned
// by one of `owners` and not writable by its group or others. The folders are
// taken as the system resolves them.
EngineVerdict checkEngineChain(const QString &file, const QString &anchor, const std::vector<uid_t> &owners);

// The whole check: the chain as above with root as the owner, then the file's
// SHA-256 (read a slice per loop turn) against `expectedDigest` (empty: none
// known, which fails).
QCoro::Task<EngineVerdict> checkEngineFile(QString file, QString anchor, QByteArray expectedDigest,
                                           std::vector<uid_t> owners = {0});

// The named file of the installed engine folder (installedEngineFolder),
// checked for a start as root against the digest the build compiled in
// (shippedEngineDigest), never one from the settings. In a build with test
// hooks and the EngineFolder hook set, the hook's folder is the anchor (a
// test's folder lies in a temporary folder every user may write) and the user
// running the tests may own the files too.
// A failure is logged and told to the user (CommandNotifier::startRefused).
QCoro::Task<EngineVerdict> checkInstalledEngine(QString name);

// No check is reading an engine (it reads over several turns of the loop).
bool engineChecksIdle();

} // namespace velmorant
