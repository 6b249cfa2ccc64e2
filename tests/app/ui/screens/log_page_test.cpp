// The log page over a log controller that records (as in a debug build).
#include "ui/screens/log/log_page.h"

#include "logic/log_controller.h"

#include "support/screen_test_fixture.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QListWidget>
#include <QScrollBar>
#include <QTest>

using namespace velmorant;
using velmorant::testing::settleUntil;

namespace {

// Installs a LogController whose constructor argument returns true, so lines are recorded, before
// any test opens the page through the /LOG route.
class LogPageTest : public velmorant::testing::ScreenTest {
protected:
    void SetUp() override
    {
        ScreenTest::SetUp();
        DependencyContainer::lazyPut<LogController>([] { return std::make_unique<LogController>([] { return true; }); });
    }
    LogController &log() { return DependencyContainer::find<LogController>(); }
    LogPage *open()
    {
        auto *page = qobject_cast<LogPage *>(openRoute(QStringLiteral("/LOG")));
        EXPECT_NE(page, nullptr);
        return page;
    }
    // Emits the lines numbered from to to-1, with the number in the bracket and the number mod 250
    // as the last address byte. For example, i = 4990 gives 203.0.113.240. settle() lets the page
    // show the lines before the test reads them.
    void lines(int from, int to)
    {
        for (int i = from; i < to; ++i)
            log().emitVal(QStringLiteral("sing-box[%1] INFO outbound/vless: connection to 203.0.113.%2:443 established")
                              .arg(i)
                              .arg(i % 250));
        settle();
    }
    // Reads the list widget row by row, so it reports what the page displays, not the controller's
    // lines.
    static QStringList shown(LogPage *page)
    {
        QStringList texts;
        for (int i = 0; i < page->scrollController()->count(); ++i)
            texts << page->scrollController()->item(i)->text();
        return texts;
    }
    static void tap(LogPage *page, const char *name)
    {
        QTest::mouseClick(page->findChild<QWidget *>(QString::fromLatin1(name)), Qt::LeftButton);
        settle();
    }
};

} // namespace

TEST_F(LogPageTest, AnEmptyPageThenLinesThatKeepTheScrollPositionJumpToEndAndClear)
{
    LogPage *page = open();
    QScrollBar *bar = page->scrollController()->verticalScrollBar();
    EXPECT_TRUE(shown(page).isEmpty());
    EXPECT_TRUE(page->findChild<QWidget *>(QStringLiteral("bottomBar"))->isVisible());
    inBothLanguages([&] {
        EXPECT_EQ(page->findChild<QWidget *>(QStringLiteral("bottomBar"))->layoutDirection(), Qt::LeftToRight);
        render(QStringLiteral("log_empty"));
    });

    // A short list: to the end leaves it where it is.
    lines(0, 3);
    // Three lines fit without scrolling, so the bar's maximum is 0 and jumping to the end leaves
    // the value at 0.
    tap(page, "toEnd");
    EXPECT_EQ(bar->value(), 0);
    EXPECT_EQ(bar->maximum(), 0);

    lines(3, 200);
    ASSERT_GT(bar->maximum(), 200);
    // With 200 lines the list scrolls. The position is set mid-list to show that 30 more lines
    // leave it at 120 instead of following the end.
    bar->setValue(120);
    lines(200, 230);
    EXPECT_EQ(shown(page).size(), 230);
    EXPECT_EQ(shown(page).last(), log().logLines().last());
    EXPECT_EQ(bar->value(), 120) << "a new line does not move the list";
    inBothLanguages([&] { render(QStringLiteral("log_lines")); });

    tap(page, "toEnd");
    EXPECT_EQ(bar->value(), bar->maximum());
    // clear empties both the controller's line list and its joined text, and the page's rows
    // follow.
    tap(page, "clear");
    EXPECT_TRUE(log().logLines().isEmpty());
    EXPECT_TRUE(log().logText().isEmpty());
    EXPECT_TRUE(shown(page).isEmpty());
}

TEST_F(LogPageTest, TheControllerAndThePageKeepTheNewestFiveThousandLines)
{
    LogPage *page = open();
    lines(0, 4990);
    lines(4990, 5012);
    ASSERT_EQ(log().logLines().size(), 5000);
    EXPECT_TRUE(log().logLines().first().startsWith(QStringLiteral("sing-box[12] ")));
    EXPECT_TRUE(log().logText().startsWith(QStringLiteral("sing-box[12] ")));
    EXPECT_TRUE(log().logText().endsWith(QStringLiteral("203.0.113.11:443 established")));
    const QStringList rows = shown(page);
    ASSERT_EQ(rows.size(), 5000);
    EXPECT_EQ(rows, log().logLines());
}

TEST_F(LogPageTest, CopyControlsCopyALineOrEverything)
{
    LogPage *page = open();
    lines(0, 3);
    QListWidget *list = page->scrollController();
    const QRect second = list->visualRect(list->model()->index(1, 0));
    // This click lands 8 pixels in from the row's left edge, where a click copies that row's line.
    // The same click at the row's center, on the text, copies nothing.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(second.left() + 8, second.center().y()));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), log().logLines().at(1));
    // A click on the text itself copies nothing.
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(second.center().x(), second.center().y()));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("before"));

    // copyAll copies every line joined by newlines, with no newline after the last one.
    tap(page, "copyAll");
    EXPECT_EQ(QGuiApplication::clipboard()->text(), log().logLines().join(QLatin1Char('\n')));
}
