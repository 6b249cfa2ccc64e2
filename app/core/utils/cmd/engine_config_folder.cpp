#include "core/utils/cmd/engine_config_folder.h"

#include "core/utils/app_print.h"
#include "core/utils/application_end.h"

#include <QDir>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <stdexcept>

namespace velmorant {

namespace {

const QString kFolderPrefix = QStringLiteral("velmorant-engines-");

// A folder opened without following a link, as long as it stays a folder of
// this user's; -1 otherwise.
int openOwnFolder(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat folder {};
    if (::fstat(fd, &folder) != 0 || !S_ISDIR(folder.st_mode) || folder.st_uid != ::geteuid()) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Whether the path still names the folder open at `fd` (another start may
// have removed it between its making and its lock).
bool stillNamed(int fd, const QString &path)
{
    struct stat held {};
    struct stat named {};
    return ::fstat(fd, &held) == 0 && ::lstat(QFile::encodeName(path).constData(), &named) == 0
           && held.st_ino == named.st_ino && held.st_dev == named.st_dev;
}

// The run's folder and the lock that marks it in use.
class HeldFolder {
public:
    HeldFolder()
    {
        // A start that cleans up may take a folder made a moment ago for
        // left behind, before its lock: then another one is made.
        for (int attempt = 0; attempt < 8 && m_fd < 0; ++attempt) {
            m_folder = std::make_unique<QTemporaryDir>(QDir::tempPath() + QLatin1Char('/') + kFolderPrefix
                                                       + QStringLiteral("XXXXXX")); // 0700
            if (!m_folder->isValid())
                break;
            const int fd = openOwnFolder(m_folder->path());
            if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0 && stillNamed(fd, m_folder->path())) {
                m_fd = fd;
                break;
            }
            if (fd >= 0)
                ::close(fd);
        }
    }
    ~HeldFolder()
    {
        m_folder.reset(); // removed first, then let go
        if (m_fd >= 0)
            ::close(m_fd);
    }
    HeldFolder(const HeldFolder &) = delete;
    HeldFolder &operator=(const HeldFolder &) = delete;

    bool isValid() const { return m_fd >= 0; }
    QString path() const { return m_folder ? m_folder->path() : QString(); }

private:
    std::unique_ptr<QTemporaryDir> m_folder;
    int m_fd = -1;
};

std::unique_ptr<HeldFolder> &heldFolder()
{
    static auto *const held = new std::unique_ptr<HeldFolder>;
    return *held;
}

} // namespace

QString engineConfigFolder()
{
    std::unique_ptr<HeldFolder> &folder = heldFolder();
    if (!folder) {
        folder = std::make_unique<HeldFolder>();
        // Removed as the application goes; after an end from under the loop
        // the next start's clean-up removes it.
        releaseWithApplication([] { heldFolder().reset(); });
    }
    if (!folder->isValid())
        throw std::runtime_error("no folder for the engine configuration");
    return folder->path();
}

int removeLeftEngineFolders()
{
    int removed = 0;
    const QDir temporary(QDir::tempPath());
    const QStringList names = temporary.entryList({kFolderPrefix + QStringLiteral("??????")},
                                                  QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    for (const QString &name : names) {
        const QString path = temporary.filePath(name);
        const int fd = openOwnFolder(path);
        if (fd < 0)
            continue; // another user's, a link, or gone
        // Held: a running program (this one or one of another data folder) uses it.
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && stillNamed(fd, path) && QDir(path).removeRecursively())
            ++removed;
        ::close(fd);
    }
    if (removed > 0)
        appPrint(logSystem(), QStringLiteral("vesk removed %1 engine folders earlier runs left").arg(removed));
    return removed;
}

} // namespace velmorant
