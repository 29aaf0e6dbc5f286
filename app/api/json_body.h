#pragma once

#include <QByteArray>

#include <simdjson.h>

#include <optional>
#include <string>
#include <string_view>

namespace lumivo {

// Reply bodies handed to simdjson without a copy: valid UTF-8 (simdjson refuses
// anything else) with simdjson's padding reserved behind the last byte.
class JsonBody {
public:
    // Replaces malformed UTF-8 sequences with U+FFFD; a valid body is left untouched.
    static void repairUtf8(QByteArray& body);

    // Drops a leading UTF-8 byte-order mark.
    static void dropBom(QByteArray& body);

    // Makes sure the bytes behind the body may be read by simdjson (zeroed padding);
    // copies the body once when its buffer has no room behind it or is shared.
    static void ensurePadding(QByteArray& body);

    // True when simdjson's padding lies behind the body's last byte.
    [[nodiscard]] static bool isPadded(const QByteArray& body);

    // A view for simdjson's on-demand parser; pads the body first when it needs it.
    [[nodiscard]] static simdjson::padded_string_view view(QByteArray& body);

    // A token as the on-demand reader hands it (it runs on to the next one), without
    // the blanks behind it.
    [[nodiscard]] static std::string_view trimmedToken(std::string_view token);

    // The on-demand reader refuses strings with unpaired surrogate escapes ("\ud800"),
    // which the providers' own JSON decoders accept. Such a string token (quotes
    // included) is decoded here with U+FFFD in place of the lone half, so one odd name
    // does not stop a whole list. None when the token is no string.
    [[nodiscard]] static std::optional<std::string> decodeStringLeniently(std::string_view token);

    // True when the whole body is one well-formed JSON document (any top-level value),
    // nothing but blanks after it. The body must be padded.
    [[nodiscard]] static bool isWellFormed(const QByteArray& paddedBody);
};

} // namespace lumivo
