// What a controller shows or asks the user without knowing the screens:
// outcome toasts, the busy overlay, a confirmation, the retry sheet. The
// composition root points the hooks at the UI kit (AppSnackBar, AppDialogs,
// AppBottomSheets); an unset hook shows nothing.
#pragma once

#include <QString>

#include <functional>
#include <optional>

namespace velmorant {

struct UserNoticeHooks {
    std::function<void(const std::optional<QString> &, const QString &)> showError;
    std::function<void(const QString &)> withdraw;
    std::function<void(const QString &)> showSuccess;
    std::function<void()> showLoading;
    std::function<void()> dismissLoading;
    std::function<void(const QString &, const QString &, std::function<void()>)> confirm;
    std::function<void()> closeQuestion;
    std::function<void(std::function<void()>)> offerRetry;
};
UserNoticeHooks &userNoticeHooks();

class UserNotices {
public:
    // An error toast; nothing without a message. `topic` names what it is
    // about, so that `withdraw` can take it away once that is over.
    static void showError(const std::optional<QString> &message, const QString &topic = QString());
    // The toasts of the topic still shown go.
    static void withdraw(const QString &topic);
    static void showSuccess(const QString &message);
    // The loading overlay up (unless it is) and down again.
    static void showLoading();
    static void dismissLoading();
    // A question whose confirm button runs `onConfirm` and leaves it open
    // (closing it is the action's business); cancel closes it. May throw
    // std::logic_error before the root view's first build.
    static void confirm(const QString &message, const QString &confirmText, std::function<void()> onConfirm);
    // Closes the question on top, if any.
    static void closeQuestion();
    // The sheet that cannot be dismissed: "retry" runs `retry`, "exit" ends the program.
    static void offerRetry(std::function<void()> retry);
};

} // namespace velmorant
