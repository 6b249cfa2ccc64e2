#pragma once

#include "core/constant/enums.h"
#include "data/repository/notification_repository.h"
#include "core/utils/poll_clock.h"
#include "logic/announcer.h"
#include "logic/controller_support.h"

#include <QCoro/QCoroTask>
#include <QObject>

#include <chrono>
#include <deque>
#include <memory>
#include <optional>

namespace velmorant {
namespace testing {
struct ControllerState;
}

// When the controller's timed steps run, and on which clock.
struct NotificationTimings {
    std::chrono::milliseconds fetchRetry{5000};
    std::chrono::milliseconds requirementPoll{5000};
    PollClock *clock = &PollClock::system();
};

// The account's notification list (the inbox), its unread count and read
// marks, and the requirement poll on the app channel.
class NotificationController : public Announcer {
    Q_OBJECT
public:
    // Starts the first fetch and arms the requirement poll (`onInit`).
    explicit NotificationController(NotificationRepository notificationRepository, NotificationTimings timings = {});
    ~NotificationController() override;

    const NotificationRepository &repository() const { return m_repository; }

    const std::optional<NotificationListRp> &notificationList() const
    {
        return m_notificationList;
    } // the last list fetched
    ReqStatus fetchStatus() const { return m_fetchStatus; }
    ReqStatus markStatus() const { return m_markStatus; }
    // The entry the user opened in the inbox, shown by the message page.
    const Notifications &notifications() const { return m_notifications; }
    void openNotification(const Notifications &entry);
    // The requirement state of the poll; 10 until a call answers.
    int permissionState() const { return m_permissionState; }

    void onInit();

    // Fetches the list; nothing while a fetch is loading or no token is stored
    // (signed out). A failure shows its message as a toast and arms one retry
    // after `fetchRetry`; the retries go on until a fetch succeeds, the user
    // signs out or the token is refused.
    QCoro::Task<void> getNotification();
    // Marks the entry read on the service; nothing for an entry that is read
    // (here or in the list) or has no id. Asked while a mark is loading, it
    // waits its turn and is sent once that one ends. Success marks every
    // listed entry with that id; a failure leaves them unread.
    QCoro::Task<void> markNotificationAsRead(Notifications entry);
    // Entries whose "is_read" is not true (a missing flag counts as unread); 0 without a list.
    int unreadMessagesCount() const;
    // Empties the "notifications" box, drops the list and the pending retry; a
    // fetch still running then stores nothing. The screens are not told.
    void clear();
    // Arms the requirement poll: after `requirementPoll` the app channel is
    // asked for the state; the first failed call ends the poll.
    void checkPermissions();

    bool isRetryPending() const { return m_retry != nullptr; }
    bool isPollPending() const { return m_poll != nullptr; }
    int queuedMarks() const { return static_cast<int>(m_queuedMarks.size()); }

Q_SIGNALS:
    // The screens update.
    void changed();

private:
    void scheduleRetry();
    friend struct testing::ControllerState;
    Notifications m_notifications;
    std::optional<NotificationListRp> m_notificationList;
    ReqStatus m_fetchStatus = ReqStatus::INITIAL;
    ReqStatus m_markStatus = ReqStatus::INITIAL;
    int m_permissionState = 10;
    QCoro::Task<void> pollRequirements();

    NotificationRepository m_repository;
    NotificationTimings m_timings;
    std::unique_ptr<PollTimer> m_retry;
    std::unique_ptr<PollTimer> m_poll;
    std::deque<Notifications> m_queuedMarks; // asked while a mark was loading, sent in order
    quint64 m_generation = 0; // moved on by `clear`: replies of an earlier list are not kept
};

} // namespace velmorant
