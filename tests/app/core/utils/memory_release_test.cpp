// The hand-back of freed memory waits for a pause in the user's input.
#include "core/utils/memory_release.h"

#include "support/virtual_clock.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QWheelEvent>

#include <gtest/gtest.h>

using namespace velmorant;
using velmorant::testing::VirtualClock;

namespace {

void sendInput(QObject *to, QEvent::Type type)
{
    if (type == QEvent::Wheel) {
        QWheelEvent wheel(QPointF(5, 5), QPointF(5, 5), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(to, &wheel);
        return;
    }
    QKeyEvent key(type, Qt::Key_Down, Qt::NoModifier);
    QCoreApplication::sendEvent(to, &key);
}

} // namespace

TEST(QuietRelease, WaitsForAQuietSpanAndRunsOnceForEveryRequestMadeMeanwhile)
{
    VirtualClock clock;
    int released = 0;
    QObject target;
    {
        QuietRelease release(&clock, [&] { ++released; });
        release.request();
        release.request();
        clock.advance(QuietRelease::kQuietMs - 1);
        EXPECT_EQ(released, 0);
        clock.advance(1);
        EXPECT_EQ(released, 1) << "two requests, one hand-back";
        EXPECT_FALSE(release.waiting());

        // Input while it waits puts it off by a whole quiet span, whatever the kind.
        for (QEvent::Type input : {QEvent::KeyPress, QEvent::Wheel}) {
            const int before = released;
            release.request();
            clock.advance(QuietRelease::kQuietMs / 2);
            sendInput(&target, input);
            clock.advance(QuietRelease::kQuietMs);
            EXPECT_EQ(released, before) << input;
            clock.advance(QuietRelease::kQuietMs);
            EXPECT_EQ(released, before + 1) << input;
        }

        // Other events are not the user's: they do not put it off.
        release.request();
        QEvent timer(QEvent::Timer);
        QCoreApplication::sendEvent(&target, &timer);
        clock.advance(QuietRelease::kQuietMs);
        EXPECT_EQ(released, 4);

        release.request(); // gone before the span ends: nothing runs, nothing watches
    }
    clock.advance(10 * QuietRelease::kQuietMs);
    sendInput(&target, QEvent::KeyPress);
    EXPECT_EQ(released, 4);
}
