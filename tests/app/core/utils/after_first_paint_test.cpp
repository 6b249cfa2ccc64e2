#include "core/utils/after_first_paint.h"

#include "support/spin.h"

#include <gtest/gtest.h>

#include <QPaintEvent>
#include <QWidget>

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

} // namespace

TEST(RunAfterFirstPaint, WaitsForAPaintInsideTheWidgetThenRunsOnce)
{
    QWidget view;
    view.resize(200, 200);
    auto *child = new CountingChild(&view);
    child->resize(200, 200);
    int runs = 0;
    int paintsAtRun = -1;
    runAfterFirstPaint(&view, [&] {
        ++runs;
        paintsAtRun = child->paints;
    }, kNever);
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
    runAfterFirstPaint(gone.get(), [&] { goneRan = true; }, 1);
    runAfterFirstPaint(&hidden, [&] { hiddenRan = true; }, 1);
    gone.reset();
    // Armed later with the same time: once it has run, the other would have too.
    ASSERT_TRUE(spinUntil([&] { return hiddenRan; }));
    QCoreApplication::processEvents();
    EXPECT_FALSE(goneRan);
}
