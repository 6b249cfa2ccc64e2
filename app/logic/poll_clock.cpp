/*
 * Gives the whole process one clock with wall time from QDateTime and timers backed by QTimer.
 * Each timer starts at construction, is one-shot unless asked to repeat, and calls its callback on
 * timeout. Destroying the returned handle stops and disconnects the QTimer before deleting it
 * later.
 */
#include "logic/poll_clock.h"

#include <QTimer>

namespace velmorant {

namespace {

class QtPollTimer : public PollTimer {
public:
    QtPollTimer(int intervalMs, bool repeat, std::function<void()> onTimeout) : m_timer(new QTimer)
    {
        m_timer->setSingleShot(!repeat);
        m_timer->setInterval(intervalMs);
        QObject::connect(m_timer, &QTimer::timeout, std::move(onTimeout));
        m_timer->start();
    }
    // A timer is often replaced from its own timeout: the QTimer goes later.
    ~QtPollTimer() override
    {
        m_timer->stop();
        m_timer->disconnect();
        m_timer->deleteLater();
    }

private:
    QTimer *m_timer;
};

class SystemClock : public PollClock {
public:
    QDateTime now() const override { return QDateTime::currentDateTime(); }
    std::unique_ptr<PollTimer> startTimer(int intervalMs, bool repeat, std::function<void()> onTimeout) override
    {
        return std::make_unique<QtPollTimer>(intervalMs, repeat, std::move(onTimeout));
    }
};

} // namespace

PollClock &PollClock::system()
{
    // Created on first use and shared by every caller.
    static SystemClock clock;
    return clock;
}

} // namespace velmorant
