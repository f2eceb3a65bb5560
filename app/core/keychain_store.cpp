/*
 * Reads, writes and deletes secrets in the platform keychain with one QKeychain job per call: each
 * method configures a job through makeJob, waits for it in run, then turns its error code into a
 * result or a CredentialError.
 */
#include "app/core/keychain_store.h"

#include <qt6keychain/keychain.h>
#include <QCoroSignal>
#include <memory>

namespace {

// The coroutine may be resumed from inside the job's own finished signal, so deletion waits for
// the event loop.
struct LaterDelete {
  void operator()(QObject* o) const { o->deleteLater(); }
};

template <class J>
std::unique_ptr<J, LaterDelete> makeJob(const QString& service, const QString& key) {
  std::unique_ptr<J, LaterDelete> job(new J(service));
  // By default a job deletes itself after finishing, which would leave the caller reading error()
  // from a dead object.
  job->setAutoDelete(false);
  job->setInsecureFallback(false);
  job->setKey(key);
  return job;
}

// Runs the job to its end; the job object stays alive until this coroutine lets it go.
QCoro::Task<> run(QKeychain::Job* job) {
  // Set up before start(), so that an early finish is not missed.
  auto done = qCoro(job, &QKeychain::Job::finished);
  job->start();
  co_await std::move(done);
}

QString describe(const QKeychain::Job& job) {
  return QStringLiteral("keychain error %1: %2").arg(int(job.error())).arg(job.errorString());
}

}  // namespace

KeychainStore::KeychainStore(QString service) : _service(std::move(service)) {}

QCoro::Task<std::optional<QString>> KeychainStore::read(QString key) {
  auto job = makeJob<QKeychain::ReadPasswordJob>(_service, key);
  co_await run(job.get());
  if (job->error() == QKeychain::EntryNotFound) co_return std::nullopt;
  if (job->error() != QKeychain::NoError) throw CredentialError(describe(*job));
  co_return job->textData();
}

QCoro::Task<> KeychainStore::write(QString key, QString secret) {
  auto job = makeJob<QKeychain::WritePasswordJob>(_service, key);
  job->setTextData(secret);
  co_await run(job.get());
  if (job->error() != QKeychain::NoError) throw CredentialError(describe(*job));
}

QCoro::Task<> KeychainStore::remove(QString key) {
  auto job = makeJob<QKeychain::DeletePasswordJob>(_service, key);
  co_await run(job.get());
  // An entry that is already absent counts as removed.
  if (job->error() != QKeychain::NoError && job->error() != QKeychain::EntryNotFound)
    throw CredentialError(describe(*job));
}
