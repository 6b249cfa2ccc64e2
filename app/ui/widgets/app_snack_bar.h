// Outcome messages and the busy overlay, callable from anywhere (controllers
// have no view of their own): coloured toasts at the bottom of the window and
// the modal loading overlay of the root view.
#pragma once

#include <QColor>
#include <QString>

#include <optional>

namespace velmorant {

class AppSnackBar {
public:
    static constexpr int kErrorDurationMs = 5000;
    static constexpr int kSuccessDurationMs = 4000;
    static inline const QColor kErrorColor = QColor(149, 13, 23);
    static inline const QColor kSuccessColor = QColor(0, 145, 24);

    // An error toast for 5 seconds; nothing without a message. `topic`: see
    // ToastStyle.
    static void showError(const std::optional<QString> &message, const QString &topic = QString());
    // A success toast for 4 seconds.
    static void showSuccess(const QString &message);

    // Shows the loading overlay unless it is up: it dims the whole window, stays
    // above dialogs and sheets and takes every click and key meant for them.
    static void showLoading();
    // Hides the overlay when it is up, else nothing.
    static void dismissLoading();
    static bool isLoadingShown();
};

} // namespace velmorant
