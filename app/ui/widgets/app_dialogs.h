// The application's shared modal dialogs, shown over the root view.
#pragma once

#include <QString>

#include <functional>

namespace velmorant {

class AppDialogs {
public:
    // A modal dialog over the root view: the message centred in the app's font
    // at `fontSize`, a confirm button that runs `onConfirm` and leaves the
    // dialog open (closing it is the action's business), and a cancel button
    // that closes it. Returns at once. Throws std::logic_error before the root
    // view's first build.
    static void showConfirmationDialog(const QString &message, const QString &confirmText,
                                       std::function<void()> onConfirm, double fontSize);

    // Closes the most recently shown dialog that is still open; false when none is.
    static bool closeDialog();
};

} // namespace velmorant
