#include "core/utils/cmd/sudo_run.h"

#include "core/utils/cmd/run_command.h"
#include "core/utils/cmd/tool_path.h"

#include <QCoreApplication>
#include <QRandomGenerator>
#include <QScopeGuard>

#include <algorithm>
#include <optional>
#include <utility>

namespace velmorant {

namespace {

// Stands between sudo's standard error and its readers: takes the prompts out
// and answers the first one with the password.
class SudoGate : public QObject {
    Q_OBJECT
public:
    SudoGate(QProcess &process, QString password, bool keepInputOpen)
        : QObject(&process), m_process(&process), m_password(std::move(password)), m_keepInputOpen(keepInputOpen),
          m_prompt(sudoPrompt().toUtf8())
    {
        // Connected before any reader: the prompt is gone before they look.
        connect(&process, &QProcess::readyReadStandardError, this, [this] { take(m_process->readAllStandardError()); });
        connect(&process, &QProcess::finished, this, [this] { flush(); });
    }

    int prompts() const { return m_prompts; }

Q_SIGNALS:
    void errorOutput(const QByteArray &block);

private:
    void take(const QByteArray &block)
    {
        m_pending += block;
        for (qsizetype at; (at = m_pending.indexOf(m_prompt)) >= 0;) {
            pass(m_pending.left(at));
            m_pending.remove(0, at + m_prompt.size());
            answer();
        }
        // A tail that may be the start of a prompt waits for the rest.
        qsizetype keep = std::min(m_pending.size(), m_prompt.size() - 1);
        while (keep > 0 && !m_prompt.startsWith(m_pending.right(keep)))
            --keep;
        pass(m_pending.left(m_pending.size() - keep));
        m_pending.remove(0, m_pending.size() - keep);
    }

    void flush() { pass(std::exchange(m_pending, QByteArray())); }

    void pass(const QByteArray &block)
    {
        if (!block.isEmpty())
            Q_EMIT errorOutput(block);
    }

    void answer()
    {
        if (++m_prompts == 1) {
            m_process->write((m_password + QLatin1Char('\n')).toUtf8());
            m_password.fill(QLatin1Char(' '));
            m_password.clear();
            if (!m_keepInputOpen)
                m_process->closeWriteChannel();
            return;
        }
        // Asked again: the password was refused. No second try.
        m_process->closeWriteChannel();
    }

    QProcess *m_process;
    QString m_password;
    bool m_keepInputOpen;
    QByteArray m_prompt;
    QByteArray m_pending;
    int m_prompts = 0;
};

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

QCoro::Task<bool> startSudo(QPointer<QProcess> process, QStringList arguments, QString password, bool keepInputOpen)
{
    // The command is the first argument after sudo's own options.
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        if (!arguments[i].startsWith(QLatin1Char('-'))) {
            arguments[i] = toolPath(arguments[i]);
            break;
        }
    }
    new SudoGate(*process, std::move(password), keepInputOpen);
    const QStringList options{QStringLiteral("-S"), QStringLiteral("-k"), QStringLiteral("-p"), sudoPrompt()};
    co_return co_await startProcess(process, QStringLiteral("sudo"), options + arguments);
}

void onErrorOutput(QProcess *process, QObject *context, std::function<void(const QByteArray &)> handler)
{
    if (auto *gate = process->findChild<SudoGate *>(QString(), Qt::FindDirectChildrenOnly)) {
        QObject::connect(gate, &SudoGate::errorOutput, context, std::move(handler));
        return;
    }
    QObject::connect(process, &QProcess::readyReadStandardError, context,
                     [process, handler = std::move(handler)] { handler(process->readAllStandardError()); });
}

int sudoPrompts(const QProcess *process)
{
    const auto *gate = process ? process->findChild<SudoGate *>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
    return gate ? gate->prompts() : 0;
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
        co_return SudoCheck::failed;
    }
    const bool asked = sudoPrompts(process) > 0;
    SudoCheck check = SudoCheck::failed;
    if (*status == 0)
        check = asked ? SudoCheck::accepted : SudoCheck::notAsked;
    else if (asked)
        check = SudoCheck::refused;
    if (check == SudoCheck::refused)
        refusedPassword() = tried;
    else if (check != SudoCheck::failed)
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
