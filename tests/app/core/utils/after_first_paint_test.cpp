#include "core/utils/after_first_paint.h"

#include "support/spin.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QPaintEvent>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>

using velmorant::runAfterFirstPaint;
using velmorant::testing::spinUntil;

namespace {

// Counts its own paints: it stands inside the watched widget.
class CountingChild : public QWidget {
public:
    using QWidget::QWidget;
    int paints = 0;

protected:
    void paintEvent(QPaintEvent *) override { ++paints; }
};

constexpr int kNever = 600000;

// Another watcher of the first paint, which queues its own step on it (as the
// start marks of the benchmarks do).
class PaintListener : public QObject {
public:
    explicit PaintListener(std::function<void()> onPaint) : m_onPaint(std::move(onPaint)) {}

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && m_onPaint) {
            QTimer::singleShot(0, this, m_onPaint);
            m_onPaint = nullptr;
        }
        return false;
    }

private:
    std::function<void()> m_onPaint;
};

} // namespace

TEST(RunAfterFirstPaint, WaitsForAPaintInsideTheWidgetThenRunsOnce)
{
    QWidget view;
    view.resize(200, 200);
    auto *child = new CountingChild(&view);
    child->resize(200, 200);
    int runs = 0;
    int paintsAtRun = -1;
    runAfterFirstPaint(
        &view,
        [&] {
            ++runs;
            paintsAtRun = child->paints;
        },
        kNever);
    QCoreApplication::processEvents();
    EXPECT_EQ(runs, 0) << "nothing is painted while hidden";

    view.show();
    ASSERT_TRUE(spinUntil([&] { return runs == 1; }));
    EXPECT_GE(paintsAtRun, 1);
    child->update();
    EXPECT_TRUE(spinUntil([&] { return child->paints > paintsAtRun; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(runs, 1);
}

TEST(RunAfterFirstPaint, RunsAtTheLatestTimeWhenNothingIsPaintedAndNeverOnceTheWidgetIsGone)
{
    auto gone = std::make_unique<QWidget>();
    QWidget hidden;
    bool goneRan = false;
    bool hiddenRan = false;
    runAfterFirstPaint(
        gone.get(), [&] { goneRan = true; }, 1);
    runAfterFirstPaint(
        &hidden, [&] { hiddenRan = true; }, 1);
    gone.reset();
    // Armed later with the same time: once it has run, the other would have too.
    ASSERT_TRUE(spinUntil([&] { return hiddenRan; }));
    QCoreApplication::processEvents();
    EXPECT_FALSE(goneRan);
}

TEST(RunAfterFirstPaint, RunsAfterWhatElseTheSamePaintQueued)
{
    QStringList order;
    // Installed first, so its filter sees the paint after the watch's own.
    PaintListener listener([&] { order << QStringLiteral("other"); });
    QCoreApplication::instance()->installEventFilter(&listener);
    QWidget view;
    view.resize(200, 200);
    runAfterFirstPaint(
        &view, [&] { order << QStringLiteral("action"); }, kNever);
    view.show();
    ASSERT_TRUE(spinUntil([&] { return order.size() == 2; }));
    QCoreApplication::instance()->removeEventFilter(&listener);
    EXPECT_EQ(order, (QStringList{QStringLiteral("other"), QStringLiteral("action")}));
}
