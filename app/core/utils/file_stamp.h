#pragma once

#include <QString>

#include <cstdint>
#include <optional>

namespace velmorant {

// What tells a rewritten or replaced file from the one seen before without
// reading it: the file's identity, its size and its modification time.
struct FileStamp {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::int64_t modifiedNs = 0; // since the epoch

    bool operator==(const FileStamp &) const = default;
};

// None when nothing is at the path.
std::optional<FileStamp> fileStampOf(const QString &path);

} // namespace velmorant
