#include "data/import/xtream_catalog_data.h"

#include "api/json_body.h"
#include "core/network_errors.h"
#include "core/number_text.h"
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

std::string_view view(QByteArrayView s) {
    return std::string_view(s.data(), size_t(s.size()));
}

std::optional<qint64> parseDecimal(QByteArrayView s) {
    return number_text::parseInteger(view(m3u_text::trimmed(s)));
}

std::optional<double> parseDouble(QByteArrayView s) {
    return number_text::parseDouble(view(m3u_text::trimmed(s)));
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

[[noreturn]] void malformed(simdjson::error_code error) {
    throw FormatError(QStringLiteral("JSON no válido: ") +
                      QString::fromUtf8(simdjson::error_message(error)));
}

// Numbers are read from their text: an integer past 64 bits keeps the provider's
// digits (an id of 20 digits stays itself instead of turning into 1e+19, which other
// ids would share), and a number past a double's range is null, not a broken list.
XtreamField readNumber(std::string_view token) {
    token = JsonBody::trimmedToken(token);
    if (!number_text::isJsonNumber(token))
        malformed(simdjson::NUMBER_ERROR);
    if (number_text::isJsonInteger(token)) {
        if (const std::optional<qint64> i = number_text::parseInteger(token))
            return XtreamField::integer(*i);
        return XtreamField::bigInteger(token);
    }
    if (const std::optional<double> d = number_text::parseDouble(token))
        return XtreamField::floating(*d);
    return XtreamField::ofType(XtreamField::Type::null);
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
    case od::json_type::number:
        return readNumber(value.raw_json_token());
    case od::json_type::string: {
        std::string_view s;
        if (!value.get_string().get(s))
            return XtreamField::string(s);
        std::optional<std::string> decoded =
            JsonBody::decodeStringLeniently(value.raw_json_token());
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

XtreamField XtreamField::bigInteger(std::string_view digits) {
    XtreamField f;
    f.m_type = Type::bigInteger;
    f.m_string = digits;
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
    case Type::bigInteger:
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
    if (m_type == Type::bigInteger)
        return m_string.front() == '-' ? std::numeric_limits<qint64>::min()
                                       : std::numeric_limits<qint64>::max();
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
