// Waiting for the next emission of a signal that a long-lived object emits
// again and again (the controller's "changed").
#include "core/utils/signal_wait.h"

#include "support/spin.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

using namespace velmorant;
using velmorant::testing::spinUntil;

namespace {

class Sender : public QObject {
    Q_OBJECT
Q_SIGNALS:
    void changed();
};

// Everything posted so far has been delivered.
void drain()
{
    bool done = false;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [&done] { done = true; }, Qt::QueuedConnection);
    ASSERT_TRUE(spinUntil([&] { return done; }));
    QCoreApplication::processEvents();
}

QCoro::Task<void> twoWaits(Sender *first, Sender *second, int *stage)
{
    co_await nextEmission(first, &Sender::changed);
    *stage = 1;
    co_await nextEmission(second, &Sender::changed);
    *stage = 2;
}

QCoro::Task<void> boundedWait(Sender *sender, std::chrono::milliseconds bound, std::optional<bool> *emitted)
{
    *emitted = co_await nextEmission(sender, &Sender::changed, bound);
}

} // namespace

TEST(SignalWait, ASecondEmissionBeforeTheResumeNeverResumesALaterWait)
{
    Sender first;
    Sender second;
    int stage = 0;
    twoWaits(&first, &second, &stage);
    Q_EMIT first.changed();
    Q_EMIT first.changed();
    drain();
    EXPECT_EQ(stage, 1) << "the second emission of the first signal let the second wait through";
    Q_EMIT first.changed();
    drain();
    EXPECT_EQ(stage, 1);
    Q_EMIT second.changed();
    ASSERT_TRUE(spinUntil([&] { return stage == 2; }));
    // The frame is gone: emissions now reach nothing of it.
    Q_EMIT first.changed();
    Q_EMIT second.changed();
    Q_EMIT second.changed();
    drain();
}

TEST(SignalWait, ABoundedWaitTellsAnEmissionFromTheBound)
{
    Sender sender;
    std::optional<bool> emitted;
    boundedWait(&sender, std::chrono::hours(1), &emitted);
    Q_EMIT sender.changed();
    Q_EMIT sender.changed();
    ASSERT_TRUE(spinUntil([&] { return emitted.has_value(); }));
    EXPECT_TRUE(*emitted);

    emitted.reset();
    boundedWait(&sender, std::chrono::milliseconds(1), &emitted);
    ASSERT_TRUE(spinUntil([&] { return emitted.has_value(); }));
    EXPECT_FALSE(*emitted) << "nothing emitted: the bound ends the wait";
    Q_EMIT sender.changed(); // after the bound: reaches nothing of the ended wait
    drain();
}

#include "signal_wait_test.moc"
