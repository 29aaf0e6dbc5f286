#include "utils/session_service.h"

#include "core/app_logger.h"
#include "utils/json_values.h"

namespace lumivo {

namespace jv = json_values;

SessionService::SessionService(SecureStorageService& secure, PreferencesStore preferences)
    : m_secure(&secure)
    , m_preferences(std::move(preferences)) {}

// The coroutines copy what they need before their first suspension, so a service
// object that goes away meanwhile is never touched again.

QCoro::Task<> SessionService::saveSession(QVariantMap map) {
    SecureStorageService* secure = m_secure;
    PreferencesStore preferences = m_preferences;
    QVariantMap copy;
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        if (!jv::isNull(*it))
            copy.insert(it.key(), *it);
    co_await secure->writeJson(kSessionKey, copy);
    preferences.remove(kSessionKey);
}

QCoro::Task<std::optional<QVariantMap>> SessionService::loadSession() {
    SecureStorageService* secure = m_secure;
    PreferencesStore preferences = m_preferences;
    if (auto stored = co_await secure->readJson(kSessionKey))
        co_return stored;

    const std::optional<QString> plain = preferences.string(kSessionKey);
    if (!plain || plain->isEmpty())
        co_return std::nullopt;
    const std::optional<QVariantMap> copy = jv::decodeObject(*plain);
    if (!copy) {
        // Unusable, and possibly a secret in the clear: drop it rather than keep it around.
        AppLogger::warn(QStringLiteral("Dropped an unreadable plain copy of the session"));
        preferences.remove(kSessionKey);
        co_return std::nullopt;
    }
    co_await secure->writeJson(kSessionKey, *copy);
    preferences.remove(kSessionKey);
    co_return copy;
}

QCoro::Task<> SessionService::clearSession() {
    SecureStorageService* secure = m_secure;
    PreferencesStore preferences = m_preferences;
    co_await secure->remove(kSessionKey);
    preferences.remove(kSessionKey);
}

} // namespace lumivo
