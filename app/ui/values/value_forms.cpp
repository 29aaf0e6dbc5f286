/*
 * Converts header maps to a list for QML and back. A list keeps the order, where a QVariantMap
 * would sort by name. Input that is not a list gives an empty header map.
 */
#include "ui/values/value_forms.h"

namespace lumivo::values {

QVariantList headers(const HeaderMap& headers) {
    QVariantList list;
    list.reserve(headers.size());
    for (const auto& [name, value] : headers)
        list.append(QVariantMap{{QStringLiteral("name"), name}, {QStringLiteral("value"), value}});
    return list;
}

HeaderMap headersFrom(const QVariant& list) {
    HeaderMap out;
    for (const QVariant& entry : list.toList()) {
        const QVariantMap map = entry.toMap();
        const QString name = map.value(QStringLiteral("name")).toString();
        if (!name.isEmpty())
            out.append({name, map.value(QStringLiteral("value")).toString()});
    }
    return out;
}

} // namespace lumivo::values
