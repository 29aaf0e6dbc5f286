/*
 * Supplies the device's id and a name to show for it. The id is looked up in the secure store,
 * then in the preferences, and is generated only when both are empty; a gate shared by all
 * instances lets one lookup run at a time. The name comes from a replaceable source, with a fixed
 * text as the fallback.
 */
#include "utils/device_service.h"

#include "utils/credentials_utils.h"
#include "utils/serial_gate.h"

#include <QSysInfo>

#ifdef _WIN32
#include <windows.h>
#endif

#include <array>

namespace lumivo {

namespace {

// One id per device: two screens asking at once on a clean install must not each
// make and store their own.
SerialGate& idGate() {
    // Static, so that separate DeviceService objects queue at the same gate.
    static SerialGate gate;
    return gate;
}

} // namespace

DeviceService::DeviceService(SecureStorageService& secure, PreferencesStore preferences,
                             RandomSource& random, NameSource nameSource)
    : m_secure(&secure)
    , m_preferences(std::move(preferences))
    , m_random(&random)
    , m_nameSource(std::move(nameSource)) {}

QCoro::Task<QString> DeviceService::getUniqueId() {
    SecureStorageService* secure = m_secure;
    PreferencesStore preferences = m_preferences;
    RandomSource* random = m_random;
    // Held until the coroutine returns or throws, so the next caller reads the store only after
    // this one has finished writing.
    auto turn = co_await idGate().enter();

    const std::optional<QString> stored = co_await secure->read(kSecureIdKey);
    if (stored && !stored->isEmpty())
        co_return *stored;

    const std::optional<QString> cached = preferences.string(kCachedIdKey);
    if (cached && !cached->isEmpty()) {
        // Puts the id back into the secure store, so the next call finds it there first.
        co_await secure->write(kSecureIdKey, *cached);
        co_return *cached;
    }

    const QString id = generateId(*random);
    // The secure write comes first: if it throws, no cached copy of an id that was never returned
    // is left behind.
    co_await secure->write(kSecureIdKey, id);
    preferences.setString(kCachedIdKey, id);
    co_return id;
}

QString DeviceService::getDeviceName() const {
    if (m_nameSource) {
        // The name is trimmed only for the test; a usable one is returned with its spaces.
        const std::optional<QString> name = m_nameSource();
        if (name && !name->trimmed().isEmpty())
            return *name;
    }
    return kGenericName;
}

QString DeviceService::generateId(RandomSource& random) {
    std::array<unsigned char, 16> bytes{};
    random.fill(bytes.data(), bytes.size());
    QString groups[8];
    for (int i = 0; i < 8; ++i) {
        // Two bytes make one group, high byte first: 0x0a and 0x5f give "0a5f". The zero padding
        // to four digits keeps the id's length fixed.
        const unsigned value = (unsigned(bytes[2 * i]) << 8) | bytes[2 * i + 1];
        groups[i] = QStringLiteral("%1").arg(value, 4, 16, QLatin1Char('0'));
    }
    return groups[0] + groups[1] + u'-' + groups[2] + u'-' + groups[3] + u'-' + groups[4] + u'-' +
           groups[5] + groups[6] + groups[7];
}

QString DeviceService::publicIdOf(const QString& deviceId) {
    const QString formatted = CredentialsUtils::formatLumivoMac(deviceId);
    // Fewer than 12 digits come back unchanged; the screens show them in upper case.
    return formatted == deviceId ? deviceId.toUpper() : formatted;
}

std::optional<QString> DeviceService::systemComputerName() {
#ifdef _WIN32
    wchar_t buffer[MAX_COMPUTERNAME_LENGTH + 1];
    // On input this is the capacity including the terminator; on success it becomes the length
    // without it.
    DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
    if (!GetComputerNameW(buffer, &size))
        return std::nullopt;
    return QString::fromWCharArray(buffer, int(size));
#else
    const QString name = QSysInfo::machineHostName();
    if (name.isEmpty())
        return std::nullopt;
    return name;
#endif
}

} // namespace lumivo
