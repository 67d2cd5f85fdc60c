/*
 * Reads, writes and deletes secrets through QtKeychain jobs, behind a cache shared by the whole
 * process. Each operation creates a job, awaits it in run(), looks at its error, then hands it to
 * release(). write() and remove() update the cache before they wait, read() after.
 */
#include "services/store/credential_store.h"

#include <QCoroSignal>
#include <QHash>
#include <QLoggingCategory>
#include <qt6keychain/keychain.h>

Q_DECLARE_LOGGING_CATEGORY(lcStore)

namespace {

// What this process knows of each secret: the value, or nothing when known to be absent.
QHash<QString, std::optional<QString>>& cache() {
    static QHash<QString, std::optional<QString>> values;
    return values;
}

// Runs `job` and waits for it within the time limit; false when it did not finish in time.
QCoro::Task<bool> run(QKeychain::Job* job) {
    // The callers read error() and textData() once the job has finished, so it must not delete
    // itself at that moment; release() disposes of it.
    job->setAutoDelete(false);
    job->setInsecureFallback(false);
    job->start();
    const auto finished = co_await qCoro(job, &QKeychain::Job::finished, CredentialStore::kTimeout);
    co_return finished.has_value();
}

void release(QKeychain::Job* job, bool finished) {
    if (finished)
        job->deleteLater();
    else
        job->setAutoDelete(true); // it deletes itself when it ends at last
}

QString& currentServiceName() {
    static QString name = QStringLiteral("Plivora");
    return name;
}

} // namespace

QString CredentialStore::serviceName() {
    return currentServiceName();
}

void CredentialStore::setServiceName(const QString& name) {
    currentServiceName() = name;
    // Entries are filed by key alone: left in place, a secret cached under the old service name
    // would be given for the new one.
    cache().clear();
}

void CredentialStore::clearCache() {
    cache().clear();
}

QCoro::Task<std::optional<QString>> CredentialStore::read(QString key) {
    // A cached nullopt is a hit too: the key is known to be absent, and no job is started.
    if (const auto it = cache().constFind(key); it != cache().constEnd())
        co_return *it;
    auto* job = new QKeychain::ReadPasswordJob(serviceName());
    job->setKey(key);
    const bool finished = co_await run(job);
    std::optional<QString> value;
    if (finished && job->error() == QKeychain::NoError) {
        value = job->textData();
        cache().insert(key, value);
    } else if (finished && job->error() == QKeychain::EntryNotFound) {
        // Only the store's own "not found" is remembered as an absence; after a timeout or another
        // error the next read tries again.
        cache().insert(key, std::nullopt);
    } else {
        qCWarning(lcStore) << "credential store unavailable for reading"
                           << (finished ? int(job->error()) : -1);
    }
    release(job, finished);
    co_return value;
}

QCoro::Task<bool> CredentialStore::write(QString key, QString secret) {
    cache().insert(key, secret);
    auto* job = new QKeychain::WritePasswordJob(serviceName());
    job->setKey(key);
    job->setTextData(secret);
    const bool finished = co_await run(job);
    const bool ok = finished && job->error() == QKeychain::NoError;
    // The comparison below spares a newer secret: if B was written while A's failing job was
    // awaited, the cache holds B and keeps it.
    if (!ok) {
        qCWarning(lcStore) << "credential store unavailable for writing"
                           << (finished ? int(job->error()) : -1);
        // Not stored: the next read asks the credential store for what it holds.
        if (cache().value(key) == secret)
            cache().remove(key);
    }
    release(job, finished);
    co_return ok;
}

QCoro::Task<bool> CredentialStore::remove(QString key) {
    cache().insert(key, std::nullopt);
    auto* job = new QKeychain::DeletePasswordJob(serviceName());
    job->setKey(key);
    const bool finished = co_await run(job);
    // An entry that was not there counts as removed; a timeout does not.
    const bool ok =
        finished && (job->error() == QKeychain::NoError || job->error() == QKeychain::EntryNotFound);
    release(job, finished);
    co_return ok;
}
