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

// sudo's line after a password it did not take (sudo 1.9: "Sorry, try again.").
constexpr char kIncorrectLine[] = "Sorry, try again.";

// Stands between sudo's standard error and its readers: answers sudo's first
// prompt with the password, tells from sudo's next words whether it was taken,
// then steps aside. The prompts never reach the readers.
class SudoGate : public QObject {
    Q_OBJECT
public:
    SudoGate(QProcess &process, const QString &password, bool keepInputOpen)
        : QObject(&process), m_process(&process), m_answer(password.toUtf8()), m_keepInputOpen(keepInputOpen),
          m_prompt(sudoPrompt().toUtf8())
    {
        // Connected before any reader: the prompt is gone before they look.
        connect(&process, &QProcess::readyReadStandardError, this, [this] { take(m_process->readAllStandardError()); });
        // Output of the command: sudo has let it run (or asked nothing), and
        // no later prompt can be sudo's.
        connect(&process, &QProcess::readyReadStandardOutput, this, [this] {
            if (m_state == State::prompt || m_state == State::verdict)
                stepAside();
        });
        connect(&process, &QProcess::finished, this, [this] { flush(); });
    }
    ~SudoGate() override { wipe(); }

    bool asked() const { return m_state != State::prompt; }
    bool refused() const { return m_state == State::refused; }
    // The start of what was passed on: sudo's answer is a few lines.
    const QByteArray &seen() const { return m_seen; }

Q_SIGNALS:
    void errorOutput(const QByteArray &block);

private:
    enum class State {
        prompt,  // waiting for sudo's prompt
        verdict, // answered: sudo's next words tell whether it took the password
        refused, // sudo refused it: what follows is sudo's alone
        passing, // the command's: passed on as it comes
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
        if (m_state == State::verdict)
            judge();
        if (m_state == State::refused)
            passAllButPromptStart();
    }

    void judge()
    {
        for (const QByteArray &refusal : {QByteArray(kIncorrectLine), m_prompt}) {
            if (m_pending.startsWith(refusal)) {
                m_state = State::refused;
                m_process->closeWriteChannel(); // no second try
                return;
            }
            if (refusal.startsWith(m_pending))
                return; // too little yet to tell
        }
        stepAside();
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

    void flush() { pass(std::exchange(m_pending, QByteArray())); }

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

} // namespace

const QString &sudoPrompt()
{
    static const QString prompt = [] {
        QString random;
        for (int i = 0; i < 4; ++i)
            random += QString::number(QRandomGenerator::system()->generate(), 16).rightJustified(8, QLatin1Char('0'));
        return QStringLiteral("[velmorant sudo %1] ").arg(random);
    }();
    return prompt;
}

QStringList prepareSudo(QProcess &process, QStringList arguments, QString password, bool keepInputOpen)
{
    // The command is the first argument after sudo's own options.
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        if (!arguments[i].startsWith(QLatin1Char('-'))) {
            arguments[i] = toolPath(arguments[i]);
            break;
        }
    }
    new SudoGate(process, password, keepInputOpen);
    password.clear(); // the caller's copy, shared with it: not this function's to wipe
    QProcessEnvironment environment = process.processEnvironment();
    if (environment.isEmpty())
        environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("SUDO_PROMPT"), sudoPrompt());
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    process.setProcessEnvironment(environment);
    return QStringList{QStringLiteral("-S"), QStringLiteral("-k")} + arguments;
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
    if (!co_await startSudo(process, validateOnly, std::move(password), false))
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

void forgetRefusedPassword()
{
    refusedPassword().reset();
}

} // namespace velmorant

#include "sudo_run.moc"
