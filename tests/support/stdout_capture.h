// Catches what this process writes to its standard output (the debug print),
// or to another of its outputs (standard error), in a file, and gives it
// back, also to the real output, at the end.
#pragma once

#include <QFile>
#include <QTemporaryFile>

#include <unistd.h>

#include <cstdio>

namespace velmorant::testing {

class StdoutCapture {
public:
    explicit StdoutCapture(int output = STDOUT_FILENO)
        : m_output(output), m_stream(output == STDERR_FILENO ? stderr : stdout)
    {
        if (!m_file.open())
            return;
        std::fflush(m_stream);
        m_saved = dup(m_output);
        dup2(m_file.handle(), m_output);
    }
    ~StdoutCapture() { finish(); }
    StdoutCapture(const StdoutCapture &) = delete;
    StdoutCapture &operator=(const StdoutCapture &) = delete;

    // Ends the capture (once) and answers everything caught.
    QByteArray finish()
    {
        if (m_saved >= 0) {
            std::fflush(m_stream);
            dup2(m_saved, m_output);
            close(m_saved);
            m_saved = -1;
            QFile caught(m_file.fileName());
            if (caught.open(QIODevice::ReadOnly))
                m_text = caught.readAll();
            std::fwrite(m_text.constData(), 1, static_cast<size_t>(m_text.size()), m_stream);
            std::fflush(m_stream);
        }
        return m_text;
    }

private:
    int m_output;
    std::FILE *m_stream;
    QTemporaryFile m_file;
    int m_saved = -1;
    QByteArray m_text;
};

} // namespace velmorant::testing
