/*
 * Decides whether an engine file may be started as root. checkEngineChain resolves the engine's
 * folder, requires it to lie within the anchor, and then lstats every folder from the anchor down,
 * and finally the file itself, against an owner list and the group/other write bits.
 * checkEngineFile runs that chain first and only then compares the file's SHA-256 with the
 * expected digest, so a file that fails the chain is never read. checkInstalledEngine picks the
 * anchor and owners, then logs any failure and emits startRefused. A shared counter of digests in
 * progress is what engineChecksIdle reports on.
 */
#include "core/utils/cmd/engine_trust.h"

#include "core/localization/localization.h"
#include "core/utils/app_print.h"
#include "core/utils/cmd/commands_unix.h"
#include "core/utils/cmd/process_records.h"
#include "core/utils/cmd/shipped_engines.h"
#include "core/utils/common_util.h"

#include <QCoro/QCoroTimer>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

namespace velmorant {

namespace {

// One step of the chain, by lstat: nothing of it is followed.
EngineTrust checkEntry(const QString &path, bool isFile, const std::vector<uid_t> &owners)
{
    // lstat describes a link itself rather than its target, so a link anywhere in the chain ends
    // as symbolicLink before the type test can see what it points to.
    struct stat entry {};
    if (::lstat(QFile::encodeName(path).constData(), &entry) != 0)
        return EngineTrust::missing;
    if (S_ISLNK(entry.st_mode))
        return EngineTrust::symbolicLink;
    if (isFile ? !S_ISREG(entry.st_mode) : !S_ISDIR(entry.st_mode))
        return EngineTrust::notAFile;
    if (std::find(owners.begin(), owners.end(), entry.st_uid) == owners.end())
        return EngineTrust::foreignOwner;
    // Only the group and other write bits fail; the owner's own may be set. For example, mode 0755
    // passes and 0775 fails.
    if ((entry.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return EngineTrust::writableByOthers;
    return EngineTrust::trusted;
}

// English words for the log line only; the user sees the localized engineNotTrusted text instead.
const char *trustText(EngineTrust trust)
{
    switch (trust) {
    case EngineTrust::trusted:
        return "trusted";
    case EngineTrust::missing:
        return "missing";
    case EngineTrust::symbolicLink:
        return "a symbolic link";
    case EngineTrust::notAFile:
        return "not a file";
    case EngineTrust::foreignOwner:
        return "not owned by root";
    case EngineTrust::writableByOthers:
        return "writable by others";
    case EngineTrust::outsideFolder:
        return "outside the engine folder";
    case EngineTrust::digestUnknown:
        return "not shipped by this build";
    case EngineTrust::digestDiffers:
        return "not the engine this build shipped";
    }
    return "";
}

// One counter for all digestOf calls at once; each raises it on entry and lowers it on exit.
int &checksRunning()
{
    static int running = 0;
    return running;
}

// SHA-256 of the file, a slice per turn of the loop (an engine is megabytes);
// empty when it cannot be read.
QCoro::Task<QByteArray> digestOf(QString path)
{
    constexpr qint64 kSlice = 1 << 20;
    ++checksRunning();
    // The guard lowers the counter on every exit, including the early co_return when the file
    // cannot be opened.
    const auto done = qScopeGuard([] { --checksRunning(); });
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        co_return QByteArray();
    QCryptographicHash hash(QCryptographicHash::Sha256);
    for (;;) {
        const QByteArray slice = file.read(kSlice);
        // read returns empty both at the end and on an error; atEnd tells them apart. A 3 MiB file
        // gives three full slices, then an empty read with atEnd true, so the hash is returned.
        if (slice.isEmpty())
            co_return file.atEnd() ? hash.result() : QByteArray();
        hash.addData(slice);
        // A short slice means the file is nearly done, so only full slices yield to the event loop
        // before the next read.
        if (slice.size() == kSlice)
            co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    }
}

} // namespace

EngineVerdict checkEngineChain(const QString &file, const QString &anchor, const std::vector<uid_t> &owners)
{
    const QFileInfo named(file);
    // The folders as the system resolves them; the file itself is taken as it stands.
    const QString folder = QFileInfo(named.absolutePath()).canonicalFilePath();
    const QString top = QFileInfo(anchor).canonicalFilePath();
    // canonicalFilePath is empty for a path that does not exist, so a missing folder or anchor
    // fails here.
    if (folder.isEmpty() || top.isEmpty())
        return {EngineTrust::missing, named.absolutePath()};
    const QString enginePath = folder + QLatin1Char('/') + named.fileName();
    // The trailing slash keeps /opt/eng from admitting /opt/engine; a top of "/" already ends in
    // one.
    if (folder != top && !folder.startsWith(top == QLatin1String("/") ? top : top + QLatin1Char('/')))
        return {EngineTrust::outsideFolder, folder};
    // From the anchor down to the engine's folder, then the file.
    QStringList chain{top};
    // With top "/" and folder "/usr/lib/x", the chain is "/", "/usr", "/usr/lib", "/usr/lib/x".
    // When folder equals top, the chain holds top alone.
    for (const QString &part : folder.mid(top.size()).split(QLatin1Char('/'), Qt::SkipEmptyParts))
        chain << QDir(chain.last()).filePath(part);
    for (const QString &step : chain)
        if (const EngineTrust trust = checkEntry(step, false, owners); trust != EngineTrust::trusted)
            return {trust, step};
    // The file name is joined unresolved to the canonical folder, so an engine that is itself a
    // link is still caught by lstat.
    return {checkEntry(enginePath, true, owners), enginePath};
}

QCoro::Task<EngineVerdict> checkEngineFile(QString file, QString anchor, QByteArray expectedDigest,
                                           std::vector<uid_t> owners)
{
    EngineVerdict verdict = checkEngineChain(file, anchor, owners);
    if (verdict.trust != EngineTrust::trusted)
        co_return verdict;
    // With no expected digest, nothing is read and the check fails.
    if (expectedDigest.isEmpty())
        co_return EngineVerdict{EngineTrust::digestUnknown, verdict.path};
    // An unreadable file gives an empty digest, which differs from any non-empty expected one.
    if (co_await digestOf(verdict.path) != expectedDigest)
        co_return EngineVerdict{EngineTrust::digestDiffers, verdict.path};
    co_return verdict;
}

bool engineChecksIdle()
{
    return checksRunning() == 0;
}

QCoro::Task<EngineVerdict> checkInstalledEngine(QString name)
{
    const QString folder = installedEngineFolder();
    // When the hook is set, the anchor becomes the hook's folder and the effective user joins root
    // as an allowed owner.
    const bool standIns = !testHook(TestHook::EngineFolder).isEmpty();
    QString anchor = QStringLiteral("/");
    std::vector<uid_t> owners{0};
    if (standIns) {
        anchor = folder;
        owners.push_back(::geteuid());
    }
    const QByteArray expected = shippedEngineDigest(name).value_or(QByteArray());
    const EngineVerdict verdict = co_await checkEngineFile(folder + QLatin1Char('/') + name, anchor, expected, owners);
    // A refusal is both logged and signalled; the verdict is returned whether or not it is
    // trusted.
    if (verdict.trust != EngineTrust::trusted) {
        appPrint(logSystem(), QStringLiteral("vesk %1 is not started as root: %2 is %3")
                                  .arg(name, verdict.path, QLatin1String(trustText(verdict.trust))));
        Q_EMIT CommandsUnix::records().notifier.startRefused(Localization::tr(QStringLiteral("engineNotTrusted"), {name}));
    }
    co_return verdict;
}

} // namespace velmorant
