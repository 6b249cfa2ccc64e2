// The application's shared dialogs, shown on the layer stack over the root view.
#pragma once

#include "core/utils/cmd/network_leftovers.h"
#include "core/utils/cmd/sudo_run.h"

#include <QCoro/QCoroTask>
#include <QPushButton>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

namespace velmorant {

// The dialogs' primary button: pink with a bold dark red label in upper case
// (by the language's rules). A press runs the handler and nothing else.
class DialogPositiveButton : public QPushButton {
    Q_OBJECT
public:
    // `fullWidth`: it takes the whole width its row gives it.
    DialogPositiveButton(const QString &text, std::function<void()> onPressed, bool fullWidth = false,
                         QWidget *parent = nullptr);
};

// The secondary button: light grey with a bold dark grey label in upper case.
// A press runs the handler, when there is one, and then closes the dialog it
// stands in.
class DialogNegativeButton : public QPushButton {
    Q_OBJECT
public:
    DialogNegativeButton(const QString &text, std::function<void()> onPressed = {}, bool fullWidth = false,
                         QWidget *parent = nullptr);
};

struct VpnService;
class AdminPassword;
class CommandNotifier;

class AppDialogs {
public:
    // The administrator password prompt. With a stored password `ok` runs at
    // once and nothing is shown. Otherwise a dialog opens that only its own
    // controls close: "Confirm" (or Enter) checks the typed password under
    // sudo, one check at a time; a good one is stored (SharedStore), `ok` runs
    // (once) and a copy of the conversion library left in the engine folder
    // goes when the system has its own; a refused one shows
    // "Password is wrong" and empties the field; an account sudo does not
    // serve, or whose password has expired, says so and keeps the text. "Cancel" ends the program with status 1 after
    // an orderly stop; when a connection of an earlier run left the proxy or DNS changed (nothing repairs it without
    // the password), the terminal and a dialog (showNetworkLeftChanged) tell so first. The dialog stays until the
    // caller's navigation removes it. What is typed, and then the accepted password, goes to `password` (the
    // session's), which outlives the dialog.
    static void askPassDialog(AdminPassword &password, std::function<void()> ok);
    // The prompt again after sudo refused the stored password (already
    // cleared): it closes itself once a password is accepted, and the
    // start-up repair that the refusal stopped then runs
    // (CmdDecision::repairIfOwed). Nothing when it is open already or there
    // is no root view yet.
    static void askPassAgain(AdminPassword &password);
    // What stays changed on the system (NetworkLeftovers::message) and one
    // button, "exit"; only that button closes it. Completes when it closed.
    // Throws std::logic_error before the root view's first build.
    static QCoro::Task<void> showNetworkLeftChanged(NetworkLeftovers left);
    // From now on, for as long as the root view lives, the command layer's
    // `passwordRefused` (on `notifier`, the one of the run's process records)
    // opens askPassAgain (once, however often this is called; the first
    // call's `password` is the one asked for). Nothing before the root view's
    // first build.
    static void askPassWhenRefused(const CommandNotifier &notifier, AdminPassword &password);

    // The check behind the prompt: sudo's own password check (checkSudoPassword)
    // with the password on its standard input only, when sudo asks for it.
    // Accepted, or not asked for at all: the password is stored (SharedStore)
    // and becomes `holder`'s (the session's, which the command layer gives
    // sudo). A sudo that does not end within the limit is ended and the check
    // fails. `holder` is not null.
    static QCoro::Task<SudoCheck> handleState(AdminPassword *holder, QString password);
    static std::chrono::milliseconds &passwordCheckLimit(); // 15 s; tests shorten it
    // What the prompt says of a check that did not take the password when the
    // password itself may be right (not allowed, expired); none for a refusal.
    static std::optional<QString> sudoProblem(SudoCheck check);

    // A dialog: the message centred in the app's font at `fontSize` (plain
    // text, never read as markup), a confirm button that runs `onConfirm` and
    // leaves the dialog open (closing it is the action's business), and a
    // cancel button that closes it; a tap outside or Escape closes it too.
    // Returns at once. Throws std::logic_error before the root view's first build.
    static void showConfirmationDialog(const QString &message, const QString &confirmText,
                                       std::function<void()> onConfirm, double fontSize);

    // A dismissible dialog asking for a domain or IP address. Enter passes the
    // text typed so far to `onSave` and stays open; "save" passes it and closes;
    // "cancel" closes without calling. Nothing typed yet passes no text. The
    // text is not checked here. `context` is the caller's view (unused: every
    // dialog stands on the root view's stack).
    static void enterDomainDialog(QWidget *context, std::function<void(std::optional<QString>)> onSave);

    // A dismissible dialog showing the phone number, always left to right, and "OK".
    static void showPhone(QWidget *context, const QString &phone);

    // The statistics dialog of a server over a blurred copy of `context`; a tap
    // outside its card closes it. `countryCode` is the lower-case two-letter
    // code. Returns at once; the caller starts the delay test.
    static void showVpnServiceStatsDialog(QWidget *context, const QString &countryName, const QString &countryCode,
                                          const VpnService &server);

    // Closes the topmost dialog, sheet or popup over the current page; false when
    // none is open or the root view has no layer stack (it is being taken down).
    static bool closeDialog();
};

} // namespace velmorant
