// What a controller shows the user without knowing the screens: outcome
// toasts and the busy overlay. The composition root points the hooks at the
// UI kit (AppSnackBar); an unset hook shows nothing.
#pragma once

#include <QString>

#include <functional>
#include <optional>

namespace velmorant {

struct UserNoticeHooks {
    std::function<void(const std::optional<QString> &)> showError;
    std::function<void(const QString &)> showSuccess;
    std::function<void()> showLoading;
    std::function<void()> dismissLoading;
};
UserNoticeHooks &userNoticeHooks();

class UserNotices {
public:
    // An error toast; nothing without a message.
    static void showError(const std::optional<QString> &message);
    static void showSuccess(const QString &message);
    // The loading overlay up (unless it is) and down again.
    static void showLoading();
    static void dismissLoading();
};

} // namespace velmorant
