// sudo with the administrator password on its standard input, and only there:
// the password is written when sudo shows this program's own prompt, so a
// sudo that asks for none (a NOPASSWD rule, a run as root) hands the command
// a standard input with nothing meant for sudo on it.
#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <functional>

namespace velmorant {

// What sudo did with a password.
enum class SudoCheck {
    accepted, // it asked and took it
    notAsked, // it asked nothing and agreed
    refused,  // it asked and refused it
    failed,   // it did not run, did not end in time, or refused without asking
};

// The prompt sudo is given: random for each run of the program, so that no
// output of a command can pass for it.
const QString &sudoPrompt();

// Starts `process` as "sudo -S -k -p <prompt>" followed by `arguments` from the
// tool folder (a bare command name after the options becomes its path in the
// tool folders: sudo never searches a PATH). `password` and a line end go to
// sudo's standard input when the prompt shows on its standard error, once;
// the input is then closed unless `keepInputOpen`. A second prompt (the
// password was refused) closes the input, so sudo gives up. The prompts never
// reach readers of the standard error: they read through onErrorOutput.
// False when sudo could not be started.
QCoro::Task<bool> startSudo(QPointer<QProcess> process, QStringList arguments, QString password, bool keepInputOpen);

// Hands every block of the process's standard error to `handler` (for a sudo
// start, without its prompts), in `context`'s lifetime.
void onErrorOutput(QProcess *process, QObject *context, std::function<void(const QByteArray &)> handler);

// How many times sudo has shown its prompt in this process.
int sudoPrompts(const QProcess *process);

// Runs "sudo -S -k -p <prompt> -v" with `password` (no command runs) and waits
// for it, at most `timeoutMs`. A refused password is remembered (see
// passwordKnownRefused), any other answer of sudo forgets that.
QCoro::Task<SudoCheck> checkSudoPassword(QString password, int timeoutMs);

// sudo refused the password `password` stands for, and no other one has been
// given since (the refused one, or none at all): asking sudo again with it
// would only count as one more failed try.
bool passwordKnownRefused(const QString &password);
// Forgets a refusal (tests start from a clean state).
void forgetRefusedPassword();

} // namespace velmorant
