// The application's shared dialogs, shown on the layer stack over the root view.
#pragma once

#include <QString>

#include <functional>

namespace velmorant {

class AppDialogs {
public:
    // A dialog on the root view's layer stack: the message centred in the app's
    // font at `fontSize` (plain text, never read as markup), a confirm button
    // that runs `onConfirm` and leaves the dialog open (closing it is the
    // action's business), and a cancel button that closes it; a tap outside or
    // Escape closes it too. Button labels show in upper case by the language's
    // rules. Returns at once. Throws std::logic_error before the root view's
    // first build.
    static void showConfirmationDialog(const QString &message, const QString &confirmText,
                                       std::function<void()> onConfirm, double fontSize);

    // Closes the topmost dialog, sheet or popup over the current page; false when none is open.
    static bool closeDialog();
};

} // namespace velmorant
