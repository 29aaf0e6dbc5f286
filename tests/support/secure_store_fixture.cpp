/*
 * Gives tests a secure store over the real keyring, and preferences files that can or cannot be
 * written. Writes to the keyring pass through a layer that notes each key, so clearing, by call or
 * on destruction, removes the entries written through it.
 */
#include "secure_store_fixture.h"

#include "async_test.h"

#include <QFile>
#include <QSet>
#include <QUuid>

namespace lumivo::test {

QString uniqueKeychainService(const QString& prefix) {
    return prefix + u'-' + QUuid::createUuid().toString(QUuid::WithoutBraces);
}

class SecureStoreFixture::Tracking final : public SecretBackend {
public:
    explicit Tracking(std::shared_ptr<SecretBackend> inner)
        : m_inner(std::move(inner)) {}

    QCoro::Task<std::optional<QString>> read(QString key) override {
        return m_inner->read(std::move(key));
    }
    QCoro::Task<> write(QString key, QString value) override {
        // Noted before the write starts, so a write that fails midway is cleaned up too, and
        // before the key is moved away.
        written.insert(key);
        return m_inner->write(std::move(key), std::move(value));
    }
    QCoro::Task<> remove(QString key) override { return m_inner->remove(std::move(key)); }

    QCoro::Task<> removeAll() {
        // Emptied before the first co_await: a key written during the removals lands in the new
        // set and waits for the next clear().
        const QSet<QString> keys = std::exchange(written, {});
        for (const QString& key : keys)
            co_await m_inner->remove(key);
    }

    QSet<QString> written;

private:
    std::shared_ptr<SecretBackend> m_inner;
};

// m_backend is the tracking layer under its interface type, so writes through raw() are noted like
// the store's.
SecureStoreFixture::SecureStoreFixture(qsizetype partLimit)
    : m_service(uniqueKeychainService())
    , m_tracking(std::make_shared<Tracking>(makeKeychainBackend(m_service)))
    , m_backend(m_tracking)
    , m_store(std::make_unique<SecureStorageService>(m_backend, partLimit)) {}

SecureStoreFixture::~SecureStoreFixture() {
    // An exception leaving a destructor would end the test program.
    try {
        clear();
    } catch (...) {
        // A keyring that went away takes its entries with it.
    }
}

void SecureStoreFixture::clear() {
    if (!m_tracking->written.isEmpty())
        await(m_tracking->removeAll());
}

PreferencesFixture::PreferencesFixture()
    : m_path(m_dir.filePath(QStringLiteral("preferences.ini"))) {}

UnwritablePreferences::UnwritablePreferences()
    : m_path(m_dir.filePath(QStringLiteral("blocker/preferences.ini"))) {
    // A plain file stands where the path needs a folder, which stops even a root user, unlike file
    // permissions.
    QFile blocker(m_dir.filePath(QStringLiteral("blocker")));
    if (!blocker.open(QIODevice::WriteOnly))
        qWarning("the blocking file could not be made");
}

} // namespace lumivo::test
