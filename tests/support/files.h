// File helpers for tests.
#pragma once

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include <sys/resource.h>

namespace velmorant::testing {

// The whole file, empty when it cannot be read.
inline QByteArray fileContent(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Writes the whole file; false when it cannot be written.
inline bool writeFileContent(const QString &path, const QByteArray &content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size() && file.flush();
}

// Writes the file, its folder made first; a failure fails the test.
inline void writeFile(const QString &path, const QByteArray &bytes)
{
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
    ASSERT_TRUE(writeFileContent(path, bytes));
}

// Makes file writes of this process fail beyond a size (the limit binds root
// too, unlike file modes), to show what a full disk does to a writer.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &m_previous);
        m_previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limited = m_previous;
        limited.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limited);
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &m_previous);
        std::signal(SIGXFSZ, m_previousHandler);
    }
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

private:
    rlimit m_previous{};
    void (*m_previousHandler)(int) = nullptr;
};

// Leaves this process no free file handle (the limit binds root too, unlike
// file modes): every open fails with "too many open files" until it goes.
class NoFreeFileHandles {
public:
    NoFreeFileHandles()
    {
        getrlimit(RLIMIT_NOFILE, &m_previous);
        int highest = 2;
        for (const QString &name : QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System))
            highest = std::max(highest, name.toInt());
        rlimit limited = m_previous;
        limited.rlim_cur = static_cast<rlim_t>(highest) + 2; // the listing's own handle is gone again
        setrlimit(RLIMIT_NOFILE, &limited);
        // The gaps below the limit filled.
        for (int handle = ::open("/dev/null", O_RDONLY); handle >= 0; handle = ::open("/dev/null", O_RDONLY))
            m_filled.push_back(handle);
    }
    ~NoFreeFileHandles()
    {
        for (const int handle : m_filled)
            ::close(handle);
        setrlimit(RLIMIT_NOFILE, &m_previous);
    }
    NoFreeFileHandles(const NoFreeFileHandles &) = delete;
    NoFreeFileHandles &operator=(const NoFreeFileHandles &) = delete;

private:
    rlimit m_previous{};
    std::vector<int> m_filled;
};

} // namespace velmorant::testing
