#pragma once

#include "data/m3u/m3u_text.h"

#include <QByteArrayView>

#include <cstring>

namespace lumivo::m3u_text {

inline bool isAttributeKeyChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-' || c == ':' || c == '.';
}

// Calls onAttribute(key, value) for every attribute of a text, left to right, as the
// list format's pattern finds them: a key of [A-Za-z0-9_:.-], "=" with optional blanks
// around it, and a value in double quotes, in single quotes or up to the next blank or
// quote. Text between matches is skipped. A key may come more than once; the last one
// counts.
template <typename F> void scanAttributes(QByteArrayView s, F&& onAttribute) {
    const qsizetype n = s.size();
    const char* const d = s.data();
    qsizetype i = 0;
    while (i < n) {
        if (!isAttributeKeyChar(d[i])) {
            ++i;
            continue;
        }
        const qsizetype keyStart = i;
        while (i < n && isAttributeKeyChar(d[i]))
            ++i;
        const qsizetype keyEnd = i;
        qsizetype j = keyEnd + patternSpaceLength(s, keyEnd);
        if (j < n && d[j] == '=') {
            ++j;
            j += patternSpaceLength(s, j);
            qsizetype valueStart = -1, valueEnd = -1, next = -1;
            if (j < n && (d[j] == '"' || d[j] == '\'')) {
                const void* close = std::memchr(d + j + 1, d[j], size_t(n - j - 1));
                if (close) {
                    valueStart = j + 1;
                    valueEnd = static_cast<const char*>(close) - d;
                    next = valueEnd + 1;
                }
            } else {
                qsizetype k = j;
                while (k < n && d[k] != '"' && d[k] != '\'') {
                    const auto c = static_cast<unsigned char>(d[k]);
                    if (c < 0x80) {
                        if (c == ' ' || (c >= 0x09 && c <= 0x0D))
                            break;
                        ++k;
                        continue;
                    }
                    const CodePoint cp = decodeAt(d + k, d + n);
                    if (isPatternSpace(cp.value))
                        break;
                    k += cp.length;
                }
                if (k > j) {
                    valueStart = j;
                    valueEnd = k;
                    next = k;
                }
            }
            if (next >= 0) {
                onAttribute(QByteArrayView(d + keyStart, keyEnd - keyStart),
                            QByteArrayView(d + valueStart, valueEnd - valueStart));
                i = next;
                continue;
            }
        }
        // No match here, nor at any later start inside the same key: every suffix of
        // the key meets the same text after it.
        i = keyEnd;
    }
}

} // namespace lumivo::m3u_text
