/*
 * Tests the bottom-sheet helpers against the global dialog host. The title-truncation rule is
 * checked first as a pure function. Then the notice and retry sheets are opened in both locales
 * and found through the host's top layer. The tests check the layout, the rendered output and
 * which inputs close each sheet. Global state is changed and restored: the locale ends on English,
 * and the program-exit ender is swapped for a recorder and cleared at the end.
 */
#include "ui/widgets/app_bottom_sheets.h"

#include "ui/widgets/app_buttons.h"
#include "logic/program_exit.h"
#include "ui/widgets/dialog_host.h"

#include "support/renders.h"
#include "support/root_view_fixture.h"
#include "support/settle.h"

#include <QDir>
#include <QLabel>
#include <QScrollArea>
#include <QTest>

using namespace velmorant;
using velmorant::testing::settleUntil;
using velmorant::testing::spinUntil;

namespace {

using Sheets = velmorant::testing::ShownRootViewTest;

// Returns the layer the global dialog host has on top, or null when none is open.
Layer *top()
{
    return DialogHost::global()->topLayer();
}

// Sets only title and body, so a test can leave either absent with std::nullopt.
InAppNotification notice(std::optional<std::string> title, std::optional<std::string> body)
{
    InAppNotification n;
    n.title = std::move(title);
    n.body = std::move(body);
    return n;
}

using velmorant::testing::saveRender;

} // namespace

// Traced cases: 28 'a's become 27 plus "...". 25 'a's plus the two-unit emoji fill exactly 27
// units and stay whole. With 26 'a's the emoji would cross unit 27, so it is dropped entirely. An
// empty title stays empty with no ellipsis.
TEST(NoticeTitle, IsCutAfter27UnitsWithoutSplittingACharacter)
{
    const QString emoji = QStringLiteral("\U0001F600"); // two UTF-16 units
    const struct {
        QString title;
        QString shown;
    } cases[] = {
        {QString(27, QLatin1Char('a')), QString(27, QLatin1Char('a'))},
        {QString(28, QLatin1Char('a')), QString(27, QLatin1Char('a')) + QStringLiteral("...")},
        {QString(25, QLatin1Char('a')) + emoji, QString(25, QLatin1Char('a')) + emoji}, // exactly 27 units
        {QString(25, QLatin1Char('a')) + emoji + QLatin1Char('b'),
         QString(25, QLatin1Char('a')) + emoji + QStringLiteral("...")},
        // The emoji's second unit would be the 28th: the whole emoji goes.
        {QString(26, QLatin1Char('a')) + emoji, QString(26, QLatin1Char('a')) + QStringLiteral("...")},
        {QString(), QString()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.title.toStdString());
        const QString shown = AppBottomSheets::noticeTitle(c.title);
        EXPECT_EQ(shown, c.shown);
        EXPECT_FALSE(shown.toUtf8().contains("\xef\xbf\xbd")) << "no broken character";
    }
}

// Each locale pass waits until its sheet is destroyed, so the next pass starts with no leftover
// layer.
TEST_F(Sheets, TheNoticeSheetShowsTitleAndBodyAndClosesThreeWays)
{
    // With both fields absent the call must add no layer at all.
    AppBottomSheets::showInAppNotifBottomSheet(notice(std::nullopt, std::nullopt));
    EXPECT_EQ(top(), nullptr) << "neither title nor body: nothing opens";

    for (const LanguageLocale &locale : {languageEn, languageFa}) {
        Localization::setLocale(locale);
        AppBottomSheets::showInAppNotifBottomSheet(notice(
            locale == languageFa ? "نگهداری برنامه‌ریزی‌شده سرورها در این هفته"
                                 : "Scheduled maintenance of the servers this week",
            "Servers in Frankfurt restart on Sunday at 02:00. Connections move on their own."));
        ASSERT_NE(top(), nullptr);
        EXPECT_EQ(top()->objectName(), QStringLiteral("NoticeSheet"));
        saveRender(view.get(), QStringLiteral("notice_sheet_%1").arg(locale.languageCode));
        // QRect::bottom() is top plus height minus one, so this means the sheet touches the
        // parent's lower edge. The width check means it spans the full width.
        EXPECT_EQ(top()->geometry().bottom(), top()->parentWidget()->height() - 1) << "along the bottom";
        EXPECT_EQ(top()->width(), top()->parentWidget()->width());
        auto *close = top()->findChild<QLabel *>(QStringLiteral("closeButton"));
        EXPECT_EQ(close->text(), Localization::tr(QStringLiteral("close")));
        // QPointer becomes null once the sheet is deleted, which is how settleUntil below detects
        // that closing has finished.
        QPointer<Layer> sheet = top();
        QTest::mouseClick(close, Qt::LeftButton);
        ASSERT_TRUE(settleUntil([&] { return sheet.isNull(); }));
    }
    Localization::setLocale(languageEn);

    // Only a body: an empty title; the body scrolls, its bar shown only when there is more.
    AppBottomSheets::showInAppNotifBottomSheet(notice(std::nullopt, "Body only"));
    QPointer<Layer> sheet = top();
    ASSERT_FALSE(sheet.isNull());
    EXPECT_TRUE(sheet->findChild<QLabel *>(QStringLiteral("title"))->text().isEmpty());
    EXPECT_EQ(sheet->findChild<QLabel *>(QStringLiteral("body"))->text(), QStringLiteral("Body only"));
    EXPECT_EQ(sheet->findChild<QScrollArea *>()->verticalScrollBarPolicy(), Qt::ScrollBarAsNeeded);

    // A short drag stays; a drag down closes.
    QWidget *window = view.get();
    // The press starts 4 pixels below the sheet's top at its centre. It is mapped into window
    // coordinates because the events go to the window handle, not to the sheet.
    const QPoint start = sheet->mapTo(window, QPoint(sheet->width() / 2, 4));
    QTest::mousePress(window->windowHandle(), Qt::LeftButton, {}, start);
    // A 20-pixel drag must leave the sheet open and a 120-pixel drag must close it, so the
    // dismissal threshold lies between those distances.
    QTest::mouseRelease(window->windowHandle(), Qt::LeftButton, {}, start + QPoint(0, 20));
    EXPECT_FALSE(sheet.isNull());
    QTest::mousePress(window->windowHandle(), Qt::LeftButton, {}, start);
    QTest::mouseRelease(window->windowHandle(), Qt::LeftButton, {}, start + QPoint(0, 120));
    ASSERT_TRUE(settleUntil([&] { return sheet.isNull(); }));

    // A tap outside closes it too.
    AppBottomSheets::showInAppNotifBottomSheet(notice("Title only", std::nullopt));
    sheet = top();
    // A point near the window's top-left corner, outside the sheet.
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_TRUE(settleUntil([&] { return sheet.isNull(); }));
}

TEST_F(Sheets, TheRetrySheetOnlyAnswersItsButtons)
{
    std::vector<int> ended;
    // The recorder stores exit codes instead of ending the test process.
    ProgramExit::setEnder([&ended](int code) { ended.push_back(code); });
    for (const LanguageLocale &locale : {languageEn, languageFa}) {
        Localization::setLocale(locale);
        int retried = 0;
        bool openWhileRetrying = false;
        AppBottomSheets::showRetryBottomSheet([&] {
            ++retried;
            // Sampled inside the callback, so the test can tell whether the sheet was still on top
            // when retry ran.
            openWhileRetrying = top() && top()->objectName() == QLatin1String("RetrySheet");
        });
        QPointer<Layer> sheet = top();
        ASSERT_FALSE(sheet.isNull());
        EXPECT_EQ(sheet->findChild<QLabel *>(QStringLiteral("message"))->text(),
                  Localization::tr(QStringLiteral("unableToConnectToServer")));
        saveRender(view.get(), QStringLiteral("retry_sheet_%1").arg(locale.languageCode));
        // The card is white down to the window's edge, not only its rounded top.
        const QImage shot = view->grab().toImage();
        const QPoint lowCorner = sheet->mapTo(view.get(), QPoint(4, sheet->height() - 4));
        EXPECT_EQ(shot.pixelColor(lowCorner), QColor(Qt::white));

        // Outside, Escape: still there.
        QTest::mouseClick(view->windowHandle(), Qt::LeftButton, {}, QPoint(10, 10));
        // back() must report true, yet the sheet stays. processEvents lets any deferred close run
        // before the check.
        EXPECT_TRUE(DialogHost::global()->back());
        QCoreApplication::processEvents();
        ASSERT_FALSE(sheet.isNull());

        QTest::mouseClick(sheet->findChild<AppButton *>(QStringLiteral("retryButton")), Qt::LeftButton);
        EXPECT_EQ(retried, 1);
        EXPECT_TRUE(openWhileRetrying) << "the callback runs before the sheet closes";
        ASSERT_TRUE(settleUntil([&] { return sheet.isNull(); }));
    }
    Localization::setLocale(languageEn);

    // An empty callback is enough because only the exit button is pressed. The ender must then
    // receive exactly one code, 1.
    AppBottomSheets::showRetryBottomSheet([] {});
    QTest::mouseClick(top()->findChild<AppButton *>(QStringLiteral("exitButton")), Qt::LeftButton);
    EXPECT_TRUE(spinUntil([&] { return !ended.empty(); }));
    EXPECT_EQ(ended, std::vector<int>{1});
    // Clearing the ender keeps the lambda, which captures the local vector by reference, from
    // outliving this test.
    ProgramExit::setEnder({});
}
