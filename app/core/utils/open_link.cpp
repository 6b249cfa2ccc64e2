/*
 * Checks an address and hands it to the system in one of two ways: through the launcher's named
 * opener program, run directly with the address as its only argument, or through the launcher's
 * own openUrl. OpenerAnswer turns the opener's end, its failure to start, or the end of the wait
 * into one `settled` signal, which runLinkOpener awaits. Two pieces of file-level state sit beside
 * this: a count of answers still awaited, read by linkAnswersPending, and a replaceable clock, set
 * by setLinkClock. Every outcome other than opened ends in one error toast.
 */
#include "core/utils/open_link.h"

#include "core/localization/localization.h"
#include "core/plugin_port/platform.h"
#include "core/utils/app_print.h"
#include "core/utils/cmd/tool_path.h"
#include "core/utils/detached_task.h"
#include "core/utils/user_notices.h"

#include <velmorant/embedder/services.h>

#include <QCoreApplication>
#include <QCoroSignal>
#include <QFileInfo>
#include <QProcess>
#include <QUrl>

#include <memory>
#include <optional>

namespace velmorant {

namespace {

// Starts null, and null means PollClock::system(). It is read each time an opener starts, so
// setLinkClock affects only waits that begin after it.
PollClock *&linkClockInUse()
{
    static PollClock *clock = nullptr;
    return clock;
}

// Raised just before an opener starts and lowered once its answer or the timeout arrives, on every
// path out of the wait.
int &answersPending()
{
    static int pending = 0;
    return pending;
}

// Tells once the opener has ended, could not start, or the wait is over.
class OpenerAnswer : public QObject {
    Q_OBJECT
public:
    OpenerAnswer(QProcess &process, PollClock &clock)
    {
        connect(&process, &QProcess::finished, this, [this](int exitCode, QProcess::ExitStatus status) {
            // A crash or kill leaves exitStatus empty, so runLinkOpener reports "did not start or
            // end normally" instead of an exit code.
            if (status == QProcess::NormalExit)
                exitStatus = exitCode;
            ended = true;
            Q_EMIT settled();
        });
        connect(&process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
            // Only a failure to start ends the wait here. Other errors are left to `finished` or
            // to the timer.
            if (error != QProcess::FailedToStart)
                return;
            ended = true;
            Q_EMIT settled();
        });
        // The timer emits `settled` without setting `ended`; runLinkOpener uses that to tell a
        // timeout from a real end. Destroying the answer destroys m_timer, which cancels it.
        m_timer = clock.startTimer(kLinkOpenerWaitMs, false, [this] { Q_EMIT settled(); });
    }
    bool ended = false;
    std::optional<int> exitStatus; // none: it crashed or was ended by a signal
Q_SIGNALS:
    void settled();

private:
    std::unique_ptr<PollTimer> m_timer;
};

bool linkWellFormed(const QUrl &url)
{
    const QString scheme = url.scheme();
    if (!url.isValid() || !embedder::UrlLauncherService::isOpenableScheme(scheme))
        return false;
    const bool web = scheme == QLatin1String("http") || scheme == QLatin1String("https");
    return web ? !url.host().isEmpty() : !url.host().isEmpty() || !url.path().isEmpty() || url.hasQuery();
}

// The opener's exit status decides: 0 opened it; xdg-open ends with 3 when no
// program handles the scheme and 4 when that program failed.
QCoro::Task<bool> runLinkOpener(QString program, QString address, QString what)
{
    // The process outlives the wait when the opener stays (see kLinkOpenerWaitMs).
    auto *process = new QProcess(QCoreApplication::instance());
    // All three streams go to the null device, so nothing is buffered or read back while an opener
    // stays running.
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    // The process deletes itself on either end. It is parented to the application because it may
    // outlive this coroutine.
    QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
    QObject::connect(process, &QProcess::errorOccurred, process, [process](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            process->deleteLater();
    });
    // The answer lives in this frame. Its connections and timer go when the frame ends, even while
    // the opener keeps running.
    OpenerAnswer answer(*process, linkClockInUse() ? *linkClockInUse() : PollClock::system());
    ++answersPending();
    process->start(program, {address});
    // The answer may already have arrived during start(). Awaiting `settled` after it was emitted
    // would wait for an emission that never comes again.
    if (!answer.ended)
        co_await qCoro(&answer, &OpenerAnswer::settled);
    --answersPending();
    // Still not ended means the timer fired. Per kLinkOpenerWaitMs, that counts as opened.
    if (!answer.ended) {
        appPrint(logSystem(), QStringLiteral("vesk %1: %2 still runs after %3 ms: a program holds the address")
                                  .arg(what, program)
                                  .arg(kLinkOpenerWaitMs));
        co_return true;
    }
    // An empty optional is not equal to 0, so a crash or a failure to start falls through to the
    // failure log.
    if (answer.exitStatus == 0)
        co_return true;
    appPrint(logSystem(), QStringLiteral("vesk %1: %2 %3")
                              .arg(what, program,
                                   answer.exitStatus ? QStringLiteral("ended with %1").arg(*answer.exitStatus)
                                                     : QStringLiteral("did not start or end normally")));
    co_return false;
}

// A void task for startDetached. The LinkOpening result is dropped, because openLink shows its own
// toast.
QCoro::Task<void> openLinkForTap(QString address, QString what)
{
    co_await openLink(std::move(address), std::move(what));
}

} // namespace

QCoro::Task<LinkOpening> openLink(QString address, QString what)
{
    // The strict parse decides whether the address is well formed. The tolerant parse on the next
    // line only reads the scheme.
    const QUrl url(address.trimmed(), QUrl::StrictMode);
    // The scheme as the system would read it, also where the rest is malformed.
    const QString scheme = QUrl(address.trimmed()).scheme();
    // Stays notOpened for every failure except a refused scheme.
    LinkOpening result = LinkOpening::notOpened;
    // An address with no scheme is not refused here; it goes on to the well-formedness check.
    if (!scheme.isEmpty() && !embedder::UrlLauncherService::isOpenableScheme(scheme)) {
        appPrint(logSystem(), QStringLiteral("vesk %1: a scheme this program does not hand to the system").arg(what));
        result = LinkOpening::refused;
    } else if (!linkWellFormed(url)) {
        appPrint(logSystem(), QStringLiteral("vesk %1: not a well-formed address").arg(what));
    } else {
        try {
            const std::shared_ptr<embedder::UrlLauncherService> launcher =
                Platform::service<embedder::UrlLauncherService>();
            const QString opener = launcher->openerProgram();
            const QString openerPath = opener.isEmpty() ? QString() : toolPath(opener);
            // One argument, encoded (no blank or line break in it), and no shell reads it.
            if (!openerPath.isEmpty() && QFileInfo(openerPath).isExecutable()) {
                // A false answer from the opener does not fall back to openUrl; it ends in the
                // not-opened toast.
                if (co_await runLinkOpener(openerPath, url.toString(QUrl::FullyEncoded), what))
                    co_return LinkOpening::opened;
            } else if (launcher->openUrl(url)) {
                co_return LinkOpening::opened;
            } else {
                appPrint(logSystem(), QStringLiteral("vesk %1: the system did not open the address").arg(what));
            }
        } catch (const std::exception &error) {
            // Any std::exception thrown while getting or using the launcher is logged here and
            // ends in the not-opened toast.
            appPrint(logSystem(), QStringLiteral("vesk %1: ").arg(what) + QString::fromUtf8(error.what()));
        }
    }
    // Reached on every outcome except opened, which returns earlier.
    UserNotices::showError(Localization::tr(result == LinkOpening::refused ? QStringLiteral("linkRefused")
                                                                           : QStringLiteral("linkNotOpened")));
    co_return result;
}

void tapLink(const QString &address, const QString &what)
{
    // The task goes to startDetached under `what`; the caller returns without waiting.
    startDetached(logSystem(), openLinkForTap(address, what), what);
}

int linkAnswersPending()
{
    return answersPending();
}

void setLinkClock(PollClock *clock)
{
    linkClockInUse() = clock;
}

} // namespace velmorant

#include "open_link.moc"
