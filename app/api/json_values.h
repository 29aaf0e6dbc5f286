#pragma once

#include <QJsonValue>
#include <QString>

#include <optional>

namespace lumivo {

// The text form of a decoded JSON value as the servers' own code would print it:
// integers in decimal, other numbers with their fraction ("5.0"), booleans as
// "true"/"false", strings unchanged, lists and maps as compact JSON. None for null and
// for a missing value.
[[nodiscard]] std::optional<QString> jsonText(const QJsonValue& value);

// jsonText, or the empty text for none.
[[nodiscard]] QString jsonTextOrEmpty(const QJsonValue& value);

// A JSON number that is a whole number a double holds exactly (|n| <= 2^53); none for
// anything else (texts, fractions, NaN, infinities).
[[nodiscard]] std::optional<qint64> jsonInteger(const QJsonValue& value);

} // namespace lumivo
