#pragma once

#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <optional>

namespace lumivo::json_values {

// Helpers for the loosely typed records that the stores keep as JSON text.

// JSON null or no value at all.
[[nodiscard]] bool isNull(const QVariant& value);

// A number truncated to an integer, or a text read as a decimal integer; anything
// else (and anything unreadable) counts as 0.
[[nodiscard]] qint64 numberOf(const QVariant& value);

// The object a JSON text holds, or none when it is not JSON or not an object.
[[nodiscard]] std::optional<QVariantMap> decodeObject(const QString& text);
[[nodiscard]] QString encodeObject(const QVariantMap& object);

} // namespace lumivo::json_values
