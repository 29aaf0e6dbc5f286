/*
 * Prepares reply bytes for simdjson and checks that they form one whole JSON document. The methods
 * are static and share no state; they work on the caller's buffer. Byte-order mark and UTF-8
 * repairs belong before padding, since a repair replaces the buffer and with it the room behind
 * the data. The check walks lists and objects recursively and treats a lone scalar separately, and
 * both ways fall back on the lenient string decoder when simdjson refuses a string.
 */
#include "api/json_body.h"

#include "core/number_text.h"
#include "core/utf8_append.h"

#include <QString>

#include <cstring>

namespace lumivo {

namespace {

using namespace simdjson;

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool isNumberToken(std::string_view token) {
    return number_text::isJsonNumber(JsonBody::trimmedToken(token));
}

// A depth-first read of every value: on-demand parsing checks only what it is asked
// for, so each scalar is decoded to prove it well formed.
error_code walk(ondemand::value value) {
    ondemand::json_type type;
    if (auto e = value.type().get(type))
        return e;
    switch (type) {
    case ondemand::json_type::array: {
        ondemand::array array;
        if (auto e = value.get_array().get(array))
            return e;
        for (auto element : array) {
            ondemand::value v;
            if (auto e = element.get(v))
                return e;
            if (auto e = walk(v))
                return e;
        }
        return SUCCESS;
    }
    case ondemand::json_type::object: {
        ondemand::object object;
        if (auto e = value.get_object().get(object))
            return e;
        for (auto field : object) {
            std::string_view key;
            if (auto e = field.unescaped_key().get(key))
                return e;
            if (auto e = walk(field.value()))
                return e;
        }
        return SUCCESS;
    }
    case ondemand::json_type::number:
        // By its text: a number past a double's range or past 64 bits is well formed
        // all the same (the readers make it null, or keep its digits).
        return isNumberToken(value.raw_json_token()) ? SUCCESS : NUMBER_ERROR;
    case ondemand::json_type::string: {
        std::string_view text;
        // get() returns the error code, so the negation means success. Only a refused string pays
        // for the second decoding.
        if (!value.get_string().get(text))
            return SUCCESS;
        return JsonBody::decodeStringLeniently(value.raw_json_token()) ? SUCCESS : STRING_ERROR;
    }
    case ondemand::json_type::boolean:
        return value.get_bool().error();
    case ondemand::json_type::null: {
        bool isNull = false;
        if (auto e = value.is_null().get(isNull))
            return e;
        // is_null() can succeed with the answer false, so the answer has to be tested as well as
        // the error.
        return isNull ? SUCCESS : INCORRECT_TYPE;
    }
    }
    return INCORRECT_TYPE;
}

} // namespace

std::string_view JsonBody::trimmedToken(std::string_view token) {
    while (!token.empty() && isBlank(token.back()))
        token.remove_suffix(1);
    return token;
}

std::optional<std::string> JsonBody::decodeStringLeniently(std::string_view token) {
    token = trimmedToken(token);
    // The length test also stops a single quote character from passing as both the opening and the
    // closing one.
    if (token.size() < 2 || token.front() != '"' || token.back() != '"')
        return std::nullopt;
    token = token.substr(1, token.size() - 2);
    std::string out;
    // Enough for any result: an escape is never shorter than the UTF-8 it yields, such as six
    // characters for at most three bytes.
    out.reserve(token.size());
    // Value of the four hex digits at a position, or -1 when fewer are left or one is no hex
    // digit.
    auto hex4 = [&](size_t at) -> int {
        if (at + 4 > token.size())
            return -1;
        int v = 0;
        for (size_t i = at; i < at + 4; ++i) {
            const char c = token[i];
            const int digit = c >= '0' && c <= '9'   ? c - '0'
                              : c >= 'a' && c <= 'f' ? c - 'a' + 10
                              : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                     : -1;
            if (digit < 0)
                return -1;
            v = v * 16 + digit;
        }
        return v;
    };
    for (size_t i = 0; i < token.size(); ++i) {
        const char c = token[i];
        if (c != '\\') {
            out += c;
            continue;
        }
        // A backslash with nothing behind it means the last quote was itself escaped, so the
        // string was never closed.
        if (++i >= token.size())
            return std::nullopt;
        switch (token[i]) {
        case '"':
            out += '"';
            break;
        case '\\':
            out += '\\';
            break;
        case '/':
            out += '/';
            break;
        case 'b':
            out += '\b';
            break;
        case 'f':
            out += '\f';
            break;
        case 'n':
            out += '\n';
            break;
        case 'r':
            out += '\r';
            break;
        case 't':
            out += '\t';
            break;
        case 'u': {
            const int unit = hex4(i + 1);
            if (unit < 0)
                return std::nullopt;
            // Leaves i on the last digit; the loop's own step moves past it.
            i += 4;
            if (unit >= 0xD800 && unit <= 0xDBFF && i + 2 < token.size() && token[i + 1] == '\\' &&
                token[i + 2] == 'u') {
                const int low = hex4(i + 3);
                if (low >= 0xDC00 && low <= 0xDFFF) {
                    appendUtf8(out, 0x10000 + ((char32_t(unit) - 0xD800) << 10) + (low - 0xDC00));
                    i += 6;
                    break;
                }
            }
            appendUtf8(out, (unit >= 0xD800 && unit <= 0xDFFF) ? 0xFFFD : char32_t(unit));
            break;
        }
        default:
            return std::nullopt;
        }
    }
    return out;
}

// The repaired text is a new buffer, so any padding has to be ensured afterwards.
void JsonBody::repairUtf8(QByteArray& body) {
    if (simdjson::validate_utf8(body.constData(), size_t(body.size())))
        return;
    body = QString::fromUtf8(body).toUtf8();
}

void JsonBody::dropBom(QByteArray& body) {
    if (body.startsWith("\xEF\xBB\xBF"))
        body.remove(0, 3);
}

bool JsonBody::isPadded(const QByteArray& body) {
    // Qt's capacity() also counts free room in front of the data; only the room behind
    // it may be read past the end. One byte of it holds the terminating zero.
    // data_ptr() has no const form in Qt 6.4; it only reads here.
    return const_cast<QByteArray&>(body).data_ptr().freeSpaceAtEnd() > qsizetype(SIMDJSON_PADDING);
}

void JsonBody::ensurePadding(QByteArray& body) {
    // A shared buffer is copied even when it has room: data() below would detach it, and the
    // detached copy need not keep that room for memset to write into. The extra byte is for the
    // terminating zero. The body's size does not change.
    if (body.data_ptr().needsDetach() || !isPadded(body)) {
        QByteArray padded;
        padded.reserve(body.size() + qsizetype(SIMDJSON_PADDING) + 1);
        padded.append(body);
        body = std::move(padded);
    }
    Q_ASSERT(isPadded(body));
    std::memset(body.data() + body.size(), 0, SIMDJSON_PADDING);
}

// The view points into the body and owns nothing, so it holds only until the body is changed or
// destroyed. A body with enough room keeps its buffer.
simdjson::padded_string_view JsonBody::view(QByteArray& body) {
    if (!isPadded(body))
        ensurePadding(body);
    return simdjson::padded_string_view(body.constData(), size_t(body.size()),
                                        size_t(body.size()) + SIMDJSON_PADDING);
}

bool JsonBody::isWellFormed(const QByteArray& paddedBody) {
    // The body is const and cannot be padded here, so one without padding is reported as not well
    // formed, whatever it contains.
    if (!isPadded(paddedBody))
        return false;
    ondemand::parser parser;
    ondemand::document doc;
    const padded_string_view input(paddedBody.constData(), size_t(paddedBody.size()),
                                   size_t(paddedBody.size()) + SIMDJSON_PADDING);
    if (parser.iterate(input).get(doc))
        return false;
    ondemand::json_type type;
    if (doc.type().get(type))
        return false;
    if (type == ondemand::json_type::array || type == ondemand::json_type::object) {
        ondemand::value root;
        if (doc.get_value().get(root) || walk(root))
            return false;
        // Anything left after the root value is trailing garbage.
        const char* rest = nullptr;
        // The call succeeds while something is left to read and fails at the end of the input, so
        // here an error is the good outcome.
        return doc.current_location().get(rest) != SUCCESS;
    }
    // A scalar document: decoding it checks it whole, trailing content included.
    switch (type) {
    case ondemand::json_type::number: {
        // Only blanks may follow the number's own token.
        std::string_view token;
        if (doc.raw_json_token().get(token) || !isNumberToken(token))
            return false;
        // Checks from the end of the token to the end of the body: "12 \n" passes, "12 x" does
        // not.
        const char* end = paddedBody.constData() + paddedBody.size();
        for (const char* p = token.data() + token.size(); p < end; ++p)
            if (!isBlank(*p))
                return false;
        return true;
    }
    case ondemand::json_type::string: {
        std::string_view text;
        if (!doc.get_string().get(text))
            return true;
        std::string_view token;
        // Reached for strings simdjson refuses, such as one with a lone surrogate. The optional is
        // tested, not its text, so an empty string would count as decoded.
        return !doc.raw_json_token().get(token) && JsonBody::decodeStringLeniently(token);
    }
    case ondemand::json_type::boolean:
        return doc.get_bool().error() == SUCCESS;
    case ondemand::json_type::null: {
        bool isNull = false;
        return doc.is_null().get(isNull) == SUCCESS && isNull;
    }
    default:
        return false;
    }
}

} // namespace lumivo
