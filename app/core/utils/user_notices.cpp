#include "core/utils/user_notices.h"

namespace velmorant {

UserNoticeHooks &userNoticeHooks()
{
    static UserNoticeHooks hooks;
    return hooks;
}

void UserNotices::showError(const std::optional<QString> &message)
{
    if (userNoticeHooks().showError)
        userNoticeHooks().showError(message);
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

} // namespace velmorant
