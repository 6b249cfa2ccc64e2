// The inbox and the message page over the account service stand-in.
#include "ui/screens/notification/notification_screen.h"

#include "logic/notification_controller.h"
#include "ui/screens/screen_support.h"
#include "ui/widgets/app_card.h"

#include "support/presented.h"
#include "support/screen_test_fixture.h"
#include "support/virtual_clock.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QStackedWidget>
#include <QTest>

#include <ctime>

using namespace velmorant;
using velmorant::testing::presented;
using velmorant::testing::shell;
using namespace std::chrono_literals;
using velmorant::testing::settleUntil;

namespace {

// Paths of the two service calls. replyAt sets canned answers for them and requestsTo counts the
// calls to them.
const QString kList = QStringLiteral("/notifications");
const QString kMark = QStringLiteral("/mark-notification-as-read");

// Three messages, in on-screen order. a has markup in its title and a time with no zone, b has the
// same time marked UTC, and c is already read and has no time, so the rows cover unread, read and
// missing-time cases.
const QByteArray kInbox = R"json({"notifications": [
  {"id": "a", "title": "<b>Plan</b> renewed & <i>ready</i>", "body": "Your plan runs until June.",
   "created_at": "2024-03-05T09:05:00", "is_read": false},
  {"id": "b", "title": "Maintenance", "body": "Short pause tonight.", "created_at": "2024-03-05T09:05:00Z",
   "is_read": false},
  {"id": "c", "title": "Welcome", "body": "Glad to have you.", "is_read": true}]})json";

// The process's zone for one test: local time is UTC+3:30 all year.
class ScopedZone {
public:
    // Remembers whether TZ was set and its value, so the destructor can restore or unset it.
    // tzset() after each change makes the C library's local-time functions use the new zone.
    explicit ScopedZone(const char *zone) : m_old(qgetenv("TZ")), m_had(qEnvironmentVariableIsSet("TZ"))
    {
        qputenv("TZ", zone);
        tzset();
    }
    ~ScopedZone()
    {
        if (m_had)
            qputenv("TZ", m_old);
        else
            qunsetenv("TZ");
        tzset();
    }

private:
    QByteArray m_old;
    bool m_had;
};

// The notification controller is built on first use, with a new AppService and the fixture's
// virtual clock, and is wrapped by presented<>.
class InboxScreens : public velmorant::testing::ScreenTest {
protected:
    void SetUp() override
    {
        ScreenTest::SetUp();
        // The lambda captures this and hands over clock.get() as a raw pointer, which stays valid
        // only as long as the fixture's clock member lives.
        DependencyContainer::lazyPut<NotificationController>([this] {
            return presented<NotificationController>(NotificationRepository(std::make_shared<AppService>()),
                                                     NotificationTimings{5s, 5s, clock.get()});
        });
    }
    NotificationController &inbox() { return DependencyContainer::find<NotificationController>(); }
    // Names the page the screen's stack shows, such as loading, list or empty.
    QString page(QWidget *screen) { return screen->findChild<QStackedWidget *>()->currentWidget()->objectName(); }
    // findChildren does not give layout order, so the cards are sorted by y to match the rows as
    // shown from the top.
    QList<NotificationCard *> cards(QWidget *screen)
    {
        QList<NotificationCard *> found = screen->findChildren<NotificationCard *>();
        std::sort(found.begin(), found.end(), [](QWidget *a, QWidget *b) { return a->y() < b->y(); });
        return found;
    }
    static QString text(QWidget *owner, const char *name)
    {
        auto *label = owner->findChild<QLabel *>(QString::fromLatin1(name));
        return label ? label->text() : QStringLiteral("<none>");
    }
    static void tap(NotificationCard *card) { QTest::mouseClick(card->findChild<AppCardRipple *>(), Qt::LeftButton); }

    std::shared_ptr<velmorant::testing::VirtualClock> clock = std::make_shared<velmorant::testing::VirtualClock>();
};

} // namespace

TEST_F(InboxScreens, ServiceTimesShowInLocalTimeAsTheLanguageWritesThem)
{
    ScopedZone zone("<+0330>-3:30");
    // With local time at UTC+3:30, text with no offset shows as written, and Z or an offset is
    // converted. 09:05Z plus 3:30 gives 12:35, and hours and minutes lose their leading zero.
    // 23:00+01:00 is 22:00 UTC, which is 01:30 on the 6th here, so without the clock only 2024/3/6
    // shows. Persian puts the clock first and shows the date with a different year, month and day
    // in Persian digits. Missing or unreadable text shows as empty.
    const struct {
        std::optional<std::string> text;
        bool withClock;
        LanguageLocale language;
        QString shown;
    } cases[] = {
        {"2024-03-05T09:05:00", true, languageEn, QStringLiteral("2024/3/5 - 9:5")},
        {"2024-03-05 09:05", true, languageEn, QStringLiteral("2024/3/5 - 9:5")},
        {"2024-03-05T09:05:00Z", true, languageEn, QStringLiteral("2024/3/5 - 12:35")},
        {"2024-03-05T23:00:00+01:00", false, languageEn, QStringLiteral("2024/3/6")},
        {"2024-03-05T09:05:00Z", true, languageFa, QStringLiteral("۱۲:۳۵ - ۱۴۰۲/۱۲/۱۵")},
        {"2024-03-05T09:05:00", false, languageFa, QStringLiteral("۱۴۰۲/۱۲/۱۵")},
        {std::nullopt, true, languageEn, QString()},
        {"yesterday", true, languageEn, QString()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text.value_or("<absent>") + " " + c.language.languageCode.toStdString());
        Localization::setLocale(c.language);
        EXPECT_EQ(shownServiceTime(c.text, c.withClock), c.shown);
    }
    // The locale is process-wide, so English is put back for the tests that follow.
    Localization::setLocale(languageEn);
}

TEST_F(InboxScreens, LoadingThenRowsWithBadgesLiteralTitlesAndNoStripsOnTheDesktop)
{
    // The reply is set before the route opens because opening starts the first fetch at once: the
    // status is already LOADING on the next line.
    replyAt(kList, 200, kInbox);
    QWidget *screen = openRoute(QStringLiteral("/NOTIFICATIONS_ROUTE"));
    // The first fetch is on its way: only the spinner.
    ASSERT_EQ(inbox().fetchStatus(), ReqStatus::LOADING);
    settle();
    EXPECT_EQ(page(screen), QStringLiteral("loading"));
    render(QStringLiteral("inbox_loading"));

    // Waits for both the fetch result and the page switch, since the stack can show its page after
    // the controller's status has changed.
    ASSERT_TRUE(settleUntil([&] { return inbox().fetchStatus() == ReqStatus::SUCCESS && page(screen) == "list"; }));
    QList<NotificationCard *> rows = cards(screen);
    ASSERT_EQ(rows.size(), 3);
    EXPECT_TRUE(rows[0]->unread());
    EXPECT_NE(rows[0]->findChild<QLabel *>(QStringLiteral("badge")), nullptr);
    EXPECT_EQ(text(rows[0], "badge"), QStringLiteral("NEW"));
    EXPECT_FALSE(rows[2]->unread());
    EXPECT_EQ(rows[2]->findChild<QLabel *>(QStringLiteral("badge")), nullptr) << "a read row has no badge";
    // Service text stays text: the markup shows as typed.
    auto *title = rows[0]->findChild<QLabel *>(QStringLiteral("title"));
    EXPECT_EQ(title->text(), QStringLiteral("<b>Plan</b> renewed & <i>ready</i>"));
    EXPECT_EQ(title->textFormat(), Qt::PlainText);
    // Row a's time had no zone, so it shows as written, with 09:05 as 9:5.
    EXPECT_EQ(text(rows[0], "time"), QStringLiteral("2024/3/5 - 9:5"));
    EXPECT_EQ(text(rows[2], "time"), QString()) << "no time, no text";
    // Two of the three rows are unread, so no permission strips are built yet.
    EXPECT_EQ(screen->findChild<PermissionWidgets *>(), nullptr) << "strips only once everything is read";

    inBothLanguages([&] {
        render(QStringLiteral("inbox_unread"));
        // The badge keeps off the title in both directions, and the title shows whole.
        NotificationCard *row = cards(screen)[0];
        auto *badge = row->findChild<QLabel *>(QStringLiteral("badge"));
        auto *heading = row->findChild<QLabel *>(QStringLiteral("title"));
        // Both boxes are mapped into the row's coordinates so they compare in one frame, under
        // each language's layout direction.
        const QRect badgeBox(badge->mapTo(row, QPoint(0, 0)), badge->size());
        const QRect titleBox(heading->mapTo(row, QPoint(0, 0)), heading->size());
        EXPECT_FALSE(badgeBox.intersects(titleBox));
    });
    EXPECT_EQ(text(cards(screen)[0], "time"), QStringLiteral("2024/3/5 - 9:5"));
}

TEST_F(InboxScreens, AnEmptyInboxShowsItsPictureAndText)
{
    // An empty notifications array takes the screen to its empty page. The strip container is then
    // built, but it holds no cards.
    replyAt(kList, 200, R"({"notifications": []})");
    QWidget *screen = openRoute(QStringLiteral("/NOTIFICATIONS_ROUTE"));
    ASSERT_TRUE(settleUntil([&] { return page(screen) == "empty"; }));
    EXPECT_EQ(text(screen, "emptyText"), Localization::tr(QStringLiteral("yourInboxIsEmpty")));
    auto *strips = screen->findChild<PermissionWidgets *>();
    ASSERT_NE(strips, nullptr);
    EXPECT_TRUE(strips->findChildren<AppCard *>().isEmpty()) << "state 10 on the desktop: no strip";
    inBothLanguages([&] {
        EXPECT_EQ(text(screen, "emptyText"), Localization::tr(QStringLiteral("yourInboxIsEmpty")));
        render(QStringLiteral("inbox_empty"));
    });
}

TEST_F(InboxScreens, ATapOpensTheMessageMarksItOnceAndASecondTapDuringTheMarkWaitsItsTurn)
{
    replyAt(kList, 200, kInbox);
    replyAt(kMark, 200, R"({"message": "ok"})");
    QWidget *screen = openRoute(QStringLiteral("/NOTIFICATIONS_ROUTE"));
    ASSERT_TRUE(settleUntil([&] { return page(screen) == "list"; }));
    QList<NotificationCard *> rows = cards(screen);

    // Both taps land before the first mark has an answer.
    tap(rows[0]);
    EXPECT_EQ(inbox().markStatus(), ReqStatus::LOADING);
    EXPECT_EQ(Navigator::instance().currentRoute(), QStringLiteral("/MESSAGES_DETAIL_ROUTE"));
    Navigator::instance().pop();
    tap(rows[1]);
    EXPECT_EQ(inbox().queuedMarks(), 1);
    ASSERT_TRUE(settleUntil([&] { return shell()->shownRoute() == "/MESSAGES_DETAIL_ROUTE"; }));
    QWidget *message = shell()->shownScreen();
    // The message page shows b, so a tap opens the tapped message even while that message's mark
    // waits in the queue.
    EXPECT_EQ(text(message, "title"), QStringLiteral("Maintenance"));
    EXPECT_EQ(text(message, "body"), QStringLiteral("Short pause tonight."));

    // Two mark requests go out: the queued one is sent after the first answer, and the bodies come
    // in tap order, a then b. c was already read, so the unread count falls to 0.
    ASSERT_TRUE(settleUntil([&] { return requestsTo(kMark) == 2 && inbox().markStatus() == ReqStatus::SUCCESS; }));
    EXPECT_EQ(inbox().unreadMessagesCount(), 0);
    QStringList marked;
    for (const auto &request : service.requests())
        if (request.path.endsWith(kMark))
            marked << QString::fromUtf8(request.body);
    EXPECT_EQ(marked, (QStringList{R"({"notification_id":"a"})", R"({"notification_id":"b"})"}));

    // Back in the inbox the rows read as read; a read row sends nothing more.
    Navigator::instance().pop();
    ASSERT_TRUE(settleUntil([&] { return shell()->shownRoute() == "/NOTIFICATIONS_ROUTE"; }));
    // The extra settle lets the list redraw after the route change, so cards() reads the rows as
    // they now stand.
    settle();
    rows = cards(screen);
    ASSERT_EQ(rows.size(), 3);
    EXPECT_FALSE(rows[0]->unread());
    EXPECT_FALSE(rows[1]->unread());
    EXPECT_NE(screen->findChild<PermissionWidgets *>(), nullptr) << "all read: the strips' place shows";
    // Row a is now read, so tapping it opens its page while the mark count stays at 2.
    tap(rows[0]);
    ASSERT_TRUE(settleUntil([&] { return shell()->shownRoute() == "/MESSAGES_DETAIL_ROUTE"; }));
    EXPECT_EQ(requestsTo(kMark), 2);
    message = shell()->shownScreen();
    EXPECT_EQ(text(message, "title"), QStringLiteral("<b>Plan</b> renewed & <i>ready</i>"));
    inBothLanguages([&] { render(QStringLiteral("message_page")); });
}

TEST_F(InboxScreens, PermissionStripsByStateAndTheirChannelCalls)
{
    // The handler records each method name and answers notImplemented. The strips still send their
    // calls, so the list shows them in tap order.
    QStringList calls;
    messenger.setMethodCallHandler(QStringLiteral("tessaline/channeling"),
                                   [&calls](const embedder::MethodCall &call, embedder::MethodResult &result) {
                                       calls << call.method;
                                       result.notImplemented();
                                   });
    // State maps to strips as follows: 1 gives battery, 2 gives notifications, 3 gives both with
    // battery first, and 0 or 10 give none. The expected order is findChildren's order.
    const struct {
        int state;
        QStringList strips;
    } cases[] = {
        {1, {"permissionWidgetBattery"}},
        {2, {"permissionWidgetNotif"}},
        {3, {"permissionWidgetBattery", "permissionWidgetNotif"}},
        {0, {}},
        {10, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.state);
        PermissionWidgets strips(c.state);
        QStringList shown;
        for (AppCard *card : strips.findChildren<AppCard *>())
            shown << card->objectName();
        EXPECT_EQ(shown, c.strips);
    }
    // The widget is sized and shown so QTest clicks reach the ripples. The notification strip is
    // tapped first, so its method name comes first.
    PermissionWidgets both(3);
    both.resize(360, 150);
    both.show();
    QTest::mouseClick(both.findChild<AppCard *>(QStringLiteral("permissionWidgetNotif"))->findChild<AppCardRipple *>(),
                      Qt::LeftButton);
    QTest::mouseClick(both.findChild<AppCard *>(QStringLiteral("permissionWidgetBattery"))->findChild<AppCardRipple *>(),
                      Qt::LeftButton);
    ASSERT_TRUE(settleUntil([&] { return calls.size() == 2; }));
    EXPECT_EQ(calls, (QStringList{"showAppNotifSettings", "disableAllOptimizations"}));
}
