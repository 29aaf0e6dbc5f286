/*
 * Translates a list's secret between SourceSecret and the JSON object that the secure store holds.
 * Reading goes from the store through fromJson, which checks that the values present are text.
 * Writing goes through toJson, which spells out missing values as null, so both directions agree
 * on the same three keys.
 */
#include "data/sources/source_credentials.h"

#include "utils/json_values.h"

namespace lumivo {

namespace {

std::optional<QString> textOrNull(const QVariantMap& map, const QString& key) {
    const auto it = map.constFind(key);
    if (it == map.constEnd() || json_values::isNull(*it))
        return std::nullopt;
    // toString() would quietly turn a number into text, so the type is checked first. The error
    // names the key and leaves out the value.
    if (it->typeId() != QMetaType::QString)
        throw SecretFormatError("a list secret holds a value that is not text: " +
                                key.toStdString());
    return it->toString();
}

QVariant orNull(const std::optional<QString>& value) {
    return value ? QVariant(*value) : QVariant::fromValue(nullptr);
}

} // namespace

SourceSecret SourceSecret::fromJson(const QVariantMap& map) {
    return {textOrNull(map, QStringLiteral("url")), textOrNull(map, QStringLiteral("u")),
            textOrNull(map, QStringLiteral("p"))};
}

QVariantMap SourceSecret::toJson() const {
    return {{QStringLiteral("url"), orNull(url)},
            {QStringLiteral("u"), orNull(u)},
            {QStringLiteral("p"), orNull(p)}};
}

SecureCredentialStore::SecureCredentialStore(SecureStorageService& secure)
    : m_secure(&secure) {}

QCoro::Task<std::optional<SourceSecret>> SecureCredentialStore::read(QString key) {
    // The pointer is copied before the first suspension, so the resumed coroutine does not need
    // this object.
    SecureStorageService* secure = m_secure;
    const std::optional<QVariantMap> stored = co_await secure->readJson(std::move(key));
    if (!stored)
        co_return std::nullopt;
    co_return SourceSecret::fromJson(*stored);
}

QCoro::Task<> SecureCredentialStore::write(QString key, SourceSecret secret) {
    return m_secure->writeJson(std::move(key), secret.toJson());
}

QCoro::Task<> SecureCredentialStore::remove(QString key) {
    return m_secure->remove(std::move(key));
}

} // namespace lumivo
