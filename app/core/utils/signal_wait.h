#pragma once

#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTask>
#include <QObject>
#include <QTimer>

#include <chrono>
#include <optional>

namespace velmorant {

// Passes the first emission it is given on, once. QCoro's own wait for a
// signal resumes through a queued call: a sender that emits again before that
// call has run queues a second resume, which Qt delivers even after the wait
// has ended and its frame is gone. Waiting on this relay instead, which lives
// in the waiting frame, the second never comes and a pending one goes with it.
class EmissionRelay : public QObject {
    Q_OBJECT
public:
    bool timedOut = false;
    void pass()
    {
        if (m_passed)
            return;
        m_passed = true;
        Q_EMIT passed();
    }
Q_SIGNALS:
    void passed();

private:
    bool m_passed = false;
};

// Completes on the sender's next emission of `signal` (true), or once `bound`
// has passed without one (false), on a later turn of the loop: never inside the
// emission. For senders that outlive the wait and emit the signal more than
// once, and for those whose own code goes on after the emission while the
// waiter may end them.
template <class Sender, class Signal>
QCoro::Task<bool> nextEmission(Sender *sender, Signal signal,
                               std::optional<std::chrono::milliseconds> bound = std::nullopt)
{
    EmissionRelay relay;
    QObject::connect(sender, signal, &relay, &EmissionRelay::pass);
    QTimer limit;
    if (bound) {
        limit.setSingleShot(true);
        QObject::connect(&limit, &QTimer::timeout, &relay, [&relay] {
            relay.timedOut = true;
            relay.pass();
        });
        limit.start(*bound);
    }
    co_await qCoro(&relay, &EmissionRelay::passed);
    co_return !relay.timedOut;
}

} // namespace velmorant
