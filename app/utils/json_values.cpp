/*
 * Turns stored JSON texts into variant maps and back, and reads loosely typed values as integers.
 * Bad input does not raise an error here: it becomes none in decodeObject and 0 in numberOf.
 */
#include "utils/json_values.h"

#include "api/json_tree.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include <cmath>
#include <exception>
#include <limits>

namespace lumivo::json_values {

// A key missing from a map gives an invalid variant, while a JSON null gives one of type Nullptr.
bool isNull(const QVariant& value) {
    return !value.isValid() || value.typeId() == QMetaType::Nullptr;
}

qint64 numberOf(const QVariant& value) {
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
        return value.toLongLong();
    // Values above the signed maximum are capped, as a plain cast would turn them negative.
    case QMetaType::ULongLong:
        return qint64(
            std::min<qulonglong>(value.toULongLong(), std::numeric_limits<qint64>::max()));
    case QMetaType::Double: {
        // Truncates towards zero, so -2.7 gives -2. NaN and infinity give 0, and the clamp stays
        // inside the 64-bit range because casting a double beyond it is undefined.
        const double d = std::trunc(value.toDouble());
        if (!std::isfinite(d))
            return 0;
        return qint64(std::clamp(d, -9.0e18, 9.0e18));
    }
    case QMetaType::QString: {
        bool ok = false;
        // The whole text must be an integer: " 42 " gives 42, but "12.5" gives 0.
        const qint64 n = value.toString().trimmed().toLongLong(&ok, 10);
        return ok ? n : 0;
    }
    default:
        return 0;
    }
}

std::optional<QVariantMap> decodeObject(const QString& text) {
    // Read as provider replies are (JsonTree): an id past 64 bits that a map was stored
    // with comes back with its digits, not as a rounded double.
    QByteArray body = text.toUtf8();
    try {
        const QJsonValue value = JsonTree::decode(body);
        if (!value.isObject())
            return std::nullopt;
        return value.toObject().toVariantMap();
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

QString encodeObject(const QVariantMap& object) {
    return QString::fromUtf8(
        QJsonDocument(QJsonObject::fromVariantMap(object)).toJson(QJsonDocument::Compact));
}

} // namespace lumivo::json_values
