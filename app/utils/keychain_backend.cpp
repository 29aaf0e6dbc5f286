/*
 * Implements the secret backend on top of QtKeychain. Each operation creates a job, waits for it
 * in run() and then checks its error; fail() turns an error into a SecureStoreError with a message
 * in Spanish and the library's own text. A missing entry is a normal result for reading and
 * removing.
 */
#include "utils/secure_storage_service.h"

#include <QTimer>

#include <QCoroSignal>

#include <qt6keychain/keychain.h>

namespace lumivo {

namespace {

// A job is finished inside its own signal; it is deleted from the event loop after.
struct LaterDeleter {
    void operator()(QObject* object) const { object->deleteLater(); }
};
template <typename Job> using JobPtr = std::unique_ptr<Job, LaterDeleter>;

template <typename Job> JobPtr<Job> makeJob(const QString& service, const QString& key) {
    JobPtr<Job> job(new Job(service));
    // The JobPtr owns the job, and its error and text are read after it has finished, so it must
    // not delete itself.
    job->setAutoDelete(false);
    // Never keep a secret in a plain settings file when the platform store is missing.
    job->setInsecureFallback(false);
    job->setKey(key);
    return job;
}

// Starts `job` once the caller waits for it, so an immediate finish is not missed.
QCoro::Task<> run(QKeychain::Job* job) {
    // The job is also the timer's context object, so the start is cancelled if the job is
    // destroyed first. The calling thread needs a running event loop.
    QTimer::singleShot(0, job, [job] { job->start(); });
    co_await qCoro(job, &QKeychain::Job::finished);
}

SecureStoreFailure failureOf(QKeychain::Error error) {
    switch (error) {
    case QKeychain::AccessDenied:
    case QKeychain::AccessDeniedByUser:
        return SecureStoreFailure::denied;
    case QKeychain::NoBackendAvailable:
    case QKeychain::NotImplemented:
    case QKeychain::OtherError: // what the Secret Service gives when it cannot be reached
        return SecureStoreFailure::unavailable;
    // Every code not listed above ends up here, so a new kind of error is still reported as a
    // failure.
    default:
        return SecureStoreFailure::failed;
    }
}

[[noreturn]] void fail(const QKeychain::Job& job) {
    const SecureStoreFailure kind = failureOf(job.error());
    QString message;
    // There is no default, so a new SecureStoreFailure value needs its own case or its message
    // stays empty.
    switch (kind) {
    case SecureStoreFailure::unavailable:
        message = QStringLiteral("No hay ningún almacén seguro de credenciales disponible en "
                                 "este equipo.");
        break;
    case SecureStoreFailure::denied:
        message = QStringLiteral("El almacén seguro de credenciales ha denegado el acceso.");
        break;
    case SecureStoreFailure::failed:
        message = QStringLiteral("El almacén seguro de credenciales ha fallado.");
        break;
    }
    throw SecureStoreError(kind, message, job.errorString());
}

class KeychainBackend final : public SecretBackend {
public:
    explicit KeychainBackend(QString service)
        : m_service(std::move(service)) {}

    QCoro::Task<std::optional<QString>> read(QString key) override {
        auto job = makeJob<QKeychain::ReadPasswordJob>(m_service, key);
        co_await run(job.get());
        // Tested before the general check, so that a key never stored gives none instead of an
        // exception.
        if (job->error() == QKeychain::EntryNotFound)
            co_return std::nullopt;
        if (job->error() != QKeychain::NoError)
            fail(*job);
        co_return job->textData();
    }

    QCoro::Task<> write(QString key, QString value) override {
        auto job = makeJob<QKeychain::WritePasswordJob>(m_service, key);
        job->setTextData(value);
        co_await run(job.get());
        if (job->error() != QKeychain::NoError)
            fail(*job);
    }

    QCoro::Task<> remove(QString key) override {
        auto job = makeJob<QKeychain::DeletePasswordJob>(m_service, key);
        co_await run(job.get());
        // Removing an entry that does not exist counts as success, so a removal can be repeated.
        if (job->error() != QKeychain::NoError && job->error() != QKeychain::EntryNotFound)
            fail(*job);
    }

private:
    const QString m_service;
};

} // namespace

// Entries are filed under the service name, so a different name does not find those stored before.
std::shared_ptr<SecretBackend> makeKeychainBackend(const QString& service) {
    return std::make_shared<KeychainBackend>(service);
}

} // namespace lumivo
