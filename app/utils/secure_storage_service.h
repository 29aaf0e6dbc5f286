#pragma once

#include <QString>
#include <QVariantMap>

#include <QCoroTask>

#include <memory>
#include <optional>
#include <stdexcept>

namespace lumivo {

// Why the platform's secure store refused an operation.
enum class SecureStoreFailure {
    unavailable, // no secure store is reachable (no keyring, no D-Bus session, no backend)
    denied,      // the store exists but refused access
    failed,      // anything else the store reported
};

// A failure of the platform's secure store itself (never of the stored contents).
// Nothing is ever written anywhere else instead.
class SecureStoreError : public std::runtime_error {
public:
    SecureStoreError(SecureStoreFailure kind, QString message, QString detail);

    [[nodiscard]] SecureStoreFailure kind() const { return m_kind; }
    // Spanish, for the user.
    [[nodiscard]] const QString& message() const { return m_message; }
    // What the platform said, for the log.
    [[nodiscard]] const QString& detail() const { return m_detail; }
    [[nodiscard]] QString toString() const;

private:
    SecureStoreFailure m_kind;
    QString m_message;
    QString m_detail;
};

// One platform secure store, one entry at a time and without any size handling.
// Every operation may throw `SecureStoreError`.
class SecretBackend {
public:
    virtual ~SecretBackend() = default;
    // None when the key holds nothing.
    virtual QCoro::Task<std::optional<QString>> read(QString key) = 0;
    virtual QCoro::Task<> write(QString key, QString value) = 0;
    // Removing an absent key is no error.
    virtual QCoro::Task<> remove(QString key) = 0;
};

// The platform store through qtkeychain (Credential Manager on Windows, the Secret
// Service on Linux), with its plain-text fallback switched off.
[[nodiscard]] std::shared_ptr<SecretBackend> makeKeychainBackend(const QString& service);

struct SecureStorageOptions {
    // The keychain namespace of the entries; tests give each run its own.
    QString service = QStringLiteral("Lumivo");
    // Largest value, in UTF-8 bytes, kept in one platform entry (Windows Credential
    // Manager's limit by default, applied on every platform alike).
    qsizetype partLimit = 2560;
};

// The one wrapper of the platform's secure key-value store. Values of any length are
// stored as parts where the platform limits entries, for every key alike; operations
// take effect one after another in the order they were called, whatever the platform
// does with its own jobs. Every operation may throw `SecureStoreError`; keys must be
// non-empty and free of "#" (std::invalid_argument otherwise).
class SecureStorageService {
public:
    using Options = SecureStorageOptions;

    explicit SecureStorageService(Options options = {});
    SecureStorageService(std::shared_ptr<SecretBackend> backend, qsizetype partLimit);
    ~SecureStorageService();
    SecureStorageService(const SecureStorageService&) = delete;
    SecureStorageService& operator=(const SecureStorageService&) = delete;

    // The process-wide store, made on first use and kept to the end of the process.
    static SecureStorageService& instance();

    [[nodiscard]] qsizetype partLimit() const;

    // Stores `value` under `key`; an empty (or null) value deletes the key.
    QCoro::Task<> write(QString key, QString value);
    // The stored text, or none when the key is absent, empty or unreadably stored.
    QCoro::Task<std::optional<QString>> read(QString key);
    // Deletes the key; an absent key is no error.
    QCoro::Task<> remove(QString key);

    // The stored JSON object, or none when the key is absent, empty, not JSON or not an
    // object. Bad contents are left in place.
    QCoro::Task<std::optional<QVariantMap>> readJson(QString key);
    QCoro::Task<> writeJson(QString key, QVariantMap map);

    struct State;

private:
    std::shared_ptr<State> m_state;
};

} // namespace lumivo
