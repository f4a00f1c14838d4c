/*
 * Implements the two secret stores declared in the header. KeychainSecretStore builds one
 * QtKeychain read, write or delete job per call, keyed by service and account. It runs that job to
 * completion on the caller's thread through runJob and turns the job's error into a Status with
 * statusOf. MemorySecretStore offers the same operations over a hash guarded by a mutex, joining
 * service and account into one key.
 */
#include "hosting/SecretStore.h"

#include <QEventLoop>
#include <QThread>
#include <qt6keychain/keychain.h>

namespace {

// Only these four QtKeychain errors are told apart; every other error becomes failed.
SecretStore::Status statusOf(QKeychain::Error error) {
    switch (error) {
    case QKeychain::NoError:
        return SecretStore::Status::ok;
    case QKeychain::EntryNotFound:
        return SecretStore::Status::notFound;
    case QKeychain::NoBackendAvailable:
    case QKeychain::NotImplemented:
        return SecretStore::Status::unavailable;
    default:
        return SecretStore::Status::failed;
    }
}

// Runs a QtKeychain job to its end on the calling thread.
void runJob(QKeychain::Job& job) {
    // The job lives on the caller's stack, so it must not delete itself after finishing.
    job.setAutoDelete(false);
    // Without a reachable keychain the job fails rather than storing the secret in a plain
    // settings file.
    job.setInsecureFallback(false);
    QEventLoop loop;
    // Connected before start so the loop ends on the job's finished signal; the nested loop keeps
    // timers and other events running but holds back user input until then.
    QObject::connect(&job, &QKeychain::Job::finished, &loop, &QEventLoop::quit);
    job.start();
    loop.exec(QEventLoop::ExcludeUserInputEvents);
}

} // namespace

SecretStore::ReadResult KeychainSecretStore::read(const QString& service, const QString& account) {
    QKeychain::ReadPasswordJob job(service);
    job.setKey(account);
    runJob(job);
    const Status status = statusOf(job.error());
    if (status != Status::ok) {
        // On any failure the data is left empty.
        return {status, {}};
    }
    return {Status::ok, job.binaryData()};
}

SecretStore::Status KeychainSecretStore::write(const QString& service, const QString& account,
                                               const QByteArray& data) {
    QKeychain::WritePasswordJob job(service);
    job.setKey(account);
    job.setBinaryData(data);
    runJob(job);
    return statusOf(job.error());
}

SecretStore::Status KeychainSecretStore::remove(const QString& service, const QString& account) {
    QKeychain::DeletePasswordJob job(service);
    job.setKey(account);
    runJob(job);
    const Status status = statusOf(job.error());
    // Deleting an absent entry counts as success, so notFound is reported as ok.
    return status == Status::notFound ? Status::ok : status;
}

SecretStore::ReadResult MemorySecretStore::read(const QString& service, const QString& account) {
    QMutexLocker lock(&m_mutex);
    // The NUL between the parts keeps apart pairs that would otherwise join to the same text, e.g.
    // "ab" with "c" and "a" with "bc".
    const auto it = m_items.constFind(service + QChar(0) + account);
    if (it == m_items.constEnd()) {
        return {Status::notFound, {}};
    }
    return {Status::ok, it.value()};
}

SecretStore::Status MemorySecretStore::write(const QString& service, const QString& account,
                                             const QByteArray& data) {
    QMutexLocker lock(&m_mutex);
    // insert replaces the value of an existing key.
    m_items.insert(service + QChar(0) + account, data);
    return Status::ok;
}

SecretStore::Status MemorySecretStore::remove(const QString& service, const QString& account) {
    QMutexLocker lock(&m_mutex);
    // Removing a missing key is ok too.
    m_items.remove(service + QChar(0) + account);
    return Status::ok;
}
