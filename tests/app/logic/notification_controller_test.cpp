// The notification controller against the TLS stand-in of the account
// service, with its timed steps on a virtual clock.
#include "logic/notification_controller.h"

#include "core/config/box_store.h"
#include "logic/main_controller.h"
#include "ui/widgets/toast_layer.h"

#include "support/controller_state.h"
#include "support/account_service_fixture.h"
#include "support/presented.h"
#include "support/spin.h"
#include "support/virtual_clock.h"

#include <gtest/gtest.h>

#include <QLabel>

using namespace velmorant;
using namespace std::chrono_literals;
using velmorant::testing::presented;
using velmorant::testing::runTask;
using velmorant::testing::spinUntil;

namespace {

// These are the two endpoint paths the fixture answers: replyAt sets the canned reply and
// requestsTo counts the calls made.
const QString kList = QStringLiteral("/notifications");
const QString kMark = QStringLiteral("/mark-notification-as-read");

// n1 twice (unread), n2 read, n3 without a flag.
const QByteArray kInbox = R"json({"notifications": [
  {"id": "n1", "title": "Plan", "body": "b", "created_at": "2024-05-01 10:00", "is_read": false},
  {"id": "n1", "title": "Plan (again)", "is_read": false},
  {"id": "n2", "title": "Old", "is_read": true},
  {"id": "n3", "title": "No flag"}]})json";

// Builds an entry with only an id and a read flag. That is enough for markNotificationAsRead,
// which the tests show matches entries by id.
Notifications entry(const char *id, std::optional<bool> isRead)
{
    Notifications made;
    made.id = id;
    made.isRead = isRead;
    return made;
}

class NotificationControllerTest : public velmorant::testing::AccountServiceTest {
protected:
    void SetUp() override
    {
        AccountServiceTest::SetUp();
        // The toast layer gets a parent widget of its own, and toastTexts reads the toasts shown
        // on it.
        toastHost = std::make_unique<ToastLayer>(new QWidget);
    }
    void TearDown() override
    {
        // Teardown runs in reverse order of creation: the controller goes first, then the toast
        // host, then the base fixture.
        controller.reset();
        toastHost.reset();
        AccountServiceTest::TearDown();
    }

    // Made as the container makes it: the first fetch starts at once.
    NotificationController &make()
    {
        // Both timings are five seconds: the tests see the failed-list retry and the requirement
        // poll each fire after 5s of the injected virtual clock. Timers move only when
        // clock->advance is called.
        controller = presented<NotificationController>(NotificationRepository(std::make_shared<AppService>()),
                                                       NotificationTimings{5s, 5s, clock.get()});
        // Records fetchStatus on every changed signal. This connection is made after construction,
        // so the loading status announced inside the constructor is never recorded.
        QObject::connect(controller.get(), &NotificationController::changed,
                         [this] { statuses << controller->fetchStatus(); });
        // The constructor starts the first fetch at once, so make waits for it to finish before
        // returning.
        EXPECT_TRUE(settled());
        return *controller;
    }
    bool settled()
    {
        // Processes events until neither request is loading, and returns whether that point was
        // reached.
        return spinUntil([this] {
            return controller->fetchStatus() != ReqStatus::LOADING && controller->markStatus() != ReqStatus::LOADING;
        });
    }
    QStringList toastTexts() const
    {
        QStringList texts;
        for (QLabel *toast : toastHost->toasts())
            texts << toast->text();
        return texts;
    }
    void mark(const Notifications &chosen)
    {
        // runTask finishes the mark call, and settled then waits out any loading status it left
        // behind.
        runTask(controller->markNotificationAsRead(chosen));
        ASSERT_TRUE(settled());
    }

    std::shared_ptr<velmorant::testing::VirtualClock> clock = std::make_shared<velmorant::testing::VirtualClock>();
    std::unique_ptr<ToastLayer> toastHost;
    std::unique_ptr<NotificationController> controller;
    QList<ReqStatus> statuses;
};

} // namespace

TEST_F(NotificationControllerTest, AFailedListIsFetchedAgainEveryFiveSecondsUntilItArrives)
{
    replyAt(kList, 500, R"({"message": "down"})");
    NotificationController &inbox = make();
    EXPECT_EQ(inbox.fetchStatus(), ReqStatus::FAILED);
    // The constructor's fetch is the only request so far, and its failure arms a retry.
    EXPECT_EQ(requestsTo(kList), 1);
    EXPECT_TRUE(toastTexts().isEmpty()) << "a failure without a message shows no toast";
    EXPECT_TRUE(inbox.isRetryPending());

    // One millisecond short of the five-second retry, so no new request is sent yet.
    clock->advance(4999ms);
    EXPECT_EQ(requestsTo(kList), 1) << "not before five seconds";
    // A fetch of its own in the meantime fails too, and still one retry waits.
    runTask(inbox.getNotification());
    EXPECT_EQ(requestsTo(kList), 2);
    // The manual fetch fails but does not arm a second retry. The two active timers are the one
    // retry and the requirement poll.
    EXPECT_EQ(clock->activeTimers(), 2) << "the retry and the requirement poll";

    // The last millisecond fires the retry, which makes the third request.
    clock->advance(1ms);
    ASSERT_TRUE(settled());
    EXPECT_EQ(requestsTo(kList), 3);
    // The first loading was told inside the constructor, before anyone listened.
    EXPECT_EQ(statuses, (QList<ReqStatus>{ReqStatus::FAILED, ReqStatus::LOADING, ReqStatus::FAILED, ReqStatus::LOADING,
                                          ReqStatus::FAILED}));

    replyAt(kList, 200, kInbox);
    clock->advance(5s);
    ASSERT_TRUE(settled());
    EXPECT_EQ(inbox.fetchStatus(), ReqStatus::SUCCESS);
    ASSERT_TRUE(inbox.notificationList());
    // The list keeps all four entries, including both entries with the id n1.
    EXPECT_EQ(inbox.notificationList()->notifications->size(), 4u);
    EXPECT_FALSE(inbox.isRetryPending());
    // After a success no retry is armed, so 30s more sends no request and the count stays at four.
    clock->advance(30s);
    EXPECT_EQ(requestsTo(kList), 4) << "no retry after a success";
}

TEST_F(NotificationControllerTest, TheRetryChainEndsAtClearSignOutAndARefusedTokenAndNothingStartsSignedOut)
{
    const struct {
        const char *name;
        int status;
        std::function<void(NotificationController &)> end;
    } cases[] = {
        {"clear", 500, [](NotificationController &inbox) { inbox.clear(); }},
        {"sign-out", 500, [](NotificationController &) { runTask(SharedStore::clearUserIdentity()); }},
        {"refused token", 401, [](NotificationController &) {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A token is set before each case so that make starts a fetch. The request log is then
        // cleared so requestsTo counts only this case.
        SharedStore::setEncryptedToken(QStringLiteral("tok-before"));
        service.clearRequests();
        replyAt(kList, c.status, "{}");
        NotificationController &inbox = make();
        EXPECT_EQ(inbox.fetchStatus(), ReqStatus::FAILED);
        c.end(inbox);
        // Had the chain gone on, 20s would allow four more five-second retries; the count must
        // stay at one.
        clock->advance(20s);
        EXPECT_TRUE(settled());
        EXPECT_EQ(requestsTo(kList), 1);
        EXPECT_FALSE(inbox.isRetryPending());
    }
    // The refused-token case runs last, and the token it cleared is still empty here.
    EXPECT_EQ(SharedStore::getEncryptedToken(), QString()) << "the refused token was cleared";

    // Signed out, nothing starts: a request without a token could only be refused.
    EXPECT_EQ(make().fetchStatus(), ReqStatus::INITIAL);
}

TEST_F(NotificationControllerTest, ReadMarksAndTheUnreadCount)
{
    replyAt(kList, 200, kInbox);
    NotificationController &inbox = make();
    // The two n1 entries and n3, which has no flag, make three unread; only n2 is read.
    EXPECT_EQ(inbox.unreadMessagesCount(), 3) << "a missing flag counts as unread";

    // An entry already marked read is skipped without a request.
    mark(entry("n2", true));
    EXPECT_EQ(requestsTo(kMark), 0) << "already read";

    replyAt(kMark, 200, R"({"message": "ok"})");
    // One request with n1's id marks both entries with that id, so the unread count drops from 3
    // to 1, leaving only n3.
    mark(entry("n1", false));
    ASSERT_EQ(requestsTo(kMark), 1);
    EXPECT_EQ(service.requests().back().body, QByteArray(R"({"notification_id":"n1"})"));
    EXPECT_EQ(inbox.markStatus(), ReqStatus::SUCCESS);
    EXPECT_EQ(inbox.notificationList()->notifications->at(0).isRead, true);
    EXPECT_EQ(inbox.notificationList()->notifications->at(1).isRead, true) << "both entries with the id";
    EXPECT_EQ(inbox.unreadMessagesCount(), 1);
    // The copy still says unread, but the controller's own list has n1 read, so nothing is sent.
    mark(entry("n1", false));
    EXPECT_EQ(requestsTo(kMark), 1) << "a stale copy of a marked entry sends nothing";

    // A 200 reply that carries an error field counts as a failure, and its error text becomes a
    // toast.
    replyAt(kMark, 200, R"({"error": "Notification not found"})");
    mark(entry("n3", std::nullopt));
    EXPECT_EQ(requestsTo(kMark), 2);
    EXPECT_EQ(inbox.markStatus(), ReqStatus::FAILED);
    EXPECT_EQ(toastTexts(), QStringList{QStringLiteral("Notification not found")});
    EXPECT_EQ(inbox.notificationList()->notifications->at(3).isRead, std::nullopt) << "still unread";
    EXPECT_EQ(inbox.unreadMessagesCount(), 1);
    clock->advance(30s);
    EXPECT_EQ(requestsTo(kMark), 2) << "a failed mark is not retried";

    // Puts a key in local storage so that the wipe done by clear can be seen.
    LocalStorageProvider::notificationsBox->put(QStringLiteral("n1"), QStringLiteral("{}"));
    inbox.clear();
    EXPECT_FALSE(inbox.notificationList());
    EXPECT_EQ(inbox.unreadMessagesCount(), 0);
    EXPECT_TRUE(LocalStorageProvider::notificationsBox->keys().isEmpty());
}

TEST_F(NotificationControllerTest, AListArrivingAfterClearIsNotKept)
{
    replyAt(kList, 200, kInbox);
    NotificationController &inbox = make();
    const QList<ReqStatus> before = statuses;
    // The task is made but not yet awaited, so clear runs while the list request is still pending.
    QCoro::Task<void> fetch = inbox.getNotification(); // the request is on its way
    inbox.clear();
    runTask(std::move(fetch));
    EXPECT_EQ(inbox.fetchStatus(), ReqStatus::SUCCESS);
    EXPECT_FALSE(inbox.notificationList()) << "the signed-out account's list stays gone";
    EXPECT_EQ(requestsTo(kList), 2);
    // The fetch still announces two more status changes, yet its result is dropped because clear
    // came first.
    EXPECT_EQ(statuses.size(), before.size() + 2);
}

TEST_F(NotificationControllerTest, TheRequirementPollEndsAtItsFirstFailedCall)
{
    int calls = 0;
    // Counts only the requirement-check method, and answers every call as not implemented, which
    // the controller takes as a failed call.
    messenger.setMethodCallHandler(QStringLiteral("tessaline/channeling"),
                                   [&calls](const embedder::MethodCall &call, embedder::MethodResult &result) {
                                       calls += call.method == QLatin1String("isAllAndroidRequirementsProvided");
                                       result.notImplemented();
                                   });
    replyAt(kList, 200, kInbox);
    NotificationController &inbox = make();
    EXPECT_TRUE(inbox.isPollPending());
    clock->advance(4999ms);
    EXPECT_EQ(calls, 0);
    clock->advance(1ms);
    ASSERT_TRUE(spinUntil([&] { return calls == 1; }));
    // After the first failed call the poll stops and no timer of any kind stays active.
    EXPECT_TRUE(spinUntil([&] { return !inbox.isPollPending() && clock->activeTimers() == 0; }));
    // A further minute brings no new call.
    clock->advance(60s);
    QCoreApplication::processEvents();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(inbox.permissionState(), 10);
}

TEST_F(NotificationControllerTest, TheRequirementPollGoesOnWhileTheChannelAnswers)
{
    MainController *main = nullptr;
    // The main controller is registered lazily; find builds it, and the lambda keeps a raw pointer
    // so the test can change its VPN status later.
    DependencyContainer::lazyPut<MainController>([this, &main] {
        auto made = presented<MainController>(AppRepository(std::make_shared<AppService>(), session), records);
        main = made.get();
        return made;
    });
    // With the VPN status at SUCCESS, the first answer of 1 reads as permission state 0.
    velmorant::testing::ControllerState::setVpnStatus(DependencyContainer::find<MainController>(), ReqStatus::SUCCESS);
    QVariant answer = 1;
    int calls = 0;
    messenger.setMethodCallHandler(QStringLiteral("tessaline/channeling"),
                                   [&](const embedder::MethodCall &, embedder::MethodResult &result) {
                                       ++calls;
                                       if (answer.isValid())
                                           result.success(answer);
                                       else
                                           result.error(QStringLiteral("gone"));
                                   });
    replyAt(kList, 200, kInbox);
    NotificationController &inbox = make();

    clock->advance(5s);
    ASSERT_TRUE(spinUntil([&] { return inbox.isPollPending(); }));
    EXPECT_EQ(inbox.permissionState(), 0) << "state 1 while connected reads as 0";
    velmorant::testing::ControllerState::setVpnStatus(*main, ReqStatus::INITIAL);
    clock->advance(5s);
    ASSERT_TRUE(spinUntil([&] { return calls == 2 && inbox.isPollPending(); }));
    EXPECT_EQ(inbox.permissionState(), 1);
    // Each later answer is stored as it comes once the VPN is no longer connected.
    answer = 3;
    clock->advance(5s);
    ASSERT_TRUE(spinUntil([&] { return calls == 3 && inbox.isPollPending(); }));
    EXPECT_EQ(inbox.permissionState(), 3);

    // An invalid answer makes the handler reply with an error, which ends the poll.
    answer = QVariant();
    clock->advance(5s);
    ASSERT_TRUE(spinUntil([&] { return calls == 4; }));
    EXPECT_TRUE(spinUntil([&] { return !inbox.isPollPending(); }));
    EXPECT_EQ(inbox.permissionState(), 3) << "a failed call changes nothing";
}
