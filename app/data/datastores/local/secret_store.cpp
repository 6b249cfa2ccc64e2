#include "data/datastores/local/secret_store.h"

#include "core/utils/app_print.h"

#include <QCoro/QCoroSignal>
#include <QTimer>

#include <qt6keychain/keychain.h>

namespace velmorant::SecretStore {

namespace {

// How one job ended: told once, by its answer, its deletion or the time limit.
// Its own timer and connections: a wait tied to the job (or its context) would
// never end once the job is gone.
class JobEnd : public QObject {
    Q_OBJECT
public:
    JobEnd(QKeychain::Job &job, std::chrono::milliseconds limit)
    {
        connect(&job, &QKeychain::Job::finished, this, [this](QKeychain::Job *ended) {
            error = ended->error();
            if (auto *reader = qobject_cast<QKeychain::ReadPasswordJob *>(ended))
                text = reader->textData();
            if (error != QKeychain::NoError && error != QKeychain::EntryNotFound)
                problem = ended->errorString();
            settle();
        });
        connect(&job, &QObject::destroyed, this, &JobEnd::settle);
        m_timer.setSingleShot(true);
        connect(&m_timer, &QTimer::timeout, this, &JobEnd::settle);
        m_timer.start(limit);
    }

    bool done = false;
    std::optional<QKeychain::Error> error;
    QString text;
    QString problem;

Q_SIGNALS:
    void settled();

private:
    void settle()
    {
        if (done)
            return;
        done = true;
        m_timer.stop();
        Q_EMIT settled();
    }

    QTimer m_timer;
};

struct JobResult {
    std::optional<QKeychain::Error> error; // none: no answer
    QString text;
};

// Runs the job to its end or the time limit; the job deletes itself either way.
QCoro::Task<JobResult> finish(QKeychain::Job *job, QString what)
{
    job->setAutoDelete(true);
    job->setKey(what);
    JobEnd end(*job, timeLimit);
    job->start(); // begins on a later turn of the loop
    if (!end.done)
        co_await qCoro(&end, &JobEnd::settled);
    if (!end.error)
        appPrint(logSettings(), QStringLiteral("secret store: no answer about \"%1\"").arg(what));
    else if (!end.problem.isEmpty())
        appPrint(logSettings(), QStringLiteral("secret store: \"%1\": %2").arg(what, end.problem));
    co_return JobResult{end.error, end.text};
}

} // namespace

QCoro::Task<Reading> read(QString key)
{
    const JobResult result = co_await finish(new QKeychain::ReadPasswordJob(QString::fromLatin1(kService)), key);
    if (result.error == QKeychain::NoError)
        co_return Reading{Outcome::done, result.text};
    co_return Reading{result.error == QKeychain::EntryNotFound ? Outcome::absent : Outcome::unavailable, {}};
}

QCoro::Task<Outcome> write(QString key, QString text)
{
    auto *job = new QKeychain::WritePasswordJob(QString::fromLatin1(kService));
    job->setTextData(text);
    const std::optional<QKeychain::Error> error = (co_await finish(job, key)).error;
    co_return error == QKeychain::NoError ? Outcome::done : Outcome::unavailable;
}

QCoro::Task<Outcome> remove(QString key)
{
    const std::optional<QKeychain::Error> error =
        (co_await finish(new QKeychain::DeletePasswordJob(QString::fromLatin1(kService)), key)).error;
    co_return error == QKeychain::NoError || error == QKeychain::EntryNotFound ? Outcome::done : Outcome::unavailable;
}

} // namespace velmorant::SecretStore

#include "secret_store.moc"
