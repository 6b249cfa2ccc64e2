#include "data/datastores/local/secret_store.h"

#include "core/utils/app_print.h"

#include <QCoro/QCoroSignal>
#include <QPointer>

#include <qt6keychain/keychain.h>

namespace velmorant::SecretStore {

namespace {

// Runs the job to its end or the time limit; the job deletes itself either way.
QCoro::Task<std::optional<QKeychain::Error>> finish(QKeychain::Job *job, QString what)
{
    job->setAutoDelete(true);
    job->setKey(what);
    const QPointer<QKeychain::Job> alive(job);
    job->start(); // begins on a later turn of the loop
    const auto finished = co_await qCoro(job, &QKeychain::Job::finished, timeLimit);
    if (!finished || !alive) {
        appPrint(QStringLiteral("secret store: no answer about \"%1\"").arg(what));
        co_return std::nullopt;
    }
    const QKeychain::Error error = alive->error();
    if (error != QKeychain::NoError && error != QKeychain::EntryNotFound)
        appPrint(QStringLiteral("secret store: \"%1\": %2").arg(what, alive->errorString()));
    co_return error;
}

} // namespace

QCoro::Task<Reading> read(QString key)
{
    auto *job = new QKeychain::ReadPasswordJob(QString::fromLatin1(kService));
    const QPointer<QKeychain::ReadPasswordJob> reader(job);
    const auto error = co_await finish(job, key);
    if (error == QKeychain::NoError && reader)
        co_return Reading{Outcome::done, reader->textData()};
    co_return Reading{error == QKeychain::EntryNotFound ? Outcome::absent : Outcome::unavailable, {}};
}

QCoro::Task<Outcome> write(QString key, QString text)
{
    auto *job = new QKeychain::WritePasswordJob(QString::fromLatin1(kService));
    job->setTextData(text);
    const auto error = co_await finish(job, key);
    co_return error == QKeychain::NoError ? Outcome::done : Outcome::unavailable;
}

QCoro::Task<Outcome> remove(QString key)
{
    const auto error = co_await finish(new QKeychain::DeletePasswordJob(QString::fromLatin1(kService)), key);
    co_return error == QKeychain::NoError || error == QKeychain::EntryNotFound ? Outcome::done : Outcome::unavailable;
}

} // namespace velmorant::SecretStore
