/*
 * Reads and converts raw bytes for the list code without assuming that they are valid UTF-8.
 * decodeOne() holds the rules for well-formed sequences; the white-space helpers reach it through
 * decodeAt() and decodeBefore(), while utf8Lenient() and utf8ReplacementCount() call it directly
 * to repair or count bad sequences. Conversions from Latin-1 and UTF-16 write through
 * appendUtf8(). ASCII bytes are mostly handled before any decoding, which keeps the common case
 * cheap.
 */
#include "data/m3u/m3u_text.h"

#include <simdjson.h>

#include <cstring>

namespace lumivo::m3u_text {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Space and the controls from tab to carriage return. The parameter is unsigned so that bytes from
// 0x80 up do not compare as negative numbers.
bool isAsciiSpace(unsigned char c) {
    return c == 0x20 || (c >= 0x09 && c <= 0x0D);
}

int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

char asciiUpper(char c) {
    return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
}
char asciiLower(char c) {
    return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}

// Writes one to four bytes by the size of c and checks nothing: surrogates and values above
// 0x10FFFF must be kept out by the caller, as utf16ToUtf8() does for surrogates. 0xE9 becomes C3
// A9.
void appendUtf8(QByteArray& out, char32_t c) {
    if (c < 0x80) {
        out.append(char(c));
    } else if (c < 0x800) {
        out.append(char(0xC0 | (c >> 6)));
        out.append(char(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.append(char(0xE0 | (c >> 12)));
        out.append(char(0x80 | ((c >> 6) & 0x3F)));
        out.append(char(0x80 | (c & 0x3F)));
    } else {
        out.append(char(0xF0 | (c >> 18)));
        out.append(char(0x80 | ((c >> 12) & 0x3F)));
        out.append(char(0x80 | ((c >> 6) & 0x3F)));
        out.append(char(0x80 | (c & 0x3F)));
    }
}

// Decodes one sequence; on a malformed one, length is that of its maximal ill-formed
// subpart (what a conforming decoder replaces with one U+FFFD) and valid is false.
struct Decoded {
    char32_t value;
    int length;
    bool valid;
};

// Needs p < end, as the first byte is read unchecked. E2 82 AC gives 2, then 0x82, then 0x20AC,
// with length 3.
Decoded decodeOne(const unsigned char* p, const unsigned char* end) {
    const unsigned char b0 = p[0];
    if (b0 < 0x80)
        return {b0, 1, true};
    int need;
    char32_t value;
    unsigned char lo = 0x80, hi = 0xBF; // allowed range of the second byte
    // C0 and C1 are left out because they could only start overlong forms of ASCII. The narrowed
    // second-byte ranges below do the same for longer forms (E0, F0) and shut out surrogates (ED)
    // and values above 0x10FFFF (F4).
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        need = 1;
        value = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        need = 2;
        value = b0 & 0x0F;
        if (b0 == 0xE0)
            lo = 0xA0;
        else if (b0 == 0xED)
            hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        need = 3;
        value = b0 & 0x07;
        if (b0 == 0xF0)
            lo = 0x90;
        else if (b0 == 0xF4)
            hi = 0x8F;
    } else {
        return {kReplacement, 1, false};
    }
    int length = 1;
    for (int i = 0; i < need; ++i) {
        if (p + length >= end)
            return {kReplacement, length, false};
        const unsigned char b = p[length];
        const unsigned char min = i == 0 ? lo : 0x80;
        const unsigned char max = i == 0 ? hi : 0xBF;
        // The offending byte is not counted, so decoding resumes on it: E2 82 41 reports length 2,
        // and the 41 is still read as "A".
        if (b < min || b > max)
            return {kReplacement, length, false};
        value = (value << 6) | (b & 0x3F);
        ++length;
    }
    return {value, length, true};
}

} // namespace

bool isTrimSpace(char32_t c) {
    return c == 0x85 || isPatternSpace(c);
}

bool isPatternSpace(char32_t c) {
    if (c < 0x80)
        return isAsciiSpace(static_cast<unsigned char>(c));
    return c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 ||
           c == 0x202F || c == 0x205F || c == 0x3000 || c == 0xFEFF;
}

// Shortens a malformed sequence to one byte, unlike decodeOne(), which reports the whole
// ill-formed part.
CodePoint decodeAt(const char* p, const char* end) {
    const auto d = decodeOne(reinterpret_cast<const unsigned char*>(p),
                             reinterpret_cast<const unsigned char*>(end));
    return d.valid ? CodePoint{d.value, d.length} : CodePoint{kReplacement, 1};
}

CodePoint decodeBefore(const char* begin, const char* end) {
    const auto last = static_cast<unsigned char>(end[-1]);
    if (last < 0x80)
        return {last, 1};
    // Walk back over at most three continuation bytes to the lead byte.
    const char* start = end - 1;
    int back = 0;
    while (start > begin && back < 3 && (static_cast<unsigned char>(*start) & 0xC0) == 0x80) {
        --start;
        ++back;
    }
    const CodePoint c = decodeAt(start, end);
    // The sequence must end exactly at end. For C3 A9 A9 the walk stops on C3, whose character
    // covers two bytes only, so the last A9 is a stray and is reported as malformed.
    if (start + c.length == end && c.value != kReplacement)
        return c;
    return {kReplacement, 1};
}

// Returns a view into s, without copying; input of nothing but white space gives an empty view.
// Malformed bytes decode to U+FFFD, which is not white space, and so stop the trimming on either
// side.
QByteArrayView trimmed(QByteArrayView s) {
    const char* b = s.data();
    const char* e = b + s.size();
    while (b < e) {
        const auto c = static_cast<unsigned char>(*b);
        if (c < 0x80) {
            if (!isAsciiSpace(c))
                break;
            ++b;
            continue;
        }
        const CodePoint cp = decodeAt(b, e);
        if (!isTrimSpace(cp.value))
            break;
        b += cp.length;
    }
    while (e > b) {
        const auto c = static_cast<unsigned char>(e[-1]);
        if (c < 0x80) {
            if (!isAsciiSpace(c))
                break;
            --e;
            continue;
        }
        // Bounded by b rather than the start of s, so the backward pass cannot reach into what the
        // forward pass removed.
        const CodePoint cp = decodeBefore(b, e);
        if (!isTrimSpace(cp.value))
            break;
        e -= cp.length;
    }
    return QByteArrayView(b, e - b);
}

QString toQString(QByteArrayView utf8) {
    if (!utf8.startsWith("\xEF\xBB\xBF"))
        return QString::fromUtf8(utf8);
    QString s;
    // Puts back each leading mark by hand and hands over the rest, which no longer starts with
    // one, so fromUtf8() has nothing to drop. Two marks before "A" give three characters.
    while (utf8.startsWith("\xEF\xBB\xBF")) {
        s += QChar(0xFEFF);
        utf8 = utf8.sliced(3);
    }
    return s + QString::fromUtf8(utf8);
}

// from may equal s.size(), which gives 0. It must not be larger.
qsizetype patternSpaceLength(QByteArrayView s, qsizetype from) {
    const char* const begin = s.data() + from;
    const char* p = begin;
    const char* const end = s.data() + s.size();
    while (p < end) {
        const auto c = static_cast<unsigned char>(*p);
        if (c < 0x80) {
            if (!isAsciiSpace(c))
                break;
            ++p;
            continue;
        }
        const CodePoint cp = decodeAt(p, end);
        if (!isPatternSpace(cp.value))
            break;
        p += cp.length;
    }
    return p - begin;
}

// Folds only s, and only ASCII letters: a lower-case letter in upperPrefix can never match.
bool startsWithNoCase(QByteArrayView s, QByteArrayView upperPrefix) {
    if (s.size() < upperPrefix.size())
        return false;
    for (qsizetype i = 0; i < upperPrefix.size(); ++i) {
        if (asciiUpper(s[i]) != upperPrefix[i])
            return false;
    }
    return true;
}

// The mirror of startsWithNoCase(): lower must already be in lower case, and the lengths must
// agree.
bool equalsNoCase(QByteArrayView a, QByteArrayView lower) {
    if (a.size() != lower.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (asciiLower(a[i]) != lower[i])
            return false;
    }
    return true;
}

std::optional<QString> percentDecodeStrict(QByteArrayView s) {
    bool escaped = false;
    for (const char c : s) {
        if (static_cast<unsigned char>(c) >= 0x80)
            return std::nullopt;
        escaped |= c == '%';
    }
    // Everything is ASCII at this point, so Latin-1 gives the same characters and the byte buffer
    // is not needed.
    if (!escaped)
        return QString::fromLatin1(s);
    QByteArray bytes;
    bytes.reserve(s.size());
    for (qsizetype i = 0; i < s.size(); ++i) {
        if (s[i] != '%') {
            bytes.append(s[i]);
            continue;
        }
        // The bound keeps both digit reads inside s. A bad first digit makes lo -1 as well, so one
        // test covers a cut escape and either wrong digit.
        const int hi = i + 2 < s.size() ? hexValue(s[i + 1]) : -1;
        const int lo = hi >= 0 ? hexValue(s[i + 2]) : -1;
        if (lo < 0)
            return std::nullopt;
        bytes.append(char(hi * 16 + lo));
        i += 2;
    }
    // Checked on the joined bytes, since one character may span several escapes: "%C3%A9" is
    // accepted as U+00E9, while "%E9" alone gives no result.
    if (!isValidUtf8(bytes))
        return std::nullopt;
    return QString::fromUtf8(bytes);
}

QByteArray percentDecodeLenient(QByteArrayView s) {
    QByteArray bytes;
    bytes.reserve(s.size());
    for (qsizetype i = 0; i < s.size(); ++i) {
        const int hi = s[i] == '%' && i + 2 < s.size() ? hexValue(s[i + 1]) : -1;
        const int lo = hi >= 0 ? hexValue(s[i + 2]) : -1;
        // Only the "%" itself is copied here; the characters after it go through the loop again.
        // "100%zz%41" becomes "100%zzA".
        if (lo < 0) {
            bytes.append(s[i]);
            continue;
        }
        bytes.append(char(hi * 16 + lo));
        i += 2;
    }
    if (isValidUtf8(bytes))
        return bytes;
    return utf8Lenient(bytes, nullptr);
}

bool isValidUtf8(QByteArrayView s) {
    return simdjson::validate_utf8(s.data(), size_t(s.size()));
}

QByteArray utf8Lenient(QByteArrayView s, qsizetype* replacements) {
    QByteArray out;
    // A bad byte can grow into the three bytes of U+FFFD, hence some room to spare; the array
    // still grows if that is not enough.
    out.reserve(s.size() + s.size() / 8);
    qsizetype count = 0;
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const auto* const end = p + s.size();
    while (p < end) {
        const auto* run = p;
        while (run < end && *run < 0x80)
            ++run;
        if (run > p) {
            out.append(reinterpret_cast<const char*>(p), run - p);
            p = run;
            continue;
        }
        const Decoded d = decodeOne(p, end);
        if (d.valid) {
            out.append(reinterpret_cast<const char*>(p), d.length);
            // A U+FFFD that was already in the input counts too, as the result does not show where
            // it came from.
            count += d.value == kReplacement;
        } else {
            appendUtf8(out, kReplacement);
            ++count;
        }
        // The length is at least 1 even for a malformed sequence, so the loop always advances. 41
        // E2 82 42 becomes 41, one U+FFFD, 42.
        p += d.length;
    }
    if (replacements)
        *replacements = count;
    return out;
}

// Steps through the bytes exactly as utf8Lenient() does; a change to one must be made in the
// other, or the counts drift apart.
qsizetype utf8ReplacementCount(QByteArrayView s) {
    qsizetype count = 0;
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const auto* const end = p + s.size();
    while (p < end) {
        if (*p < 0x80) {
            ++p;
            continue;
        }
        const Decoded d = decodeOne(p, end);
        count += !d.valid || d.value == kReplacement;
        p += d.length;
    }
    return count;
}

// A Latin-1 byte is its own code point. The cast to unsigned char matters where char is signed:
// 0xE9 would otherwise widen to a huge value.
QByteArray latin1ToUtf8(QByteArrayView s) {
    QByteArray out;
    out.reserve(s.size() + s.size() / 4);
    for (const char c : s)
        appendUtf8(out, static_cast<unsigned char>(c));
    return out;
}

QByteArray utf16ToUtf8(QByteArrayView s, bool littleEndian) {
    const qsizetype units = s.size() / 2;
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    auto unitAt = [&](qsizetype i) -> char16_t {
        const unsigned char a = p[2 * i], b = p[2 * i + 1];
        return littleEndian ? char16_t(a | (b << 8)) : char16_t((a << 8) | b);
    };
    QByteArray out;
    out.reserve(units + units / 2);
    for (qsizetype i = 0; i < units; ++i) {
        const char16_t u = unitAt(i);
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units) {
            const char16_t next = unitAt(i + 1);
            if (next >= 0xDC00 && next <= 0xDFFF) {
                // Joins a surrogate pair: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. The
                // extra increment skips the second unit, which would otherwise be written again as
                // U+FFFD.
                appendUtf8(out, 0x10000 + ((char32_t(u) - 0xD800) << 10) + (next - 0xDC00));
                ++i;
                continue;
            }
        }
        // A high surrogate without its partner is replaced alone; the unit after it gets its own
        // turn and is kept.
        appendUtf8(out, (u >= 0xD800 && u <= 0xDFFF) ? kReplacement : char32_t(u));
    }
    return out;
}

} // namespace lumivo::m3u_text
