#include "data/import/xtream_catalog_data.h"

#include "api/json_body.h"
#include "core/network_errors.h"
#include "data/m3u/m3u_text.h"

#include <simdjson.h>

#include <charconv>
#include <cmath>
#include <deque>
#include <limits>
#include <string>
#include <vector>

namespace lumivo {

namespace {

namespace od = simdjson::ondemand;

QByteArray prepared(QByteArray body) {
    JsonBody::repairUtf8(body);
    // Bodies from the Xtream client already carry the reader's padding; this copies
    // only those that do not.
    JsonBody::ensurePadding(body);
    return body;
}

std::optional<qint64> parseDecimal(QByteArrayView s) {
    s = m3u_text::trimmed(s);
    if (s.startsWith('+'))
        s = s.sliced(1);
    if (s.isEmpty())
        return std::nullopt;
    qint64 value = 0;
    const auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), value, 10);
    if (ec != std::errc() || ptr != s.data() + s.size())
        return std::nullopt;
    return value;
}

std::optional<double> parseDouble(QByteArrayView s) {
    s = m3u_text::trimmed(s);
    if (s.startsWith('+'))
        s = s.sliced(1);
    if (s.isEmpty())
        return std::nullopt;
    double value = 0;
    const auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (ec != std::errc() || ptr != s.data() + s.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

qint64 truncated(double d) {
    if (d >= 9.2233720368547758e18)
        return std::numeric_limits<qint64>::max();
    if (d <= -9.2233720368547758e18)
        return std::numeric_limits<qint64>::min();
    return qint64(d);
}

// A double as the provider's own platform prints it: shortest form, and ".0" on a
// whole number, so 12.0 stays "12.0" and never turns into the integer id 12.
QByteArray doubleText(double d) {
    char buffer[64];
    const auto [ptr, ec] = std::to_chars(buffer, buffer + sizeof buffer, d);
    QByteArray text(buffer, ec == std::errc() ? ptr - buffer : 0);
    if (std::isfinite(d) && std::fabs(d) < 1e21 && !text.contains('.') && !text.contains('e'))
        text += ".0";
    return text;
}

void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

// The fast reader refuses strings with unpaired surrogate escapes ("\ud800"), which the
// providers' own JSON decoders accept. Such a string is decoded here with U+FFFD in
// place of the lone half, so one odd name does not stop a whole import.
std::optional<std::string> decodeStringLeniently(std::string_view token) {
    // The token runs on to the next one, blanks included.
    while (!token.empty() && (token.back() == ' ' || token.back() == '\t' || token.back() == '\n' ||
                              token.back() == '\r'))
        token.remove_suffix(1);
    if (token.size() < 2 || token.front() != '"' || token.back() != '"')
        return std::nullopt;
    token = token.substr(1, token.size() - 2);
    std::string out;
    out.reserve(token.size());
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

[[noreturn]] void malformed(simdjson::error_code error) {
    throw FormatError(QStringLiteral("JSON no válido: ") +
                      QString::fromUtf8(simdjson::error_message(error)));
}

XtreamField readValue(od::value value, std::deque<std::string>& scratch) {
    od::json_type type;
    if (const auto error = value.type().get(type))
        malformed(error);
    switch (type) {
    case od::json_type::null:
        return XtreamField::ofType(XtreamField::Type::null);
    case od::json_type::boolean: {
        bool b = false;
        if (const auto error = value.get_bool().get(b))
            malformed(error);
        return XtreamField::boolean(b);
    }
    case od::json_type::number: {
        od::number_type kind;
        if (const auto error = value.get_number_type().get(kind))
            malformed(error);
        if (kind == od::number_type::signed_integer) {
            int64_t i = 0;
            if (!value.get_int64().get(i))
                return XtreamField::integer(i);
        }
        // Beyond 64 bits, and fractions, are doubles on the provider's side too. The
        // token is read here: the fast reader rounds long integers loosely.
        double d = 0;
        const std::string_view token = value.raw_json_token();
        if (std::from_chars(token.data(), token.data() + token.size(), d).ec != std::errc() &&
            value.get_double().get(d))
            malformed(simdjson::NUMBER_ERROR);
        return XtreamField::floating(d);
    }
    case od::json_type::string: {
        std::string_view s;
        if (!value.get_string().get(s))
            return XtreamField::string(s);
        std::optional<std::string> decoded = decodeStringLeniently(value.raw_json_token());
        if (!decoded)
            return XtreamField::ofType(XtreamField::Type::null);
        scratch.push_back(std::move(*decoded));
        return XtreamField::string(scratch.back());
    }
    case od::json_type::array:
    case od::json_type::object:
        return XtreamField::ofType(XtreamField::Type::composite);
    }
    return {};
}

} // namespace

XtreamCatalogData::XtreamCatalogData(QByteArray liveCategories, QByteArray liveStreams,
                                     QByteArray vodCategories, QByteArray vodStreams,
                                     QByteArray seriesCategories, QByteArray series)
    : m_bodies{prepared(std::move(liveCategories)),   prepared(std::move(liveStreams)),
               prepared(std::move(vodCategories)),    prepared(std::move(vodStreams)),
               prepared(std::move(seriesCategories)), prepared(std::move(series))} {}

XtreamField XtreamField::boolean(bool b) {
    XtreamField f;
    f.m_type = Type::boolean;
    f.m_bool = b;
    return f;
}

XtreamField XtreamField::integer(qint64 i) {
    XtreamField f;
    f.m_type = Type::integer;
    f.m_int = i;
    return f;
}

XtreamField XtreamField::floating(double d) {
    XtreamField f;
    f.m_type = Type::floating;
    f.m_double = d;
    return f;
}

XtreamField XtreamField::string(std::string_view utf8) {
    XtreamField f;
    f.m_type = Type::string;
    f.m_string = utf8;
    return f;
}

XtreamField XtreamField::ofType(Type type) {
    XtreamField f;
    f.m_type = type;
    return f;
}

QByteArray XtreamField::textForm() const {
    switch (m_type) {
    case Type::boolean:
        return m_bool ? "true" : "false";
    case Type::integer:
        return QByteArray::number(m_int);
    case Type::floating:
        return doubleText(m_double);
    case Type::string:
        return QByteArray(m_string.data(), qsizetype(m_string.size()));
    case Type::absent:
    case Type::null:
    case Type::composite:
        break;
    }
    return {};
}

std::optional<QString> XtreamField::text() const {
    if (m_type == Type::string) {
        const QByteArrayView s =
            m3u_text::trimmed(QByteArrayView(m_string.data(), qsizetype(m_string.size())));
        if (s.isEmpty() || s == "null")
            return std::nullopt;
        return m3u_text::toQString(s);
    }
    const QByteArray s = textForm();
    if (s.isEmpty())
        return std::nullopt;
    return QString::fromLatin1(s);
}

std::optional<qint64> XtreamField::integer() const {
    if (m_type == Type::integer)
        return m_int;
    if (m_type == Type::floating)
        return truncated(m_double);
    return parseDecimal(textForm());
}

std::optional<double> XtreamField::number() const {
    if (m_type == Type::integer)
        return double(m_int);
    if (m_type == Type::floating)
        return m_double;
    return parseDouble(textForm());
}

struct XtreamReader::Impl {
    od::parser parser;
};

XtreamReader::XtreamReader()
    : m_impl(std::make_unique<Impl>()) {}

XtreamReader::~XtreamReader() = default;

void forEachXtreamObject(const QByteArray& body, std::span<const std::string_view> keys,
                         const std::function<void(std::span<const XtreamField>)>& onObject) {
    XtreamReader().forEachObject(body, keys, onObject);
}

void XtreamReader::forEachObject(
    const QByteArray& body, std::span<const std::string_view> keys,
    const std::function<void(std::span<const XtreamField>)>& onObject) {
    if (m3u_text::trimmed(body).isEmpty())
        return;
    // The reader looks past the last byte: a body without room behind it is read from
    // a padded copy.
    QByteArray padded;
    const QByteArray* source = &body;
    if (!JsonBody::isPadded(body)) {
        padded = body;
        JsonBody::ensurePadding(padded);
        source = &padded;
    }
    const simdjson::padded_string_view json(source->constData(), size_t(source->size()),
                                            size_t(source->size()) + simdjson::SIMDJSON_PADDING);
    od::document doc;
    if (const auto error = m_impl->parser.iterate(json).get(doc))
        malformed(error);
    od::json_type type;
    if (const auto error = doc.type().get(type))
        malformed(error);
    if (type != od::json_type::array)
        return;
    od::array array;
    if (const auto error = doc.get_array().get(array))
        malformed(error);

    std::vector<XtreamField> fields(keys.size());
    std::deque<std::string> scratch;
    for (auto element : array) {
        od::value value;
        if (const auto error = element.get(value))
            malformed(error);
        od::object object;
        if (value.get_object().get(object))
            continue; // not an object: skipped without a word
        std::fill(fields.begin(), fields.end(), XtreamField());
        scratch.clear();
        for (auto member : object) {
            std::string_view key;
            if (const auto error = member.unescaped_key().get(key))
                malformed(error);
            for (size_t i = 0; i < keys.size(); ++i) {
                if (keys[i] == key) {
                    // A repeated member: the last one wins, as in any JSON decoder.
                    fields[i] = readValue(member.value(), scratch);
                    break;
                }
            }
        }
        onObject(fields);
    }
}

} // namespace lumivo
