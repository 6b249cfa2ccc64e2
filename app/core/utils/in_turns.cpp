#include "core/utils/in_turns.h"

#include <QCoro/QCoroTimer>
#include <QElapsedTimer>
#include <QTimer>

#include <memory>

namespace velmorant {

QCoro::Task<void> inTurns(std::function<bool()> step, std::chrono::microseconds share)
{
    auto turn = std::make_shared<QElapsedTimer>();
    turn->start();
    co_await inTurns(std::move(step), std::move(turn), share);
}

QCoro::Task<void> inTurns(std::function<bool()> step, std::shared_ptr<QElapsedTimer> turn, std::chrono::microseconds share)
{
    const qint64 shareNs = std::chrono::nanoseconds(share).count();
    if (turn->nsecsElapsed() >= shareNs) {
        co_await QCoro::sleepFor(std::chrono::milliseconds(0));
        turn->restart();
    }
    while (!step()) {
        if (turn->nsecsElapsed() < shareNs)
            continue;
        const std::chrono::milliseconds nextTurn(0);
        co_await QCoro::sleepFor(nextTurn);
        turn->restart();
    }
}

void inTurnsOf(QObject *context, std::function<bool()> step, std::chrono::microseconds share)
{
    const qint64 shareNs = std::chrono::nanoseconds(share).count();
    auto turn = std::make_shared<std::function<void()>>();
    // The pending timer holds the turn; the turn holds itself only weakly.
    *turn = [context, shareNs, step = std::move(step), weakTurn = std::weak_ptr(turn)] {
        QElapsedTimer clock;
        clock.start();
        while (!step()) {
            if (clock.nsecsElapsed() < shareNs)
                continue;
            if (const auto next = weakTurn.lock())
                QTimer::singleShot(0, context, [next] { (*next)(); });
            return;
        }
    };
    QTimer::singleShot(0, context, [turn] { (*turn)(); });
}

} // namespace velmorant
