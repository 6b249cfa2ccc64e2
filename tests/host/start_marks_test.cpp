/*
 * Tests StartMarks, an application-wide event filter that writes text lines through a supplied
 * output callback. It writes one "start-mark mapped" line when a window is first exposed and one
 * "start-mark content" line on the first paint inside the widget whose object name was given. When
 * timers are enabled, it also writes a "timer-mark" line for timer ticks. The static install reads
 * environment variables and returns null when nothing is asked for; otherwise it returns an
 * instance parented to the application.
 */
#include "start_marks.h"

#include "support/spin.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QWindow>

#include <algorithm>

using velmorant::host::StartMarks;
using velmorant::testing::spinUntil;

namespace {

// Collects every output line so the tests can count them by prefix.
struct Lines {
    QByteArrayList lines;
    StartMarks::Output output()
    {
        // The lambda captures this, so the Lines must outlive the StartMarks that holds the
        // callback.
        return [this](const QByteArray &line) { lines << line; };
    }
    int count(const QByteArray &prefix) const
    {
        return static_cast<int>(
            std::count_if(lines.begin(), lines.end(), [&](const QByteArray &l) { return l.startsWith(prefix); }));
    }
};

} // namespace

TEST(StartMarks, MarkTheFirstExposureAndTheFirstPaintInsideTheContentOnce)
{
    Lines out;
    StartMarks marks(QStringLiteral("Content"), false, out.output());
    qApp->installEventFilter(&marks);
    QWidget window;
    window.resize(200, 100);
    auto *content = new QWidget(&window);
    content->setObjectName(QStringLiteral("Content"));
    auto *inner = new QWidget(content);
    // The content starts hidden, so the window's first paint happens outside it; that paint alone
    // must not produce a content mark.
    content->hide();
    window.show();
    ASSERT_TRUE(spinUntil([&] { return out.count("start-mark mapped ") == 1; }));
    // The window paints at once; its content is not shown yet.
    window.repaint();
    QCoreApplication::processEvents();
    EXPECT_EQ(out.count("start-mark content "), 0);

    content->show();
    inner->update();
    ASSERT_TRUE(spinUntil([&] { return out.count("start-mark content ") == 1; }));
    // Hiding and showing again re-exposes the window and repaints the content, yet each count
    // stays at one, so each mark is written once.
    window.hide();
    window.show();
    ASSERT_TRUE(spinUntil([&] { return window.windowHandle()->isExposed(); }));
    content->repaint();
    QCoreApplication::processEvents();
    EXPECT_EQ(out.count("start-mark mapped "), 1);
    EXPECT_EQ(out.count("start-mark content "), 1);
    EXPECT_EQ(out.count("timer-mark "), 0) << "timers are marked only when asked";
    // A stamp, later than the mapping.
    const long long mapped = out.lines.first().split(' ').at(2).trimmed().toLongLong();
    const long long painted = out.lines.last().split(' ').at(2).trimmed().toLongLong();
    EXPECT_GT(mapped, 0);
    EXPECT_GE(painted, mapped);
    qApp->removeEventFilter(&marks);
}

TEST(StartMarks, MarkEveryTimerWithItsOwnerAndIntervalWhenAsked)
{
    Lines out;
    // An empty object name is passed with timer marking switched on.
    StartMarks marks(QString(), true, out.output());
    qApp->installEventFilter(&marks);
    QObject owner;
    auto *timer = new QTimer(&owner);
    timer->setObjectName(QStringLiteral("tick"));
    timer->start(5);
    // Waiting for two lines shows that ticks keep being marked, not only the first one.
    ASSERT_TRUE(spinUntil([&] { return out.count("timer-mark ") >= 2; }));
    // Fields 2 to 4 are the timer's class and object name, its parent's class, and its interval,
    // which is 5 ms here.
    const QList<QByteArray> fields = out.lines.first().trimmed().split(' ');
    ASSERT_EQ(fields.size(), 5) << out.lines.first().toStdString();
    EXPECT_EQ(fields[2], "QTimer/tick");
    EXPECT_EQ(fields[3], "QObject");
    EXPECT_EQ(fields[4], "5");
    qApp->removeEventFilter(&marks);
}

TEST(StartMarks, InstallsNothingUnlessAsked)
{
    // With both variables unset, install returns null. Setting the start variable alone is enough
    // to get an instance, and the test deletes that instance itself.
    qunsetenv("VELMORANT_START_MARKS");
    qunsetenv("VELMORANT_TIMER_MARKS");
    EXPECT_EQ(StartMarks::install(*qApp), nullptr);
    qputenv("VELMORANT_START_MARKS", "Content");
    StartMarks *marks = StartMarks::install(*qApp);
    qunsetenv("VELMORANT_START_MARKS");
    ASSERT_NE(marks, nullptr);
    EXPECT_EQ(marks->parent(), qApp);
    delete marks;
}
