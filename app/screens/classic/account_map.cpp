/*
 * Wraps a variant map in an object that can be shared, with a signal after each change and helpers
 * that accept either the object or a plain map.
 */
#include "screens/classic/account_map.h"

#include "utils/credentials_utils.h"

namespace lumivo {

AccountMap::AccountMap(QVariantMap values, QObject* parent)
    : QObject(parent)
    , m_values(std::move(values)) {}

QString AccountMap::text(const QString& key) const {
    return CredentialsUtils::stringForm(m_values.value(key));
}

void AccountMap::replace(QVariantMap values) {
    m_values = std::move(values);
    Q_EMIT changed();
}

void AccountMap::insert(const QString& key, const QVariant& value) {
    m_values.insert(key, value);
    Q_EMIT changed();
}

QVariantMap AccountMap::copy(const QVariantMap& overrides) const {
    // The overrides go into this copy and win over equal keys; m_values stays as it is.
    QVariantMap out = m_values;
    for (auto it = overrides.cbegin(); it != overrides.cend(); ++it)
        out.insert(it.key(), it.value());
    return out;
}

QVariantMap AccountMap::valuesOf(const QVariant& given) {
    // The cast gives null for anything but an AccountMap, and then a value that is no map becomes
    // an empty one.
    if (auto* account = qvariant_cast<AccountMap*>(given))
        return account->values();
    return given.toMap();
}

bool AccountMap::isAccountMap(const QVariant& given) {
    return qvariant_cast<AccountMap*>(given) != nullptr;
}

} // namespace lumivo
