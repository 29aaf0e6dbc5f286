/*
 * Reads one typed field at a time from a JSON object into an optional, telling a wrong type apart
 * from an absent value. readInt() builds on readInt64(), which relies on isInteger(); the other
 * readers test the type themselves. `out` is written only on the way to success, so after a
 * missing key or a failure it keeps what the caller had put there.
 */
#pragma once

#include <QJsonObject>
#include <QJsonValue>

#include <limits>
#include <optional>

// Typed reads of stored JSON records. Each returns false when the key holds a value of
// another type; a missing key or null leaves `out` empty and succeeds.
namespace lumivo::json {

[[nodiscard]] inline bool isInteger(const QJsonValue& v) {
    // toInteger answers its default for fractions and out-of-range numbers.
    return v.isDouble() && (v.toInteger(0) != 0 || v.toDouble() == 0.0);
}

[[nodiscard]] inline bool readInt64(const QJsonObject& o, QLatin1StringView key,
                                    std::optional<qint64>& out) {
    const QJsonValue v = o.value(key);
    if (v.isUndefined() || v.isNull())
        return true;
    if (!isInteger(v))
        return false;
    out = v.toInteger();
    return true;
}

[[nodiscard]] inline bool readInt(const QJsonObject& o, QLatin1StringView key,
                                  std::optional<int>& out) {
    std::optional<qint64> wide;
    if (!readInt64(o, key, wide))
        return false;
    if (wide) {
        // The range is checked on the 64-bit value before narrowing, so 3000000000 is refused
        // instead of wrapped.
        if (*wide < std::numeric_limits<int>::min() || *wide > std::numeric_limits<int>::max())
            return false;
        out = int(*wide);
    }
    return true;
}

[[nodiscard]] inline bool readDouble(const QJsonObject& o, QLatin1StringView key,
                                     std::optional<double>& out) {
    const QJsonValue v = o.value(key);
    if (v.isUndefined() || v.isNull())
        return true;
    // Whole numbers pass too, since isDouble() is true of every JSON number.
    if (!v.isDouble())
        return false;
    out = v.toDouble();
    return true;
}

[[nodiscard]] inline bool readString(const QJsonObject& o, QLatin1StringView key,
                                     std::optional<QString>& out) {
    const QJsonValue v = o.value(key);
    if (v.isUndefined() || v.isNull())
        return true;
    if (!v.isString())
        return false;
    out = v.toString();
    return true;
}

[[nodiscard]] inline bool readBool(const QJsonObject& o, QLatin1StringView key,
                                   std::optional<bool>& out) {
    const QJsonValue v = o.value(key);
    if (v.isUndefined() || v.isNull())
        return true;
    if (!v.isBool())
        return false;
    out = v.toBool();
    return true;
}

} // namespace lumivo::json
