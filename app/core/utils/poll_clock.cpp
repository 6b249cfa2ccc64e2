/*
 * Implements PollClock::system(): time read from QDateTime, and timers as heap QTimers wrapped in
 * QtPollTimer, which cancels its timer when destroyed.
 */
#include "core/utils/poll_clock.h"

#include <QTimer>

namespace velmorant {

namespace {

class QtPollTimer : public PollTimer {
public:
    QtPollTimer(int intervalMs, bool repeat, std::function<void()> onTimeout) : m_timer(new QTimer)
    {
        m_timer->setSingleShot(!repeat);
        m_timer->setInterval(intervalMs);
        // The lambda holds its own copy of the shared flag. Resetting the flag after onTimeout is
        // therefore still valid if the QtPollTimer was destroyed during the callback.
        QObject::connect(m_timer, &QTimer::timeout, [firing = m_firing, onTimeout = std::move(onTimeout)] {
            *firing = true;
            onTimeout();
            *firing = false;
        });
        m_timer->start();
    }
    // A timer is often replaced from its own timeout: then the QTimer goes
    // once its signal has returned.
    ~QtPollTimer() override
    {
        // Destroyed inside its own timeout, the QTimer is still emitting. It is stopped and
        // unhooked now, and deleted once control returns to the loop.
        if (*m_firing) {
            m_timer->stop();
            m_timer->disconnect();
            m_timer->deleteLater();
        } else {
            delete m_timer;
        }
    }

private:
    std::shared_ptr<bool> m_firing = std::make_shared<bool>(false);
    QTimer *m_timer;
};

class SystemClock : public PollClock {
public:
    QDateTime now() const override { return QDateTime::currentDateTime(); }
    qint64 nowMs() const override { return QDateTime::currentMSecsSinceEpoch(); }
    std::unique_ptr<PollTimer> startTimer(int intervalMs, bool repeat, std::function<void()> onTimeout) override
    {
        return std::make_unique<QtPollTimer>(intervalMs, repeat, std::move(onTimeout));
    }
};

} // namespace

PollClock &PollClock::system()
{
    // One instance for the whole process, made on first use.
    static SystemClock clock;
    return clock;
}

} // namespace velmorant
