// Engine stand-ins in a test's own folder, as an installed program has its
// engines: regular files owned by the user running the tests and writable by
// nobody else; and the engine-folder hook pointed at that folder for as long
// as the hook object lives.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <unistd.h>

#include <initializer_list>

namespace velmorant::testing {

inline QString builtEngine(const QString &name)
{
    return QStringLiteral(VELMORANT_BUILD_DIR "/lib/assets/macos/") + name;
}

// Places the build's stand-ins of these names in `folder`: hard links where
// the file system allows (the test must then not change them), else copies;
// `copies` always copies, for a test that changes their owner or mode.
inline void placeEngines(const QString &folder, std::initializer_list<const char *> names, bool copies = false)
{
    for (const char *name : names) {
        const QString from = builtEngine(QLatin1String(name));
        const QString to = folder + QLatin1Char('/') + QLatin1String(name);
        QFile::remove(to);
        if (copies || ::link(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0)
            QFile::copy(from, to);
    }
}

class EngineFolderHook {
public:
    explicit EngineFolderHook(const QString &folder)
        : m_wasSet(qEnvironmentVariableIsSet(kVariable)), m_previous(qgetenv(kVariable))
    {
        qputenv(kVariable, QFile::encodeName(folder));
    }
    ~EngineFolderHook()
    {
        if (m_wasSet)
            qputenv(kVariable, m_previous);
        else
            qunsetenv(kVariable);
    }
    EngineFolderHook(const EngineFolderHook &) = delete;
    EngineFolderHook &operator=(const EngineFolderHook &) = delete;

private:
    static constexpr const char *kVariable = "VELMORANT_ENGINE_FOLDER";
    bool m_wasSet;
    QByteArray m_previous;
};

} // namespace velmorant::testing
