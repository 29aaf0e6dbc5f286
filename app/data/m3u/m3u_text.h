#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>

// Byte-level helpers of the playlist reader. Lists are read as UTF-8 bytes and cut
// into views, so these work on QByteArrayView and never assume the bytes are valid:
// a malformed sequence is simply not white space.
namespace lumivo::m3u_text {

// White space as String.trim of the list format's origin knows it: the Unicode
// White_Space characters plus U+FEFF.
[[nodiscard]] bool isTrimSpace(char32_t c);
// White space as "\s" of the attribute pattern knows it (the same set without U+0085).
[[nodiscard]] bool isPatternSpace(char32_t c);

// The code point that starts at p (p < end) and its length in bytes; a malformed or
// cut sequence gives U+FFFD with length 1.
struct CodePoint {
    char32_t value;
    int length;
};
[[nodiscard]] CodePoint decodeAt(const char* p, const char* end);
// The code point that ends just before end (begin < end).
[[nodiscard]] CodePoint decodeBefore(const char* begin, const char* end);

[[nodiscard]] QByteArrayView trimmed(QByteArrayView s);
// QString::fromUtf8 drops a byte-order mark at the start; list texts keep theirs.
[[nodiscard]] QString toQString(QByteArrayView utf8);
// Length of the run of pattern white space that starts at s[from].
[[nodiscard]] qsizetype patternSpaceLength(QByteArrayView s, qsizetype from);

[[nodiscard]] bool startsWithNoCase(QByteArrayView s, QByteArrayView upperPrefix);
[[nodiscard]] bool equalsNoCase(QByteArrayView a, QByteArrayView lower);

// Strict percent-decoding: "%XY" gives one byte, other ASCII characters pass through,
// and the bytes must be UTF-8. Any character above U+007F, a "%" without two hex
// digits or bytes that are not UTF-8 give no result.
[[nodiscard]] std::optional<QString> percentDecodeStrict(QByteArrayView s);
// Percent-decoding for display: bad escapes are kept as written and malformed UTF-8
// becomes U+FFFD.
[[nodiscard]] QByteArray percentDecodeLenient(QByteArrayView s);

[[nodiscard]] bool isValidUtf8(QByteArrayView s);
// UTF-8 with every malformed sequence replaced by U+FFFD (one per maximal ill-formed
// subpart); replacements counts the U+FFFD characters of the result, including any
// that the input already held.
[[nodiscard]] QByteArray utf8Lenient(QByteArrayView s, qsizetype* replacements);
// The count utf8Lenient would report, without making the text.
[[nodiscard]] qsizetype utf8ReplacementCount(QByteArrayView s);
[[nodiscard]] QByteArray latin1ToUtf8(QByteArrayView s);
// Pairs of bytes as UTF-16 code units; an odd last byte is dropped. Unpaired
// surrogates cannot be written as UTF-8 and become U+FFFD.
[[nodiscard]] QByteArray utf16ToUtf8(QByteArrayView s, bool littleEndian);

} // namespace lumivo::m3u_text
