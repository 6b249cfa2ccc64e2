#pragma once

#include <QProcessEnvironment>
#include <QStringList>
#include <QTemporaryDir>

#include <vector>

namespace velmorant::testing {

// Puts the stand-ins of the macOS tools first on PATH (for this process and the
// children it starts) with a fresh state folder, and reads back what they were asked.
class StandinTools {
public:
    StandinTools();
    ~StandinTools();
    StandinTools(const StandinTools &) = delete;
    StandinTools &operator=(const StandinTools &) = delete;

    static QString binDir();
    QString stateDir() const { return m_dir.path(); }
    QProcessEnvironment environment() const;

    void setSudoPassword(const QString &password);
    void script(const QString &tool, const QString &stdoutText, int exitCode = 0, const QString &stderrText = {});

    // Every recorded call, each as the tool's name followed by its arguments.
    std::vector<QStringList> calls() const;
    std::vector<QStringList> callsOf(const QString &tool) const;

private:
    QTemporaryDir m_dir;
    QByteArray m_previousPath;
    QByteArray m_previousStateDir;
};

} // namespace velmorant::testing
