#include "core/number_text.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace lumivo::number_text {

namespace {

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// The text after one optional sign, and whether it was a minus. A second sign stays in
// the rest and makes it no number.
std::string_view afterSign(std::string_view s, bool& negative) {
    negative = !s.empty() && s.front() == '-';
    if (!s.empty() && (s.front() == '+' || s.front() == '-'))
        s.remove_prefix(1);
    return s;
}

// A run of digits at `at`; its end.
size_t digitsFrom(std::string_view s, size_t at) {
    while (at < s.size() && isDigit(s[at]))
        ++at;
    return at;
}

// Below 1 or not: out of range, that tells a too small value from a too large one.
bool belowOne(std::string_view s) {
    const size_t intEnd = digitsFrom(s, 0);
    // The decimal order of the first significant digit: 1.5 is 0, 15 is 1, 0.05 is -2.
    qint64 order = 0;
    bool significant = false;
    for (size_t i = 0; i < intEnd && !significant; ++i) {
        if (s[i] != '0') {
            order = qint64(intEnd - i) - 1;
            significant = true;
        }
    }
    size_t at = intEnd;
    if (at < s.size() && s[at] == '.') {
        const size_t fracEnd = digitsFrom(s, at + 1);
        for (size_t i = at + 1; i < fracEnd && !significant; ++i) {
            if (s[i] != '0') {
                order = -qint64(i - at);
                significant = true;
            }
        }
        at = fracEnd;
    }
    if (!significant)
        return true;
    if (at < s.size() && (s[at] == 'e' || s[at] == 'E')) {
        bool negativeExponent = false;
        const std::string_view exponent = afterSign(s.substr(at + 1), negativeExponent);
        // Far past any double either way: a longer exponent changes nothing.
        constexpr qint64 kFar = 1'000'000;
        qint64 e = 0;
        for (size_t i = 0; i < exponent.size() && isDigit(exponent[i]) && e < kFar; ++i)
            e = e * 10 + (exponent[i] - '0');
        order += negativeExponent ? -e : e;
    }
    return order < 0;
}

} // namespace

std::optional<qint64> parseInteger(std::string_view s) {
    bool negative = false;
    const std::string_view digits = afterSign(s, negative);
    if (digits.empty() || !isDigit(digits.front()))
        return std::nullopt;
    // from_chars takes a minus but no plus: the sign is read here, the digits there.
    quint64 magnitude = 0;
    const auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
    if (ec != std::errc() || ptr != digits.data() + digits.size())
        return std::nullopt;
    constexpr quint64 kMax = quint64(std::numeric_limits<qint64>::max());
    if (negative) {
        if (magnitude > kMax + 1)
            return std::nullopt;
        return magnitude == kMax + 1 ? std::numeric_limits<qint64>::min() : -qint64(magnitude);
    }
    if (magnitude > kMax)
        return std::nullopt;
    return qint64(magnitude);
}

Range rangeOf(std::string_view s) {
    bool negative = false;
    const std::string_view magnitude = afterSign(s, negative);
    double value = 0;
    const auto [ptr, ec] =
        std::from_chars(magnitude.data(), magnitude.data() + magnitude.size(), value);
    if (ec != std::errc::result_out_of_range)
        return Range::inside;
    return belowOne(magnitude.substr(0, size_t(ptr - magnitude.data()))) ? Range::underflow
                                                                         : Range::overflow;
}

std::optional<double> parseDouble(std::string_view s) {
    bool negative = false;
    const std::string_view rest = afterSign(s, negative);
    if (rest.empty() || rest.front() == '+' || rest.front() == '-')
        return std::nullopt;
    // from_chars takes a leading minus itself; a plus it does not.
    const std::string_view text = negative ? s : rest;
    double value = 0;
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ptr != text.data() + text.size())
        return std::nullopt;
    if (ec == std::errc::result_out_of_range) {
        if (rangeOf(text) != Range::underflow)
            return std::nullopt;
        return negative ? -0.0 : 0.0;
    }
    if (ec != std::errc() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

bool isJsonNumber(std::string_view s) {
    size_t at = 0;
    if (at < s.size() && s[at] == '-')
        ++at;
    if (at >= s.size() || !isDigit(s[at]))
        return false;
    at = s[at] == '0' ? at + 1 : digitsFrom(s, at);
    if (at < s.size() && s[at] == '.') {
        const size_t end = digitsFrom(s, at + 1);
        if (end == at + 1)
            return false;
        at = end;
    }
    if (at < s.size() && (s[at] == 'e' || s[at] == 'E')) {
        ++at;
        if (at < s.size() && (s[at] == '+' || s[at] == '-'))
            ++at;
        const size_t end = digitsFrom(s, at);
        if (end == at)
            return false;
        at = end;
    }
    return at == s.size();
}

bool isJsonInteger(std::string_view s) {
    return isJsonNumber(s) && s.find_first_of(".eE") == std::string_view::npos;
}

} // namespace lumivo::number_text
