#include "core/utils/in_turns.h"

#include <QCoro/QCoroTimer>
#include <QElapsedTimer>

namespace velmorant {

QCoro::Task<void> inTurns(std::function<bool()> step, std::chrono::microseconds share)
{
    const qint64 shareNs = std::chrono::nanoseconds(share).count();
    QElapsedTimer turn;
    turn.start();
    while (!step()) {
        if (turn.nsecsElapsed() < shareNs)
            continue;
        const std::chrono::milliseconds nextTurn(0);
        co_await QCoro::sleepFor(nextTurn);
        turn.restart();
    }
}

} // namespace velmorant
