#include "core/utils/in_turns.h"

#include <QAbstractEventDispatcher>
#include <QCoro/QCoroTimer>
#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>

#include <memory>

namespace velmorant {

namespace {

// The clock of the loop's turn: restarted each time the dispatcher wakes for
// a pass over what is pending, which the dispatcher of this thread announces.
struct TurnClock {
    QElapsedTimer clock;
    QPointer<QAbstractEventDispatcher> watched;
};

TurnClock &turnClock()
{
    static TurnClock turn;
    QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance();
    if (dispatcher && dispatcher != turn.watched) {
        turn.watched = dispatcher;
        QObject::connect(dispatcher, &QAbstractEventDispatcher::awake, dispatcher, [] { turnClock().clock.restart(); });
        turn.clock.start();
    }
    if (!turn.clock.isValid())
        turn.clock.start();
    return turn;
}

bool turnUsedUp(std::chrono::microseconds share)
{
    return std::chrono::nanoseconds(turnClock().clock.nsecsElapsed()) >= share;
}

} // namespace

QCoro::Task<void> inTurns(std::function<bool()> step, std::chrono::microseconds share)
{
    const std::chrono::milliseconds nextTurn(0);
    if (turnUsedUp(share))
        co_await QCoro::sleepFor(nextTurn);
    while (!step()) {
        if (!turnUsedUp(share))
            continue;
        co_await QCoro::sleepFor(nextTurn);
    }
}

void inTurnsOf(QObject *context, std::function<bool()> step, std::chrono::microseconds share)
{
    auto turn = std::make_shared<std::function<void()>>();
    // The pending timer holds the turn; the turn holds itself only weakly.
    *turn = [context, share, step = std::move(step), weakTurn = std::weak_ptr(turn)] {
        while (!step()) {
            if (!turnUsedUp(share))
                continue;
            if (const auto next = weakTurn.lock())
                QTimer::singleShot(0, context, [next] { (*next)(); });
            return;
        }
    };
    QTimer::singleShot(0, context, [turn] { (*turn)(); });
}

} // namespace velmorant
