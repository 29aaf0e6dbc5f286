#pragma once

#include "utils/secure_storage_service.h"

#include <QString>
#include <QVariantMap>

#include <QCoroTask>

#include <optional>
#include <stdexcept>

namespace lumivo {

// A stored list secret holds something other than texts and nulls.
class SecretFormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The secret part of a catalog list, kept only in the secure store under the list's
// credential key: the full playlist address of an M3U list, or the user name and
// password of an Xtream Codes account, each exactly as the user gave it.
struct SourceSecret {
    std::optional<QString> url;
    std::optional<QString> u;
    std::optional<QString> p;

    [[nodiscard]] static SourceSecret m3u(const QString& url) {
        return {url, std::nullopt, std::nullopt};
    }
    [[nodiscard]] static SourceSecret xtream(const QString& user, const QString& password) {
        return {std::nullopt, user, password};
    }
    // The same secret with a new password; the address and user name stay.
    [[nodiscard]] SourceSecret withPassword(const QString& password) const {
        return {url, u, password};
    }

    // Takes "url", "u" and "p" from a decoded JSON object; a missing key or null reads as
    // none. Throws SecretFormatError when one of them is neither text nor null.
    [[nodiscard]] static SourceSecret fromJson(const QVariantMap& map);
    // All three keys, a missing value as null.
    [[nodiscard]] QVariantMap toJson() const;

    friend bool operator==(const SourceSecret&, const SourceSecret&) = default;
};

// Reads, writes and deletes the lists' secrets. Failures of the secure store
// (`SecureStoreError`) reach the caller; nothing is retried.
class SecureCredentialStore {
public:
    explicit SecureCredentialStore(SecureStorageService& secure = SecureStorageService::instance());

    // None when nothing readable is stored under `key`; throws SecretFormatError when
    // the stored object holds a value that is neither text nor null.
    QCoro::Task<std::optional<SourceSecret>> read(QString key);
    QCoro::Task<> write(QString key, SourceSecret secret);
    // Deleting a key that does not exist is no error.
    QCoro::Task<> remove(QString key);

private:
    SecureStorageService* m_secure;
};

} // namespace lumivo
