#pragma once

#include "utils/preferences_store.h"
#include "utils/secure_storage_service.h"

#include <QVariantMap>

#include <QCoroTask>

#include <optional>

namespace lumivo {

// The signed-in account's data map, kept as one JSON object in the secure store. An
// older plain copy in the preferences store is moved into the secure store the first
// time it is found, and removed. Store failures (`SecureStoreError`,
// `PreferencesError`) reach the caller.
class SessionService {
public:
    static inline const QString kSessionKey = QStringLiteral("lumivo_session_v1");

    explicit SessionService(SecureStorageService& secure = SecureStorageService::instance(),
                            PreferencesStore preferences = {});

    // Stores the map without its null entries.
    QCoro::Task<> saveSession(QVariantMap map);
    // The stored session, or none.
    QCoro::Task<std::optional<QVariantMap>> loadSession();
    QCoro::Task<> clearSession();

private:
    SecureStorageService* m_secure;
    PreferencesStore m_preferences;
};

} // namespace lumivo
