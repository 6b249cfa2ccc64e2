/*
 * Gives freed heap memory back to the system on glibc, either at once or through QuietRelease,
 * which waits for a span without user input. request installs an application-wide event filter and
 * starts a PollClock timer, and eventFilter flags any input. When the timer fires, elapsed either
 * starts a new span or removes the filter and calls the release function. On other C libraries the
 * release and tuning calls do nothing.
 */
#include "core/utils/memory_release.h"

#include <QCoreApplication>
#include <QEvent>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace velmorant {

void releaseFreedMemory()
{
#if defined(__GLIBC__)
    // An argument of 0 keeps no extra padding at the top of the heap.
    malloc_trim(0);
#endif
}

QuietRelease::QuietRelease(PollClock *clock, std::function<void()> release)
    : m_clock(clock), m_release(std::move(release))
{
}

QuietRelease::~QuietRelease()
{
    // The filter is installed only while a wait is pending, so only then is there one to remove.
    if (m_wait && QCoreApplication::instance())
        QCoreApplication::instance()->removeEventFilter(this);
}

void QuietRelease::request()
{
    if (m_wait)
        return;
    // Watched only while a hand-back waits: no cost on every event otherwise.
    if (QCoreApplication::instance())
        QCoreApplication::instance()->installEventFilter(this);
    arm();
}

void QuietRelease::arm()
{
    m_inputSeen = false;
    m_wait = m_clock->startTimer(kQuietMs, false, [this] { elapsed(); });
}

void QuietRelease::elapsed()
{
    if (m_inputSeen) {
        arm(); // the user was busy meanwhile: a whole quiet span more
        return;
    }
    // m_wait is cleared before the release runs, so waiting() is false and a request made from
    // inside the release starts a new wait.
    m_wait.reset();
    if (QCoreApplication::instance())
        QCoreApplication::instance()->removeEventFilter(this);
    m_release();
}

bool QuietRelease::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
        m_inputSeen = true;
        break;
    default:
        break;
    }
    // Input is only noted, never consumed: the event goes on to its target.
    return QObject::eventFilter(watched, event);
}

void spreadFreeingCost()
{
#if defined(__GLIBC__)
    // A fast-bin limit of 0 turns the fast lists off.
    mallopt(M_MXFAST, 0);
#endif
}

} // namespace velmorant
