// Catches what this process writes to its standard output (the debug print)
// in a file, and gives it back, also to the real output, at the end.
#pragma once

#include <QFile>
#include <QTemporaryFile>

#include <unistd.h>

#include <cstdio>

namespace velmorant::testing {

class StdoutCapture {
public:
    StdoutCapture()
    {
        if (!m_file.open())
            return;
        std::fflush(stdout);
        m_saved = dup(STDOUT_FILENO);
        dup2(m_file.handle(), STDOUT_FILENO);
    }
    ~StdoutCapture() { finish(); }
    StdoutCapture(const StdoutCapture &) = delete;
    StdoutCapture &operator=(const StdoutCapture &) = delete;

    // Ends the capture (once) and answers everything caught.
    QByteArray finish()
    {
        if (m_saved >= 0) {
            std::fflush(stdout);
            dup2(m_saved, STDOUT_FILENO);
            close(m_saved);
            m_saved = -1;
            QFile caught(m_file.fileName());
            if (caught.open(QIODevice::ReadOnly))
                m_text = caught.readAll();
            std::fwrite(m_text.constData(), 1, static_cast<size_t>(m_text.size()), stdout);
            std::fflush(stdout);
        }
        return m_text;
    }

private:
    QTemporaryFile m_file;
    int m_saved = -1;
    QByteArray m_text;
};

} // namespace velmorant::testing
