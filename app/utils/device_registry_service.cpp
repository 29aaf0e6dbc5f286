/*
 * Saves and loads one registration record that is split over two stores: five secrets go through
 * the awaited secure store, while the other fields are plain preference texts, with the two URL
 * lists kept as JSON arrays. Saving writes the secrets first, then deletes their plain copies,
 * then writes the remaining fields. Loading passes each secret through loadSecret, which also
 * moves a leftover plain copy, and builds a map with the same field names that saving reads. Both
 * coroutines work on local copies of the members, and the order of secretKeys() ties the loaded
 * values to their fields.
 */
#include "utils/device_registry_service.h"

#include "core/app_logger.h"
#include "utils/credentials_utils.h"
#include "utils/json_values.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

#include <array>

namespace lumivo {

namespace jv = json_values;

namespace {

// Both list types count, because a map built in code may hold a QStringList where one decoded from
// JSON holds a QVariantList.
bool isList(const QVariant& value) {
    return value.typeId() == QMetaType::QVariantList || value.typeId() == QMetaType::QStringList;
}

QString listJson(const QVariant& list) {
    return QString::fromUtf8(
        QJsonDocument(QJsonArray::fromVariantList(list.toList())).toJson(QJsonDocument::Compact));
}

// The secret under `key`: the secure value, else a plain copy, which is then moved into
// the secure store. The plain copy goes only once the secure write has succeeded; when
// both exist the secure value wins and the plain one is dropped.
// Loading must not fail because an old copy cannot be dropped; the next load tries again.
void dropPlainCopy(PreferencesStore& preferences, const QString& key) {
    // Only PreferencesError is swallowed here; any other exception still reaches the caller.
    try {
        preferences.remove(key);
    } catch (const PreferencesError& e) {
        AppLogger::warn(QStringLiteral("Could not remove a plain registration secret"), e);
    }
}

// The preferences and the key are taken by value so that the coroutine keeps its own copies while
// it is suspended. The secure store is only pointed to and must outlive the call.
QCoro::Task<QString> loadSecret(SecureStorageService* secure, PreferencesStore preferences,
                                QString key) {
    const std::optional<QString> stored = co_await secure->read(key);
    const std::optional<QString> plain = preferences.string(key);
    // An empty secure value counts as absent, so a plain copy can still fill it: with "" in the
    // secure store and "1234" in the preferences, "1234" is written to the secure store and
    // returned.
    if (stored && !stored->isEmpty()) {
        if (plain)
            dropPlainCopy(preferences, key);
        co_return *stored;
    }
    if (!plain)
        co_return QString();
    // An empty plain copy holds nothing to move, so it is dropped without a secure write.
    if (plain->isEmpty()) {
        dropPlainCopy(preferences, key);
        co_return QString();
    }
    try {
        co_await secure->write(key, *plain);
    } catch (const SecureStoreError& e) {
        // Reading must still work; the copy is moved on a later load.
        AppLogger::warn(
            QStringLiteral("Could not move a plain registration secret into the secure store"), e);
        co_return *plain;
    }
    dropPlainCopy(preferences, key);
    co_return *plain;
}

} // namespace

const QStringList& DeviceRegistryService::secretKeys() {
    // load() picks its results by position in this list, so a key that is added or moved here
    // needs the indexes there changed too.
    static const QStringList keys{kPublicIdKey, kPinKey, kTokenKey, kIptvUserKey, kIptvPassKey};
    return keys;
}

// Only the address of the secure store is kept; it is not owned and must outlive the service and
// its running coroutines.
DeviceRegistryService::DeviceRegistryService(SecureStorageService& secure,
                                             PreferencesStore preferences)
    : m_secure(&secure)
    , m_preferences(std::move(preferences)) {}

QCoro::Task<> DeviceRegistryService::saveRegistration(QVariantMap map) {
    // Copied before the first suspension, so that the rest of the coroutine reads no member of
    // this object.
    SecureStorageService* secure = m_secure;
    PreferencesStore preferences = m_preferences;

    // A record without a public ID or PIN keeps the stored one: the secure value first,
    // then an older plain copy. Read everything before anything is removed.
    const std::array<std::pair<QString, QString>, 2> kept{
        std::pair{QStringLiteral("public_id"), kPublicIdKey},
        std::pair{QStringLiteral("pin"), kPinKey}};
    // Each value is written back wherever it came from, which also moves an older plain one. With
    // no PIN in the map, none in the secure store and "4321" in the preferences, "4321" goes into
    // the secure store and the removal below drops the plain copy.
    for (const auto& [mapKey, storeKey] : kept) {
        QString value = CredentialsUtils::stringForm(map.value(mapKey));
        if (value.isEmpty())
            value = (co_await secure->read(storeKey)).value_or(QString());
        if (value.isEmpty())
            value = preferences.string(storeKey).value_or(QString());
        co_await secure->write(storeKey, value);
    }

    // Token, IPTV user and IPTV password have no fallback: each is written from the map even when
    // the field is missing, and so replaces the stored value.
    co_await secure->write(kTokenKey,
                           CredentialsUtils::stringForm(map.value(QStringLiteral("token"))));
    co_await secure->write(kIptvUserKey,
                           CredentialsUtils::stringForm(map.value(QStringLiteral("iptv_user"))));
    co_await secure->write(kIptvPassKey,
                           CredentialsUtils::stringForm(map.value(QStringLiteral("iptv_pass"))));

    // This must stay after all five secure writes, since a failure above then leaves the plain
    // copies in place. Unlike in dropPlainCopy, an error here is not caught and ends the save
    // before the fields below are written.
    for (const QString& key : secretKeys())
        preferences.remove(key);

    preferences.setString(kDnsUrlKey,
                          CredentialsUtils::stringForm(map.value(QStringLiteral("dns_url"))));
    // A missing or non-list value leaves the stored list as it was, while the single texts around
    // it are overwritten on each save.
    if (const QVariant hosts = map.value(QStringLiteral("host_urls")); isList(hosts))
        preferences.setString(kHostUrlsKey, listJson(hosts));
    if (const QVariant xtream = map.value(QStringLiteral("xtream_urls")); isList(xtream))
        preferences.setString(kXtreamUrlsKey, listJson(xtream));
    preferences.setString(kDeviceNameKey,
                          CredentialsUtils::stringForm(map.value(QStringLiteral("device_name"))));
    preferences.setString(kPlatformKey,
                          CredentialsUtils::stringForm(map.value(QStringLiteral("platform"))));
}

QCoro::Task<QVariantMap> DeviceRegistryService::load() {
    SecureStorageService* secure = m_secure;
    PreferencesStore preferences = m_preferences;

    const QStringList hosts = decodeList(preferences.string(kHostUrlsKey));
    const QStringList xtream = decodeList(preferences.string(kXtreamUrlsKey));
    QStringList secrets;
    // Read one after another; loadSecret gives an empty text for a missing secret, so there is one
    // entry per key and the fixed indexes 0 to 4 below stay in range.
    for (const QString& key : secretKeys())
        secrets.append(co_await loadSecret(secure, preferences, key));

    QVariantMap map;
    map.insert(QStringLiteral("public_id"), secrets[0]);
    map.insert(QStringLiteral("pin"), secrets[1]);
    map.insert(QStringLiteral("token"), secrets[2]);
    map.insert(QStringLiteral("dns_url"), preferences.string(kDnsUrlKey).value_or(QString()));
    map.insert(QStringLiteral("host_urls"), QVariant(hosts).toList());
    map.insert(QStringLiteral("xtream_urls"), QVariant(xtream).toList());
    map.insert(QStringLiteral("iptv_user"), secrets[3]);
    map.insert(QStringLiteral("iptv_pass"), secrets[4]);
    map.insert(QStringLiteral("device_name"),
               preferences.string(kDeviceNameKey).value_or(QString()));
    map.insert(QStringLiteral("platform"), preferences.string(kPlatformKey).value_or(QString()));
    co_return map;
}

QStringList DeviceRegistryService::decodeList(const std::optional<QString>& text) {
    if (!text || text->isEmpty())
        return {};
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(text->toUtf8(), &error);
    // Valid JSON with another root, such as {"a":1}, also counts as an empty list.
    if (error.error != QJsonParseError::NoError || !doc.isArray())
        return {};
    QStringList list;
    // Elements that are not texts are converted rather than skipped, so the result keeps the
    // length and order of the array.
    for (const QVariant& element : doc.array().toVariantList())
        list.append(CredentialsUtils::stringForm(element));
    return list;
}

} // namespace lumivo
