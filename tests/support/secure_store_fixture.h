#pragma once

#include "utils/preferences_store.h"
#include "utils/secure_storage_service.h"

#include <QTemporaryDir>

#include <memory>

namespace lumivo::test {

// A keychain namespace of its own in the real keyring of the test session, so tests
// running side by side never see each other's entries.
[[nodiscard]] QString uniqueKeychainService(const QString& prefix = QStringLiteral("lumivo-test"));

// A secure store over the session's real keyring under a fresh namespace, with direct
// access to the platform entries beneath it (part keys included). Every entry written
// through it is removed again when the fixture goes: the keyring rewrites its whole
// file on each write, so leftovers would slow down every later test of the run.
class SecureStoreFixture {
public:
    explicit SecureStoreFixture(qsizetype partLimit = 2560);
    ~SecureStoreFixture();
    SecureStoreFixture(const SecureStoreFixture&) = delete;
    SecureStoreFixture& operator=(const SecureStoreFixture&) = delete;

    [[nodiscard]] SecureStorageService& store() { return *m_store; }
    // The platform entries themselves, without part handling.
    [[nodiscard]] SecretBackend& raw() { return *m_backend; }
    // The same entries, to build other stores or test doubles over them.
    [[nodiscard]] std::shared_ptr<SecretBackend> backend() const { return m_backend; }
    [[nodiscard]] const QString& service() const { return m_service; }

    // Removes every entry written so far.
    void clear();

private:
    class Tracking;
    QString m_service;
    std::shared_ptr<Tracking> m_tracking;
    std::shared_ptr<SecretBackend> m_backend;
    std::unique_ptr<SecureStorageService> m_store;
};

// A preferences store in an INI file of its own.
class PreferencesFixture {
public:
    PreferencesFixture();
    [[nodiscard]] PreferencesStore store() const { return PreferencesStore(m_path); }
    [[nodiscard]] const QString& path() const { return m_path; }

private:
    QTemporaryDir m_dir;
    QString m_path;
};

// A preferences store whose file cannot be made (its folder is a file): reads find
// nothing and every write fails.
class UnwritablePreferences {
public:
    UnwritablePreferences();
    [[nodiscard]] PreferencesStore store() const { return PreferencesStore(m_path); }

private:
    QTemporaryDir m_dir;
    QString m_path;
};

} // namespace lumivo::test
