// The asynchronous chains are C++20 coroutines (QCoro) on Qt's event loop. A
// task that is started and not awaited must still run to its end.
#include <QCoro/QCoroTask>
#include <QCoro/QCoroTimer>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

namespace {

struct Counter {
    int *alive;
    explicit Counter(int *a) : alive(a) { ++*alive; }
    ~Counter() { --*alive; }
};

QCoro::Task<void> twoSteps(std::vector<int> *steps, int *alive)
{
    Counter counter(alive);
    steps->push_back(1);
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(10);
    co_await timer;
    steps->push_back(2);
    timer.start(10);
    co_await timer;
    steps->push_back(3);
}

} // namespace

TEST(Coroutines, TaskStartedWithoutWaitingRunsToItsEnd)
{
    std::vector<int> steps;
    int alive = 0;
    twoSteps(&steps, &alive); // the Task object is dropped at once
    EXPECT_EQ(steps, std::vector<int>{1}) << "runs synchronously up to its first suspension";
    EXPECT_EQ(alive, 1);

    QElapsedTimer timer;
    timer.start();
    while (steps.size() < 3 && timer.elapsed() < 2000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    EXPECT_EQ(steps, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(alive, 0) << "the coroutine's frame was freed at its end";
}
