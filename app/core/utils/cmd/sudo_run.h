// sudo with the administrator password on its standard input, and only there:
// the password is written in answer to sudo's own prompt before the command
// runs, once. When the last check found that sudo asks nothing (a NOPASSWD
// rule, a run as root), nothing is written at all; and what the command prints
// later, prompt-like or not, is its own output and is passed on as such.
#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace velmorant {

// What sudo did with a password.
enum class SudoCheck {
    accepted,   // it asked and took it
    notAsked,   // it asked nothing and agreed
    refused,    // it asked again or said the password was incorrect
    notAllowed, // this account may not run administrator commands (no sudoers rule, or a tty required)
    expired,    // the account's password has expired
    failed,     // it did not run, did not end in time, or ended for another reason
};

// What sudo said, read as one of the answers above: its exit status (none
// when it did not end), whether it showed this program's prompt (and was
// answered), whether it refused the password given on it, and its standard
// error without prompts.
SudoCheck sudoVerdict(std::optional<int> status, bool asked, bool refused, const QByteArray &errorText);

// The prompt as sudo shows it: random for each run of the program, so that no
// output before it can pass for it. It travels in sudo's environment
// (SUDO_PROMPT), which other users cannot read, not on its command line, and
// there with its "%" written "%%", which sudo shows as one: a command that
// inherits the variable (a sudoers rule with !env_reset or env_keep) and
// prints it does not print the prompt.
const QString &sudoPrompt();

// Starts `process` as "sudo -S -k" followed by `arguments` from the tool
// folder (a bare command name after the options becomes its path in the tool
// folders: sudo never searches a PATH), with the prompt and the C locale (so
// that its answers read the same in every language) in its environment.
// `password` and a line end go to sudo's standard input when the prompt shows
// on its standard error, once; the input is then closed unless
// `keepInputOpen`. If sudo's next words are one line (its incorrect-password
// line, or with Defaults insults an insult) and the prompt again, that is a
// refusal: the input is closed so sudo gives up. Anything else is the
// command's, and the prompt is not looked for any more. When the last check
// (checkSudoPassword) found that sudo asks nothing, the password is not
// written at all, nothing is taken for a prompt, and the input is closed at
// once unless `keepInputOpen`. The prompts sudo shows never reach readers of
// the standard error: they read through onErrorOutput. The gate's own copy
// of the password is wiped once written; the caller's copies are the
// caller's. False when sudo could not be started.
QCoro::Task<bool> startSudo(QPointer<QProcess> process, QStringList arguments, QString password, bool keepInputOpen);
// The same start made ready but not begun: the gate, the prompt and the
// environment are set on `process`, and sudo's arguments returned, for a
// caller that starts "sudo" with them itself.
QStringList prepareSudo(QProcess &process, QStringList arguments, QString password, bool keepInputOpen);

// Hands every block of the process's standard error to `handler` (for a sudo
// start, without its prompts), in `context`'s lifetime.
void onErrorOutput(QProcess *process, QObject *context, std::function<void(const QByteArray &)> handler);

// Runs "sudo -S -k -v" with `password` (no command runs) and waits for it, at
// most `timeoutMs`; it answers sudo's prompt whatever an earlier check found.
// A refused password is remembered (see passwordKnownRefused); accepted or not
// asked forgets that. Whether sudo asked nothing is remembered for the starts
// that follow (startSudo) until the next check.
QCoro::Task<SudoCheck> checkSudoPassword(QString password, int timeoutMs);

// sudo refused the password `password` stands for, and no other one has been
// given since (the refused one, or none at all): asking sudo again with it
// would only count as one more failed try.
bool passwordKnownRefused(const QString &password);
// Forgets what the checks found: a refusal, and that sudo asked nothing
// (tests start from a clean state).
void forgetSudoChecks();

} // namespace velmorant
