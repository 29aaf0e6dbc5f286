/*
 * Reads one HTTP/1.x request head out of a byte buffer and answers lookups on the result.
 * parseRequestHead finds the blank line, cuts the bytes before it at each CRLF, and gives the
 * first line to parseRequestLine and later ones to parseField, which fill the same
 * HttpRequestHead. No state is kept between calls, so after an incomplete result the caller passes
 * the grown buffer again from its start. The parsing views point into the caller's buffer, while
 * the stored fields are copies that outlive it.
 */
#include "playback/http_request_head.h"

namespace lumivo {

namespace {

bool isTokenChar(char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
        return true;
    switch (c) {
    case '!':
    case '#':
    case '$':
    case '%':
    case '&':
    case '\'':
    case '*':
    case '+':
    case '-':
    case '.':
    case '^':
    case '_':
    case '`':
    case '|':
    case '~':
        return true;
    default:
        return false;
    }
}

bool isToken(QByteArrayView text) {
    if (text.isEmpty())
        return false;
    for (const char c : text) {
        if (!isTokenChar(c))
            return false;
    }
    return true;
}

bool isVisibleAscii(char c) {
    // Bytes from 0x80 fail whether char is signed (negative, first test) or unsigned (second
    // test).
    return c > 0x20 && c < 0x7F;
}

// Field values: visible ASCII, obsolete text (bytes from 0x80), spaces and tabs.
bool isValueByte(char c) {
    // Without the cast, bytes from 0x80 would be negative where char is signed and fail the range
    // test below.
    const auto b = static_cast<unsigned char>(c);
    return b == ' ' || b == '\t' || (b > 0x20 && b != 0x7F);
}

QByteArrayView trimBlanks(QByteArrayView v) {
    while (!v.isEmpty() && (v.front() == ' ' || v.front() == '\t'))
        v = v.sliced(1);
    while (!v.isEmpty() && (v.back() == ' ' || v.back() == '\t'))
        v.chop(1);
    return v;
}

bool parseRequestLine(QByteArrayView line, HttpRequestHead& head) {
    const qsizetype firstSpace = line.indexOf(' ');
    // Refuses both a line without a space (-1) and one that starts with a space (0, an empty
    // method).
    if (firstSpace <= 0)
        return false;
    const qsizetype secondSpace = line.indexOf(' ', firstSpace + 1);
    if (secondSpace < 0)
        return false;
    const QByteArrayView method = line.first(firstSpace);
    const QByteArrayView target = line.sliced(firstSpace + 1, secondSpace - firstSpace - 1);
    // Takes all that follows the second space, so an extra space fails the exact comparison below:
    // "GET /a b HTTP/1.1" gives the version "b HTTP/1.1".
    const QByteArrayView version = line.sliced(secondSpace + 1);
    if (!isToken(method) || target.isEmpty() || target.front() != '/')
        return false;
    for (const char c : target) {
        if (!isVisibleAscii(c))
            return false;
    }
    if (version != "HTTP/1.1" && version != "HTTP/1.0")
        return false;
    head.method = method.toByteArray();
    head.target = target.toByteArray();
    head.version = version.toByteArray();
    return true;
}

bool parseField(QByteArrayView line, HttpRequestHead& head) {
    const qsizetype colon = line.indexOf(':');
    if (colon <= 0)
        return false;
    const QByteArrayView name = line.first(colon);
    if (!isToken(name))
        return false;
    const QByteArrayView value = line.sliced(colon + 1);
    for (const char c : value) {
        if (!isValueByte(c))
            return false;
    }
    head.headers.append({name.toByteArray().toLower(), trimBlanks(value).toByteArray()});
    return true;
}

} // namespace

// An empty result can also mean a header sent with an empty value; headerCount tells the two
// apart.
QByteArray HttpRequestHead::header(QByteArrayView lowerName) const {
    for (const auto& [name, value] : headers) {
        if (name == lowerName)
            return value;
    }
    return {};
}

int HttpRequestHead::headerCount(QByteArrayView lowerName) const {
    int count = 0;
    for (const auto& entry : headers) {
        if (entry.first == lowerName)
            ++count;
    }
    return count;
}

// The view points into `target` and is valid only while that stays unchanged.
QByteArrayView HttpRequestHead::path() const {
    const qsizetype query = target.indexOf('?');
    return query < 0 ? QByteArrayView(target) : QByteArrayView(target).first(query);
}

RequestHeadParse parseRequestHead(QByteArrayView buffer, qsizetype maxBytes) {
    RequestHeadParse result;
    const QByteArrayView window = buffer.first(std::min(buffer.size(), maxBytes));
    const qsizetype end = window.indexOf("\r\n\r\n");
    if (end < 0) {
        // With a limit of 8192, a head of exactly 8192 bytes is found in the window; one of 8193
        // is not and ends up here as too large.
        result.status = buffer.size() >= maxBytes ? RequestHeadParse::Status::tooLarge
                                                  : RequestHeadParse::Status::incomplete;
        return result;
    }
    // For "GET / HTTP/1.1" and a blank line, `end` is 14, this view has 16 bytes and the final
    // length is 18.
    const QByteArrayView head = window.first(end + 2); // every line with its CRLF
    // Set ahead so that each early return below reports it; `head` may then be partly filled.
    result.status = RequestHeadParse::Status::malformed;
    qsizetype pos = 0;
    bool first = true;
    while (pos < head.size()) {
        const qsizetype lineEnd = head.indexOf("\r\n", pos);
        const QByteArrayView line = head.sliced(pos, lineEnd - pos);
        // A lone CR or LF inside a line is never a line end here.
        if (line.contains('\r') || line.contains('\n'))
            return result;
        if (first ? !parseRequestLine(line, result.head) : !parseField(line, result.head))
            return result;
        first = false;
        pos = lineEnd + 2;
    }
    result.status = RequestHeadParse::Status::complete;
    result.length = end + 4;
    return result;
}

} // namespace lumivo
