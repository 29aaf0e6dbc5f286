#pragma once

#include "utils/preferences_store.h"
#include "utils/secure_storage_service.h"

#include <QStringList>
#include <QVariantMap>

#include <QCoroTask>

namespace lumivo {

// The device's registration with the account server: its secrets (public ID, PIN,
// token, IPTV user and password) in the secure store, the rest in the preferences.
// Older plain copies of the secrets are moved into the secure store and deleted from
// the preferences, never the other way round.
class DeviceRegistryService {
public:
    static inline const QString kPublicIdKey = QStringLiteral("lumivo_public_id");
    static inline const QString kPinKey = QStringLiteral("lumivo_pin");
    static inline const QString kTokenKey = QStringLiteral("lumivo_device_token");
    static inline const QString kIptvUserKey = QStringLiteral("lumivo_device_iptv_user");
    static inline const QString kIptvPassKey = QStringLiteral("lumivo_device_iptv_pass");
    static inline const QString kDnsUrlKey = QStringLiteral("lumivo_device_dns_url");
    static inline const QString kHostUrlsKey = QStringLiteral("lumivo_device_host_urls");
    static inline const QString kXtreamUrlsKey = QStringLiteral("lumivo_device_xtream_urls");
    static inline const QString kDeviceNameKey = QStringLiteral("lumivo_device_name");
    static inline const QString kPlatformKey = QStringLiteral("lumivo_device_platform");

    // The secure keys, in the order they are read and written.
    [[nodiscard]] static const QStringList& secretKeys();

    explicit DeviceRegistryService(SecureStorageService& secure = SecureStorageService::instance(),
                                   PreferencesStore preferences = {});

    // Stores a registration record (the account data map). A record without a public
    // ID or PIN keeps the one already stored. Each write is awaited before the next;
    // a store failure reaches the caller and leaves the writes before it in place.
    QCoro::Task<> saveRegistration(QVariantMap map);
    // The stored registration; never none, and empty texts or lists for what is
    // missing. Bad contents never fail it; a failure of the secure store does.
    QCoro::Task<QVariantMap> load();

    // A list preference as texts; empty when absent, not JSON or not a JSON array.
    [[nodiscard]] static QStringList decodeList(const std::optional<QString>& text);

private:
    SecureStorageService* m_secure;
    PreferencesStore m_preferences;
};

} // namespace lumivo
