#pragma once

#include "core/clock.h"
#include "utils/preferences_store.h"
#include "utils/secure_storage_service.h"

#include <QString>

#include <QCoroTask>

#include <functional>
#include <optional>

namespace lumivo {

// The device's own identity, made once from the secure random source and kept for
// good, and its name.
class DeviceService {
public:
    static inline const QString kSecureIdKey = QStringLiteral("lumivo_secure_device_id");
    static inline const QString kCachedIdKey = QStringLiteral("lumivo_cached_device_id");
    static inline const QString kGenericName = QStringLiteral("Dispositivo Generico");

    // The computer's name, or none when it cannot be read.
    using NameSource = std::function<std::optional<QString>()>;

    explicit DeviceService(SecureStorageService& secure = SecureStorageService::instance(),
                           PreferencesStore preferences = {},
                           RandomSource& random = RandomSource::system(),
                           NameSource nameSource = systemComputerName);

    // The device id (32 lower-case hexadecimal digits grouped 8-4-4-4-12), made and
    // stored on first use. Concurrent first calls all get the same id. A failure of the
    // secure store reaches the caller.
    QCoro::Task<QString> getUniqueId();
    // The computer's name, or "Dispositivo Generico"; never fails.
    [[nodiscard]] QString getDeviceName() const;

    // A new device id: 128 random bits, no version or variant bits.
    [[nodiscard]] static QString generateId(RandomSource& random);
    // The public ID shown to the user: the first 12 hexadecimal digits in upper case as
    // XX:XX:XX:XX:XX:XX; the id in upper case when it has fewer than 12.
    [[nodiscard]] static QString publicIdOf(const QString& deviceId);

    [[nodiscard]] static std::optional<QString> systemComputerName();

private:
    SecureStorageService* m_secure;
    PreferencesStore m_preferences;
    RandomSource* m_random;
    NameSource m_nameSource;
};

} // namespace lumivo
