#pragma once

#include <QtGlobal>

#include <optional>
#include <string_view>

// Numbers written as text by providers: in playlist attributes, in JSON replies, as
// JSON numbers and as strings holding numbers. Nothing here trims: callers decide
// which blanks a value may carry.
namespace lumivo::number_text {

// A decimal integer with at most one sign ("+" or "-") in front: "+-5" and "--5" are no
// numbers. None for anything else, and for values past 64 bits.
[[nodiscard]] std::optional<qint64> parseInteger(std::string_view s);

// A decimal number as reading a double gives it: one optional sign, digits with an
// optional fraction and exponent ("inf" and "nan" are no numbers). A value past a
// double's range does not parse; one too small for it is 0, with its sign.
[[nodiscard]] std::optional<double> parseDouble(std::string_view s);

// The same, for a text already known to be a number: its range decides.
enum class Range { inside, overflow, underflow };
[[nodiscard]] Range rangeOf(std::string_view number);

// Exactly a JSON number: "-"? (0 | [1-9][0-9]*) ("." [0-9]+)? ([eE] [+-]? [0-9]+)?
[[nodiscard]] bool isJsonNumber(std::string_view s);

// A JSON number without fraction or exponent.
[[nodiscard]] bool isJsonInteger(std::string_view s);

} // namespace lumivo::number_text
