/*
 * Forwards each UserNotices call to the matching hook in one process-wide UserNoticeHooks. When a
 * hook is unset, the call does nothing, so controllers may call before the UI has set any hooks.
 */
#include "core/utils/user_notices.h"

#include <utility>

namespace velmorant {

UserNoticeHooks &userNoticeHooks()
{
    // One instance for the process, reached by both the root that assigns the hooks and the
    // forwarders below.
    static UserNoticeHooks hooks;
    return hooks;
}

void UserNotices::showError(const std::optional<QString> &message, const QString &topic)
{
    if (userNoticeHooks().showError)
        userNoticeHooks().showError(message, topic);
}

void UserNotices::withdraw(const QString &topic)
{
    if (userNoticeHooks().withdraw)
        userNoticeHooks().withdraw(topic);
}

void UserNotices::showSuccess(const QString &message)
{
    if (userNoticeHooks().showSuccess)
        userNoticeHooks().showSuccess(message);
}

void UserNotices::showLoading()
{
    if (userNoticeHooks().showLoading)
        userNoticeHooks().showLoading();
}

void UserNotices::dismissLoading()
{
    if (userNoticeHooks().dismissLoading)
        userNoticeHooks().dismissLoading();
}

void UserNotices::confirm(const QString &message, const QString &confirmText, std::function<void()> onConfirm)
{
    // With no confirm hook set, onConfirm is dropped and never runs.
    if (userNoticeHooks().confirm)
        userNoticeHooks().confirm(message, confirmText, std::move(onConfirm));
}

void UserNotices::closeQuestion()
{
    if (userNoticeHooks().closeQuestion)
        userNoticeHooks().closeQuestion();
}

void UserNotices::offerRetry(std::function<void()> retry)
{
    // With no offerRetry hook set, `retry` is dropped and never runs.
    if (userNoticeHooks().offerRetry)
        userNoticeHooks().offerRetry(std::move(retry));
}

} // namespace velmorant
