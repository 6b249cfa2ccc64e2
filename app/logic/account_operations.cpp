// The account operations of MainController: sign-in, sign-out, password
// change, ending sessions, the update check and the dashboard's notices.
#include "logic/main_controller.h"

#include "core/dependency_container.h"
#include "core/localization/localization.h"
#include "core/utils/app_print.h"
#include "core/utils/detached_task.h"
#include "core/utils/signal_wait.h"
#include "data/datastores/local/shared_store.h"
#include "data/datastores/local/singletons.h"
#include "logic/notification_controller.h"
#include "logic/settings_controller.h"

#include <QPointer>
#include <QRegularExpression>

namespace velmorant {

namespace {

// Shared-store key holding the comma-separated ids of notices already shown, so each notice
// appears once across starts.
const QString kReceivedNotificationKey = QStringLiteral("receivedNotificationKey");
// Retry period, in milliseconds, while handleInAppNotification waits for the dashboard.
constexpr int kNoticeWaitMs = 1000;
// How long a sign-out waits for the engines before the cache goes anyway.
constexpr auto kSignOutStopBound = std::chrono::seconds(10);

// A version part: decimal digits only, leading zeros ignored.
std::optional<QString> versionPart(const QString &part)
{
    // A whole-string match: a part with a sign, space or letter, such as "1a", or an empty part
    // yields nullopt, and the comparison then reports not newer.
    static const QRegularExpression digits(QStringLiteral("^[0-9]+$"));
    if (!digits.match(part).hasMatch())
        return std::nullopt;
    QString trimmed = part;
    // At least one digit always remains, so "007" becomes "7" and "000" becomes "0".
    while (trimmed.size() > 1 && trimmed.front() == QLatin1Char('0'))
        trimmed.remove(0, 1);
    return trimmed;
}

// A device list after the service ended one session (by its id) or, without
// an id, every session but ours: only the last active device stays.
void dropEndedSessions(std::vector<Devices> &devices, const std::optional<QString> &sessionId)
{
    // Ending the other sessions keeps only the last device marked active and removes the rest; if
    // no device is active the list ends empty.
    if (!sessionId) {
        std::optional<Devices> active;
        for (const Devices &device : devices)
            if (device.isActive == true)
                active = device;
        devices.clear();
        if (active)
            devices.push_back(std::move(*active));
        return;
    }
    const std::string id = sessionId->toStdString();
    // Only the first device with that id is removed; an unknown id leaves the list unchanged.
    const auto ended =
        std::find_if(devices.begin(), devices.end(), [&id](const Devices &device) { return device.id == id; });
    if (ended != devices.end())
        devices.erase(ended);
}

} // namespace

// Process-wide flag, so the update check runs at most once per run whichever caller starts it.
bool &updateChecked()
{
    static bool checked = false;
    return checked;
}

// Compares dot-separated versions part by part. A different number of parts, any non-numeric part
// or equal versions give false. For example, "1.10.0" against "1.9.3": the second parts are "10"
// and "9", the longer one is larger, so the result is true.
bool MainController::isNewerVersion(const QString &offered, const QString &current)
{
    const QStringList offeredParts = offered.split(QLatin1Char('.'));
    const QStringList currentParts = current.split(QLatin1Char('.'));
    // So "2.0" against "1.9.9" is false, even though it reads as newer.
    if (offeredParts.size() != currentParts.size())
        return false;
    for (qsizetype i = 0; i < offeredParts.size(); ++i) {
        const std::optional<QString> mine = versionPart(currentParts[i]);
        const std::optional<QString> theirs = versionPart(offeredParts[i]);
        if (!mine || !theirs)
            return false;
        // Same length of digits without leading zeros: the text order is the number order.
        if (theirs->size() != mine->size())
            return theirs->size() > mine->size();
        if (*theirs != *mine)
            return *theirs > *mine;
    }
    return false;
}

QCoro::Task<void> MainController::login()
{
    // A sign-in already in flight, or both fields empty, is ignored without a message; a single
    // missing field gets its own toast.
    if (m_loginStatus == ReqStatus::LOADING || (m_username.isEmpty() && m_password.isEmpty()))
        co_return;
    if (m_username.isEmpty()) {
        Q_EMIT toast(Toast::error, Localization::tr(QStringLiteral("emailIsRequired")));
        co_return;
    }
    if (m_password.isEmpty()) {
        Q_EMIT toast(Toast::error, Localization::tr(QStringLiteral("passwordIsRequired")));
        co_return;
    }
    // The callbacks may run after the controller is gone, so each one checks this guard before
    // touching it.
    QPointer<MainController> self(this);
    // Runs before the request and marks loading, which also makes a second sign-in stop at the
    // check above.
    const OnLoading onLoading = [self] {
        if (!self)
            return;
        self->m_loginStatus = ReqStatus::LOADING;
        Q_EMIT self->loading(true);
        self->updateListeners();
    };
    // Clears the inputs, then fetches the dashboard and the notices as detached tasks that
    // continue after this coroutine ends; the notices are fetched only when a
    // NotificationController is registered.
    const OnSuccess<LoginRp> onSuccess = [self](const LoginRp &) {
        if (!self)
            return;
        self->m_username = QString();
        self->m_password = QString();
        // The notices are asked for right after, not after the dashboard.
        startDetached(logAccount(), self->fetchData(), QStringLiteral("dashboard"));
        if (DependencyContainer::isRegistered<NotificationController>())
            startDetached(logAccount(), DependencyContainer::find<NotificationController>().getNotification(),
                          QStringLiteral("notifications"));
    };
    const OnFailure onFailure = [self](const BaseModel &failure) {
        if (!self)
            return;
        // A missing code or 422 shows the message, and 500 offers a retry. Any other code shows
        // nothing but still ends the loading state below.
        if (!failure.code || *failure.code == 422) {
            self->showError(failure.message);
        } else if (*failure.code == 500) {
            Question retry;
            retry.form = Question::Form::retry;
            // The retry calls login again, which reads the username and password as they are at
            // that moment. It is guarded because the question may be answered after the controller
            // is gone.
            retry.onYes = [self] {
                if (self)
                    startDetached(logAccount(), self->login(),
                                  QStringLiteral("sign-in")); // with the inputs as they are then
            };
            Q_EMIT self->ask(retry);
        }
        self->m_loginStatus = ReqStatus::FAILED;
        Q_EMIT self->loading(false);
        self->updateListeners();
    };
    // The request gets copies of the inputs; the fields themselves stay until success clears them.
    LoginRq request{m_username, m_password};
    co_await m_repository.login(std::move(request), onFailure, onLoading, onSuccess);
}

QCoro::Task<void> MainController::logout()
{
    // Returns at once when a sign-out is already running or no token is stored.
    if (m_logoutStatus == ReqStatus::LOADING || SharedStore::getEncryptedToken().isEmpty())
        co_return;
    QPointer<MainController> self(this);
    const OnLoading onLoading = [self] {
        if (!self)
            return;
        self->m_logoutStatus = ReqStatus::LOADING;
        Q_EMIT self->loading(true);
        self->updateListeners();
    };
    // Set by the success callback. It lives in this coroutine's frame, which outlasts the awaited
    // call, so capturing it by reference holds.
    bool succeeded = false;
    const OnSuccess<JustMessageRp> onSuccess = [&succeeded](const JustMessageRp &) { succeeded = true; };
    const OnFailure onFailure = [self](const BaseModel &failure) {
        if (!self)
            return;
        self->m_logoutStatus = ReqStatus::FAILED;
        self->showError(failure.message);
        Q_EMIT self->loading(false);
        self->updateListeners();
    };
    co_await m_repository.logout(onFailure, onLoading, onSuccess);
    // The rest of the sign-out runs here after the call, and only if it succeeded and the
    // controller still exists.
    if (succeeded && self)
        co_await finishLogout();
}

// Ends the signed-in state in order: account calls and retries stop and the token is cleared; a
// running connection is stopped and awaited; then the cache, notices and theme are reset and the
// sign-in screen replaces every route.
QCoro::Task<void> MainController::finishLogout()
{
    QPointer<MainController> self(this);
    m_logoutStatus = ReqStatus::SUCCESS;
    // Nothing of the signed-out account goes on: no retry, no running call, no token.
    endAccountCalls();
    AppService::cancelRunningCalls();
    m_repository.session().setToken(QString());
    // Only a connected or connecting VPN is stopped; otherwise the wait is skipped entirely.
    if (m_vpnStatus == ReqStatus::SUCCESS || m_vpnStatus == ReqStatus::LOADING) {
        m_isTimerRunning = false;
        stopConnection();
        // The engines end before the cache goes (bounded: a stuck engine does not keep the user signed in).
        while (self && isStopping()) {
            // isStopping is checked again after each changed emission; a wait that returns false,
            // as at the bound, ends the loop.
            if (!co_await nextEmission(this, &MainController::changed, kSignOutStopBound))
                break;
        }
        // The controller may have been destroyed during the waits, and nothing below may touch it
        // then.
        if (!self)
            co_return;
    }
    Q_EMIT loading(false);
    co_await SharedStore::clearCache(false);
    // The awaited clear can outlast the controller, which is why the guard is checked again here.
    if (!self)
        co_return;
    if (DependencyContainer::isRegistered<NotificationController>())
        DependencyContainer::find<NotificationController>().clear();
    SettingsController::changeAppTheme(AppColors::defaults());
    Q_EMIT open(QStringLiteral("/SIGN_IN_ROUTE"), Opening::popThenReplaceAll);
    updateListeners();
}

QCoro::Task<void> MainController::changePassword()
{
    // Ignored while a change is in flight or when the current password is empty. The new password
    // and its confirmation must match, with unset counting as empty, so two empty new passwords
    // pass this check.
    if (m_changePasswordStatus == ReqStatus::LOADING || m_currentPassword.value_or(QString()).isEmpty())
        co_return;
    if (m_newPassword.value_or(QString()) != m_confirmNewPassword.value_or(QString())) {
        Q_EMIT toast(Toast::error, Localization::tr(QStringLiteral("newPassAndConfNewPassIsWrong")));
        co_return;
    }
    QPointer<MainController> self(this);
    const OnLoading onLoading = [self] {
        if (!self)
            return;
        self->m_changePasswordStatus = ReqStatus::LOADING;
        Q_EMIT self->loading(true);
        self->updateListeners();
    };
    // On success the home screen replaces all routes, and the three password inputs are reset to
    // empty strings rather than unset.
    const OnSuccess<ChangePasswordRp> onSuccess = [self](const ChangePasswordRp &) {
        if (!self)
            return;
        self->m_changePasswordStatus = ReqStatus::SUCCESS;
        Q_EMIT self->open(QStringLiteral("/HOME_ROUTE"), Opening::replaceAll);
        self->m_currentPassword = QString();
        self->m_newPassword = QString();
        self->m_confirmNewPassword = QString();
        Q_EMIT self->loading(false);
        self->updateListeners();
    };
    const OnFailure onFailure = [self](const BaseModel &failure) {
        if (!self)
            return;
        self->m_changePasswordStatus = ReqStatus::FAILED;
        self->showError(failure.message);
        Q_EMIT self->loading(false);
        self->updateListeners();
    };
    // The dereference holds because the check above returns early when the current password is
    // unset.
    ChangePasswordRq request{*m_currentPassword, m_newPassword.value_or(QString()),
                             m_confirmNewPassword.value_or(QString())};
    co_await m_repository.changePassword(std::move(request), onFailure, onLoading, onSuccess);
}

// Shared body of both session-ending calls. status points at the member that tracks the call in
// use, so each call blocks only a repeat of itself.
QCoro::Task<void> MainController::endSessions(ReqStatus MainController::*status, std::optional<QString> sessionId)
{
    if (this->*status == ReqStatus::LOADING)
        co_return;
    QPointer<MainController> self(this);
    const OnLoading onLoading = [self, status] {
        if (!self)
            return;
        self->*status = ReqStatus::LOADING;
        Q_EMIT self->loading(true);
        self->updateListeners();
    };
    // sessionId is captured by value, so the success callback still knows which session ended.
    const OnSuccess<JustMessageRp> onSuccess = [self, status, sessionId](const JustMessageRp &) {
        if (!self)
            return;
        self->*status = ReqStatus::SUCCESS;
        Q_EMIT self->loading(false);
        // Both the overflow list and the account's device list are trimmed in place, so the
        // screens update without fetching the dashboard again.
        if (self->m_overflowDevices)
            dropEndedSessions(self->m_overflowDevices->devices, sessionId);
        // The account's own list too: the settings row copies it at every visit.
        if (self->m_loginRp && self->m_loginRp->data && self->m_loginRp->data->user
            && self->m_loginRp->data->user->devices)
            dropEndedSessions(*self->m_loginRp->data->user->devices, sessionId);
        self->updateListeners();
    };
    const OnFailure onFailure = [self, status](const BaseModel &failure) {
        if (!self)
            return;
        self->*status = ReqStatus::FAILED;
        self->showError(failure.message);
        Q_EMIT self->loading(false);
        self->updateListeners();
    };
    // With an id only that session ends; without one, every session but this one ends.
    if (sessionId)
        co_await m_repository.terminateExactSession(*sessionId, onFailure, onLoading, onSuccess);
    else
        co_await m_repository.terminatedOtherSessions(onFailure, onLoading, onSuccess);
}

// Not a coroutine: it returns the endSessions task, passing the member that tracks this call.
QCoro::Task<void> MainController::terminateOtherSessions()
{
    return endSessions(&MainController::m_terminateOthersStatus, std::nullopt);
}

QCoro::Task<void> MainController::terminateExactSession(QString id)
{
    return endSessions(&MainController::m_terminateSessionStatus, std::move(id));
}

QCoro::Task<void> MainController::checkAppUpdate(AppUpdateCallback callback)
{
    // Sets the flag and returns its old value, so only the first call in the process goes on, even
    // if that call then fails.
    if (std::exchange(updateChecked(), true))
        co_return;
    QPointer<MainController> self(this);
    // A failure is reported to the callback as no update, not as an error.
    const OnFailure onFailure = [callback](const BaseModel &) {
        if (callback)
            callback(false, std::nullopt);
    };
    const OnSuccess<AppUpdateRp> onSuccess = [self, callback](const AppUpdateRp &reply) {
        // An update is offered only when the reply has a version that isNewerVersion finds newer
        // than the running one; a missing or malformed version counts as none.
        const bool offered = reply.version && isNewerVersion(QString::fromStdString(*reply.version), appVersion());
        if (!offered) {
            if (callback)
                callback(false, std::nullopt);
            return;
        }
        // The reply is kept and the update screen opened only while the controller exists; the
        // callback runs either way.
        if (self)
            self->m_appUpdate = reply;
        if (callback)
            callback(true, reply);
        if (self)
            Q_EMIT self->open(QStringLiteral("/UPDATE_ROUTE"), Opening::replaceAll);
    };
    // The platform name is sent upper-cased.
    AppUpdateRq request{QStringLiteral("MacOS").toUpper(), appVersion()};
    const OnLoading noLoadingState; // named: GCC 12 destroys a braced temporary in a co_await twice
    co_await m_repository.appUpdate(std::move(request), onFailure, noLoadingState, onSuccess);
}

std::optional<std::vector<InAppNotification>> MainController::handleInAppNotification()
{
    // Before the dashboard arrives, this returns nullopt and starts a timer under a new key in
    // m_noticeWaits. The timer's callback removes its own key and calls this method again, so the
    // waiting repeats until the dashboard has loaded.
    if (!m_isDashboardLoaded) {
        QPointer<MainController> self(this);
        const int wait = ++m_lastNoticeWait;
        m_noticeWaits[wait] = m_seams.retryClock->startTimer(kNoticeWaitMs, false, [self, wait] {
            if (!self)
                return;
            self->m_noticeWaits.erase(wait);
            self->handleInAppNotification();
        });
        return std::nullopt;
    }
    std::vector<InAppNotification> shown;
    // When the dashboard has no notices, an empty list is returned, not nullopt.
    if (!m_loginRp || !m_loginRp->data || !m_loginRp->data->notifications)
        return shown;
    for (const InAppNotification &entry : *m_loginRp->data->notifications) {
        // A notice without an id could not be remembered: it would come back at every start.
        if (!entry.id)
            continue;
        const QString id = QString::fromStdString(*entry.id);
        // Read again for each entry, so an id stored earlier in this loop is seen; a duplicate id
        // within one list is shown once.
        const QString stored = SharedStore::get(kReceivedNotificationKey).value_or(QString());
        if (!stored.isEmpty() && stored.split(QLatin1Char(',')).contains(id))
            continue;
        // The id is stored before the notice is emitted; for example, a stored "a,b" and a new id
        // "c" become "a,b,c".
        SharedStore::set(kReceivedNotificationKey, stored.isEmpty() ? id : stored + QLatin1Char(',') + id);
        shown.push_back(entry);
        Q_EMIT notice(entry);
    }
    return shown;
}

} // namespace velmorant
