#include "core/utils/cmd/blocking_batch.h"

#include "core/utils/cmd/sudo_run.h"
#include "core/utils/cmd/tool_path.h"

#include <algorithm>

namespace velmorant {

BlockingBatch::~BlockingBatch()
{
    for (QProcess *process : m_owned) {
        if (ended(process)) {
            delete process;
            continue;
        }
        process->kill();
        // Not deleted: ~QProcess would wait for it without a bound. The
        // program ends right after the batch.
        process->setParent(nullptr);
    }
}

QProcess *BlockingBatch::start(const QString &program, const QStringList &arguments)
{
    auto *process = new QProcess;
    m_owned.push_back(process);
    process->start(toolPath(program), arguments);
    return process->state() == QProcess::NotRunning ? nullptr : process;
}

QProcess *BlockingBatch::startUnderSudo(const QStringList &arguments, const QString &password)
{
    auto *process = new QProcess;
    m_owned.push_back(process);
    const QStringList sudoArguments = prepareSudo(*process, arguments, password, false);
    process->start(toolPath(QStringLiteral("sudo")), sudoArguments);
    return process->state() == QProcess::NotRunning ? nullptr : process;
}

void BlockingBatch::watch(const QPointer<QProcess> &process)
{
    if (process)
        m_watched.push_back(process);
}

bool BlockingBatch::waitUntil(const std::function<bool()> &done, QDeadlineTimer until)
{
    const QDeadlineTimer deadline = std::min(until, m_deadline);
    // waitForFinished serves only the process it waits for: a few
    // milliseconds each, round the batch, so that each one's prompt is
    // answered and its output read while the others run.
    constexpr int kSliceMs = 1;
    while (!done()) {
        bool running = false;
        const auto serve = [&](QProcess *process) {
            if (ended(process) || deadline.hasExpired())
                return;
            running = true;
            process->waitForFinished(static_cast<int>(std::min<qint64>(kSliceMs, deadline.remainingTime())));
        };
        for (QProcess *process : m_owned)
            serve(process);
        for (const QPointer<QProcess> &process : m_watched)
            serve(process.data());
        if (!running)
            return done();
    }
    return true;
}

bool BlockingBatch::waitForAll()
{
    return waitUntil([this] {
        return std::all_of(m_owned.begin(), m_owned.end(), [](const QProcess *p) { return ended(p); })
               && std::all_of(m_watched.begin(), m_watched.end(),
                              [](const QPointer<QProcess> &p) { return ended(p.data()); });
    });
}

} // namespace velmorant
