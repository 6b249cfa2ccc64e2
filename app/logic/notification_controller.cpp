/*
 * Keeps the account's inbox list, its read marks and the app channel's requirement state for the
 * screens, and emits `changed` after each state move. Fetches and marks go through the repository
 * with loading, success and failure callbacks. Each callback holds a QPointer, so a reply that
 * arrives after the controller is gone does nothing. Fetch callbacks also carry the generation at
 * the start, so a reply from before `clear` stores no list and arms no retry. Marks run one at a
 * time and queue the rest. Two one-shot timers on the injected clock drive the fetch retry and the
 * requirement poll, which re-arms itself after each answered call.
 */
#include "logic/notification_controller.h"

#include "core/config/box_store.h"
#include "core/config/local_storage.h"
#include "core/plugin_port/app_channel.h"
#include "core/plugin_port/platform.h"
#include "core/utils/detached_task.h"
#include "data/datastores/local/shared_store.h"

#include <QPointer>

#include <algorithm>

namespace velmorant {

namespace {

// The app channel's requirement state; none when the call fails, as every call
// does on the desktop, whose host answers nothing on that channel.
QCoro::Task<std::optional<int>> requirementState()
{
    try {
        co_return co_await AppChannel::isAllAndroidRequirementsProvided();
    } catch (const PlatformException &) {
        co_return std::nullopt;
    }
}

// Sign-out and a refused token both clear the stored token.
bool isSignedIn()
{
    return LocalStorageProvider::prefs && !SharedStore::getEncryptedToken().isEmpty();
}

bool isReadIn(const std::optional<NotificationListRp> &list, const std::optional<std::string> &id)
{
    if (!list || !list->notifications)
        return false;
    for (const Notifications &entry : *list->notifications)
        if (entry.id == id && entry.isRead == true)
            return true;
    return false;
}

} // namespace

NotificationController::NotificationController(NotificationRepository notificationRepository, NotificationTimings timings)
    : m_repository(std::move(notificationRepository)), m_timings(std::move(timings))
{
    // Runs after the member initializers, so the repository and timings are already in place when
    // the first fetch and the poll timer start.
    onInit();
}

NotificationController::~NotificationController() = default;

void NotificationController::onInit()
{
    startDetached(logAccount(), getNotification(), QStringLiteral("notifications"));
    checkPermissions();
}

QCoro::Task<void> NotificationController::getNotification()
{
    // Without a token the service can only refuse, and a refusal signs the user out.
    if (m_fetchStatus == ReqStatus::LOADING || !isSignedIn())
        co_return;
    // The QPointer turns null when the controller is destroyed. The generation is compared when a
    // reply arrives, to detect a `clear` in between.
    const QPointer<NotificationController> self(this);
    const quint64 generation = m_generation;
    const OnLoading onLoading = [self] {
        if (!self)
            return;
        self->m_fetchStatus = ReqStatus::LOADING;
        Q_EMIT self->changed();
    };
    const OnSuccess<NotificationListRp> onSuccess = [self, generation](const NotificationListRp &reply) {
        if (!self)
            return;
        // A reply from before `clear` still updates the status and signals; only the list is
        // dropped.
        if (generation == self->m_generation)
            self->m_notificationList = reply;
        self->m_fetchStatus = ReqStatus::SUCCESS;
        Q_EMIT self->changed();
    };
    const OnFailure onFailure = [self, generation](const BaseModel &failure) {
        if (!self)
            return;
        self->showError(failure.message);
        self->m_fetchStatus = ReqStatus::FAILED;
        Q_EMIT self->changed();
        // A failure from before `clear` still shows its toast but arms no retry.
        if (generation == self->m_generation)
            self->scheduleRetry();
    };
    co_await m_repository.getNotification(onFailure, onLoading, onSuccess);
}

void NotificationController::scheduleRetry()
{
    // At most one retry is armed at a time. Failures while a retry waits add nothing.
    if (m_retry || !isSignedIn())
        return;
    // One-shot timer owned by `m_retry`, so dropping that pointer, in `clear` or the destructor,
    // discards it with its callback.
    m_retry = m_timings.clock->startTimer(static_cast<int>(m_timings.fetchRetry.count()), false, [this] {
        // Released first, so a failure of the fetch started here can arm the next retry.
        m_retry.reset();
        if (isSignedIn())
            startDetached(logAccount(), getNotification(), QStringLiteral("notification retry"));
    });
}

QCoro::Task<void> NotificationController::markNotificationAsRead(Notifications entry)
{
    if (entry.isRead == true || isReadIn(m_notificationList, entry.id) || !entry.id)
        co_return;
    // While a mark loads, entries are queued once per id. For example, asking for B twice while A
    // loads leaves a single B queued.
    if (m_markStatus == ReqStatus::LOADING) {
        const bool queued = std::any_of(m_queuedMarks.begin(), m_queuedMarks.end(),
                                        [&entry](const Notifications &waiting) { return waiting.id == entry.id; });
        if (!queued)
            m_queuedMarks.push_back(entry);
        co_return;
    }
    const QPointer<NotificationController> self(this);
    const std::string id = *entry.id;
    const OnLoading onLoading = [self] {
        if (!self)
            return;
        self->m_markStatus = ReqStatus::LOADING;
        Q_EMIT self->changed();
    };
    const OnSuccess<JustMessageRp> onSuccess = [self, id](const JustMessageRp &) {
        if (!self)
            return;
        self->m_markStatus = ReqStatus::SUCCESS;
        // Flags every listed copy and the opened entry, so `unreadMessagesCount` drops without a
        // refetch.
        if (self->m_notificationList && self->m_notificationList->notifications)
            for (Notifications &listed : *self->m_notificationList->notifications)
                if (listed.id == id)
                    listed.isRead = true;
        if (self->m_notifications.id == id)
            self->m_notifications.isRead = true;
        Q_EMIT self->changed();
    };
    const OnFailure onFailure = [self](const BaseModel &failure) {
        if (!self)
            return;
        self->showError(failure.message);
        self->m_markStatus = ReqStatus::FAILED;
        Q_EMIT self->changed();
    };
    co_await m_repository.markNotificationAsRead(QString::fromStdString(id), onFailure, onLoading, onSuccess);
    // The controller may be gone after the await, so only `self` is touched from here on.
    if (!self || self->m_queuedMarks.empty())
        co_return;
    const Notifications next = self->m_queuedMarks.front();
    self->m_queuedMarks.pop_front();
    // The next entry goes through the full call again, so its read checks run against the list as
    // it stands now.
    startDetached(logAccount(), self->markNotificationAsRead(next), QStringLiteral("queued read mark"));
}

void NotificationController::openNotification(const Notifications &entry)
{
    m_notifications = entry;
    Q_EMIT changed();
}

// With flags true, false and missing, the count is 2.
int NotificationController::unreadMessagesCount() const
{
    if (!m_notificationList || !m_notificationList->notifications)
        return 0;
    int unread = 0;
    for (const Notifications &entry : *m_notificationList->notifications)
        if (entry.isRead != true)
            ++unread;
    return unread;
}

void NotificationController::clear()
{
    if (LocalStorageProvider::notificationsBox)
        LocalStorageProvider::notificationsBox->clear();
    // The opened entry, both statuses and the requirement poll are kept.
    m_notificationList.reset();
    m_retry.reset();
    m_queuedMarks.clear();
    ++m_generation;
}

void NotificationController::checkPermissions()
{
    // Assigning replaces any armed poll timer, so repeated calls leave a single pending poll.
    m_poll = m_timings.clock->startTimer(static_cast<int>(m_timings.requirementPoll.count()), false, [this] {
        m_poll.reset();
        startDetached(logAccount(), pollRequirements(), QStringLiteral("requirement poll"));
    });
}

QCoro::Task<void> NotificationController::pollRequirements()
{
    const QPointer<NotificationController> self(this);
    const std::optional<int> state = co_await requirementState();
    if (!self || !state)
        co_return; // the first failed call ends the poll
    // A state of 1 is stored as 0 while `isConnectingOrConnected()` holds. Every other answer is
    // stored as it came.
    m_permissionState = *state;
    if (m_permissionState == 1 && isConnectingOrConnected())
        m_permissionState = 0;
    Q_EMIT changed();
    // Re-arming after each answered call keeps the poll going every `requirementPoll` until a call
    // fails.
    checkPermissions();
}

} // namespace velmorant
