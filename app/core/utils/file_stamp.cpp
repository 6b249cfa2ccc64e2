/*
 * Reads a path's stat record into a FileStamp, folding the modification time's seconds and
 * nanoseconds into one count.
 */
#include "core/utils/file_stamp.h"

#include <QFile>

#include <sys/stat.h>

namespace velmorant {

std::optional<FileStamp> fileStampOf(const QString &path)
{
    struct stat status {};
    // Any stat failure gives none, not only a missing file.
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return std::nullopt;
    // For example, 1 s and 500 ns give 1000000500.
    return FileStamp{static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino),
                     static_cast<std::int64_t>(status.st_size),
                     static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec};
}

} // namespace velmorant
