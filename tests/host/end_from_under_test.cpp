#include "end_from_under.h"

#include "support/spin.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QStringList>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::Not;
using velmorant::host::EndFromUnder;
using velmorant::testing::spinUntil;

namespace {

int endsRun = 0;

void countEnd()
{
    std::fprintf(stderr, "the end ran: %d\n", ++endsRun);
}

// exit() called from inside the running loop, as Qt's X11 layer calls it.
[[noreturn]] void exitFromTheLoop(int status)
{
    QTimer::singleShot(0, [status] { std::exit(status); });
    spinUntil([] { return false; });
    std::_Exit(99); // the loop never got there
}

} // namespace

// Whatever calls exit() while the loop runs, the end runs before the process
// goes, once (also when the second quit signal ran it first), and the process
// keeps the status it was given. After the loop (the program's own end) none runs.
TEST(EndFromUnderDeathTest, AnExitUnderTheLoopRunsTheEndOnce)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            EndFromUnder end(countEnd);
            exitFromTheLoop(3);
        },
        ::testing::ExitedWithCode(3), AllOf(HasSubstr("the end ran: 1"), Not(HasSubstr("the end ran: 2"))));
    EXPECT_EXIT(
        {
            EndFromUnder end(countEnd);
            end.endOnce(); // the second quit signal's
            exitFromTheLoop(4);
        },
        ::testing::ExitedWithCode(4), AllOf(HasSubstr("the end ran: 1"), Not(HasSubstr("the end ran: 2"))));
    EXPECT_EXIT(
        {
            {
                EndFromUnder end(countEnd);
            }
            exitFromTheLoop(5);
        },
        ::testing::ExitedWithCode(5), Not(HasSubstr("the end ran")));
}

// The messages Qt prints still reach the handler that was there before, and
// one that comes while the window system still answers ends nothing; the
// earlier handler is back once the object goes.
TEST(EndFromUnder, PassesMessagesOnAndEndsNothingWhileTheDisplayStands)
{
    static QStringList seen;
    seen.clear();
    const QtMessageHandler before =
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &text) { seen << text; });
    bool ended = false;
    {
        EndFromUnder end([&ended] { ended = true; });
        EXPECT_FALSE(EndFromUnder::displayLost());
        qWarning("a warning while the display stands");
        qCritical("a critical message too");
        EXPECT_EQ(seen, QStringList({"a warning while the display stands", "a critical message too"}));
        EXPECT_FALSE(ended);
    }
    qWarning("after it went");
    EXPECT_EQ(seen.size(), 3);
    qInstallMessageHandler(before);
}
