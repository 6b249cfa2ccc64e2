#include "core/utils/cmd/sudo_run.h"

#include "core/utils/cmd/run_command.h"
#include "core/utils/cmd/tool_path.h"

#include <QCoreApplication>
#include <QRandomGenerator>
#include <QProcessEnvironment>
#include <QScopeGuard>

#include <openssl/crypto.h>

#include <algorithm>
#include <optional>
#include <utility>

namespace velmorant {

namespace {

// Stands between sudo's standard error and its readers: answers sudo's first
// prompt with the password, tells from sudo's next words whether it was taken,
// then steps aside. The prompts never reach the readers. Without a password
// to give (sudo asks nothing) it only passes the output on.
class SudoGate : public QObject {
    Q_OBJECT
public:
    SudoGate(QProcess &process, std::optional<QString> password, bool keepInputOpen)
        : QObject(&process), m_process(&process), m_keepInputOpen(keepInputOpen), m_prompt(sudoPrompt().toUtf8())
    {
        if (password)
            m_answer = password->toUtf8();
        else
            m_state = State::passing;
        // Connected before any reader: the prompt is gone before they look.
        connect(&process, &QProcess::readyReadStandardError, this, [this] { take(m_process->readAllStandardError()); });
        // Output of the command: sudo has let it run (or asked nothing), and
        // no later prompt can be sudo's.
        connect(&process, &QProcess::readyReadStandardOutput, this, [this] {
            if (m_state != State::refused && m_state != State::passing)
                stepAside();
        });
        connect(&process, &QProcess::finished, this, [this] { flush(); });
    }
    ~SudoGate() override { wipe(); }

    bool asked() const { return m_answered; }
    bool refused() const { return m_state == State::refused; }
    // The start of what was passed on: sudo's answer is a few lines.
    const QByteArray &seen() const { return m_seen; }

Q_SIGNALS:
    void errorOutput(const QByteArray &block);

private:
    enum class State {
        prompt,   // waiting for sudo's prompt
        verdict,  // answered: sudo's first line after it, passed on as it comes
        lineSeen, // that line ended: the prompt again now means a refusal
        refused,  // sudo refused it: what follows is sudo's alone
        passing,  // the command's: passed on as it comes
    };

    void take(const QByteArray &block)
    {
        if (m_state == State::passing) {
            pass(block);
            return;
        }
        m_pending += block;
        if (m_state == State::prompt) {
            const qsizetype at = m_pending.indexOf(m_prompt);
            if (at < 0) {
                passAllButPromptStart();
                return;
            }
            pass(m_pending.left(at));
            m_pending.remove(0, at + m_prompt.size());
            answer();
        }
        if (m_state == State::verdict || m_state == State::lineSeen)
            judge();
        if (m_state == State::refused)
            passAllButPromptStart();
    }

    // sudo refuses a password with one line ("Sorry, try again.", an insult,
    // or whatever badpass_message says) and its prompt again; a command it
    // ran cannot show that prompt (it does not know it).
    void judge()
    {
        if (m_state == State::verdict) {
            const qsizetype end = m_pending.indexOf('\n');
            if (end < 0) {
                pass(std::exchange(m_pending, QByteArray()));
                return;
            }
            pass(m_pending.left(end + 1));
            m_pending.remove(0, end + 1);
            m_state = State::lineSeen;
        }
        if (m_pending.startsWith(m_prompt)) {
            m_state = State::refused;
            m_process->closeWriteChannel(); // no second try
            return;
        }
        if (!m_prompt.startsWith(m_pending))
            stepAside();
        // else too little yet to tell
    }

    void stepAside()
    {
        m_state = State::passing;
        pass(std::exchange(m_pending, QByteArray()));
    }

    // Passes what cannot be (the start of) a prompt; sudo's own words lose their prompts.
    void passAllButPromptStart()
    {
        m_pending.replace(m_prompt, QByteArray());
        qsizetype keep = std::min(m_pending.size(), m_prompt.size() - 1);
        while (keep > 0 && !m_prompt.startsWith(m_pending.right(keep)))
            --keep;
        pass(m_pending.left(m_pending.size() - keep));
        m_pending.remove(0, m_pending.size() - keep);
    }

    void flush()
    {
        if (m_state != State::passing)
            m_pending.replace(m_prompt, QByteArray());
        pass(std::exchange(m_pending, QByteArray()));
    }

    void pass(const QByteArray &block)
    {
        if (block.isEmpty())
            return;
        constexpr qsizetype kKept = 16 * 1024;
        m_seen += block.left(kKept - m_seen.size());
        Q_EMIT errorOutput(block);
    }

    void answer()
    {
        m_state = State::verdict;
        m_answered = true;
        m_process->write(m_answer);
        m_process->write("\n", 1);
        wipe();
        if (!m_keepInputOpen)
            m_process->closeWriteChannel();
    }

    // The gate's own bytes (made for it, shared with nobody); what QProcess
    // keeps until the pipe takes it is not ours to reach.
    void wipe()
    {
        if (!m_answer.isEmpty())
            OPENSSL_cleanse(m_answer.data(), static_cast<size_t>(m_answer.size()));
        m_answer.clear();
    }

    QProcess *m_process;
    QByteArray m_answer;
    bool m_keepInputOpen;
    QByteArray m_prompt;
    QByteArray m_pending;
    QByteArray m_seen;
    State m_state = State::prompt;
    bool m_answered = false;
};

SudoGate *gateOf(const QProcess *process)
{
    return process ? process->findChild<SudoGate *>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

std::optional<QString> &refusedPassword()
{
    static std::optional<QString> refused;
    return refused;
}

// The last check found that sudo asks for no password.
bool &sudoAsksNothing()
{
    static bool asksNothing = false;
    return asksNothing;
}

// The prompt as it goes into sudo's environment: sudo shows "%%" as "%".
QString promptSetting()
{
    QString setting = sudoPrompt();
    return setting.replace(QLatin1Char('%'), QStringLiteral("%%"));
}

// sudo's arguments for a start whose prompt is answered with `password`
// (none: nothing is written), the gate and environment set on `process`.
QStringList prepareGated(QProcess &process, QStringList arguments, std::optional<QString> password, bool keepInputOpen)
{
    // The command is the first argument after sudo's own options.
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        if (!arguments[i].startsWith(QLatin1Char('-'))) {
            arguments[i] = toolPath(arguments[i]);
            break;
        }
    }
    const bool answers = password.has_value();
    new SudoGate(process, std::move(password), keepInputOpen);
    // Nothing will be written: a command that reads its input sees it end.
    if (!answers && !keepInputOpen)
        process.setStandardInputFile(QProcess::nullDevice());
    QProcessEnvironment environment = process.processEnvironment();
    if (environment.isEmpty())
        environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("SUDO_PROMPT"), promptSetting());
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    process.setProcessEnvironment(environment);
    return QStringList{QStringLiteral("-S"), QStringLiteral("-k")} + arguments;
}

} // namespace

const QString &sudoPrompt()
{
    static const QString prompt = [] {
        QString random;
        for (int i = 0; i < 4; ++i)
            random += QString::number(QRandomGenerator::system()->generate(), 16).rightJustified(8, QLatin1Char('0'));
        // The "%" tells the prompt sudo shows from the variable it was given.
        return QStringLiteral("[velmorant sudo ") + random + QStringLiteral(" %] ");
    }();
    return prompt;
}

QStringList prepareSudo(QProcess &process, QStringList arguments, QString password, bool keepInputOpen)
{
    std::optional<QString> answer;
    if (!sudoAsksNothing())
        answer = password;
    password.clear(); // the caller's copy, shared with it: not this function's to wipe
    return prepareGated(process, std::move(arguments), std::move(answer), keepInputOpen);
}

QCoro::Task<bool> startSudo(QPointer<QProcess> process, QStringList arguments, QString password, bool keepInputOpen)
{
    const QStringList sudoArguments = prepareSudo(*process, std::move(arguments), std::move(password), keepInputOpen);
    co_return co_await startProcess(process, QStringLiteral("sudo"), sudoArguments);
}

void onErrorOutput(QProcess *process, QObject *context, std::function<void(const QByteArray &)> handler)
{
    if (auto *gate = gateOf(process)) {
        QObject::connect(gate, &SudoGate::errorOutput, context, std::move(handler));
        return;
    }
    QObject::connect(process, &QProcess::readyReadStandardError, context,
                     [process, handler = std::move(handler)] { handler(process->readAllStandardError()); });
}

SudoCheck sudoVerdict(std::optional<int> status, bool asked, bool refused, const QByteArray &errorText)
{
    if (!status)
        return SudoCheck::failed;
    if (*status == 0)
        return asked ? SudoCheck::accepted : SudoCheck::notAsked;
    // sudo 1.9's words (the C locale): the password refused ...
    if (refused || errorText.contains("incorrect password attempt"))
        return SudoCheck::refused;
    // ... the account may not use sudo at all, or not without a terminal ...
    for (const char *notAllowed : {"is not in the sudoers file", "may not run sudo", "must have a tty"})
        if (errorText.contains(notAllowed))
            return SudoCheck::notAllowed;
    // ... the password was right but has expired.
    if (errorText.contains("Account or password is expired"))
        return SudoCheck::expired;
    return SudoCheck::failed;
}

QCoro::Task<SudoCheck> checkSudoPassword(QString password, int timeoutMs)
{
    const QString tried = password;
    // A child of the application while it runs, like every command.
    const QPointer<QProcess> process = new QProcess(QCoreApplication::instance());
    const auto release = qScopeGuard([process] {
        if (process)
            process->deleteLater();
    });
    const QStringList validateOnly{QStringLiteral("-v")};
    const QStringList sudoArguments = prepareGated(*process, validateOnly, std::move(password), false);
    if (!co_await startProcess(process, QStringLiteral("sudo"), sudoArguments))
        co_return SudoCheck::failed;
    const std::optional<int> status = co_await waitForProcessEnd(process, timeoutMs);
    if (!process)
        co_return SudoCheck::failed;
    if (!status) {
        process->kill(); // a sudo that never answers is not left behind
        process->waitForFinished(1000);
    }
    const SudoGate *gate = gateOf(process);
    const SudoCheck check =
        sudoVerdict(status, gate && gate->asked(), gate && gate->refused(), gate ? gate->seen() : QByteArray());
    sudoAsksNothing() = check == SudoCheck::notAsked;
    if (check == SudoCheck::refused)
        refusedPassword() = tried;
    else if (check == SudoCheck::accepted || check == SudoCheck::notAsked)
        refusedPassword().reset();
    co_return check;
}

bool passwordKnownRefused(const QString &password)
{
    return refusedPassword() && (password.isEmpty() || password == *refusedPassword());
}

void forgetSudoChecks()
{
    refusedPassword().reset();
    sudoAsksNothing() = false;
}

} // namespace velmorant

#include "sudo_run.moc"
