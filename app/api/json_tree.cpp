#include "api/json_tree.h"

#include "api/json_body.h"
#include "core/network_errors.h"
#include "core/number_text.h"

#include <QJsonArray>
#include <QJsonObject>

#include <simdjson.h>

#include <algorithm>
#include <string>
#include <vector>

namespace lumivo {

namespace {

namespace od = simdjson::ondemand;

[[noreturn]] void malformed(simdjson::error_code error) {
    throw FormatError(QStringLiteral("malformed JSON: ") +
                      QString::fromUtf8(simdjson::error_message(error)));
}

template <typename T> T take(simdjson::simdjson_result<T>&& result) {
    T value;
    if (const auto error = std::move(result).get(value))
        malformed(error);
    return value;
}

QString fromUtf8(std::string_view s) {
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

QJsonValue number(std::string_view token) {
    token = JsonBody::trimmedToken(token);
    if (!number_text::isJsonNumber(token))
        malformed(simdjson::NUMBER_ERROR);
    if (number_text::isJsonInteger(token)) {
        if (const std::optional<qint64> i = number_text::parseInteger(token))
            return QJsonValue(*i);
        // An id past 64 bits keeps its digits, as the import keeps them: as a double it
        // would be rounded and written in exponent form in addresses and id matches.
        return QJsonValue(fromUtf8(token));
    }
    if (const std::optional<double> d = number_text::parseDouble(token))
        return QJsonValue(*d);
    return QJsonValue(QJsonValue::Null);
}

// A string value or key: the fast path, else the lenient decoder.
template <typename Source> QString text(Source&& source, std::string_view rawToken) {
    std::string_view s;
    if (!std::forward<Source>(source).get(s))
        return fromUtf8(s);
    const std::optional<std::string> decoded = JsonBody::decodeStringLeniently(rawToken);
    if (!decoded)
        malformed(simdjson::STRING_ERROR);
    return fromUtf8(*decoded);
}

// The key's token, quotes included, from the reader's pointer just past its opening
// quote (the key is known to be a closed string).
std::string_view keyToken(const char* afterQuote) {
    size_t i = 0;
    while (afterQuote[i] != '"')
        i += afterQuote[i] == '\\' ? 2 : 1;
    return std::string_view(afterQuote - 1, i + 2);
}

// What a value is built as: Qt's JSON values, or the variants that QJsonValue::toVariant()
// makes of them, built directly for callers that want maps (no JSON object made first).
template <typename Value> struct Built;
template <> struct Built<QJsonValue> {
    using Array = QJsonArray;
    using Object = QJsonObject;
    static QJsonValue scalar(QJsonValue v) { return v; }
    static QJsonValue string(const QString& s) { return s; }
};
template <> struct Built<QVariant> {
    using Array = QVariantList;
    using Object = QVariantMap;
    static QVariant scalar(const QJsonValue& v) { return v.toVariant(); }
    // What toVariant() makes of a string, without the round through a JSON value (which
    // holds its text in a form of its own, converted there and back).
    static QVariant string(QString s) { return s; }
};

// A member's name. The elements of a list name the same members, so a name without
// escapes is made once per thread and shared by every map that has it (a category of
// thousands of channels made a dozen names for each); the rare escaped one is decoded
// each time.
constexpr size_t kSharedNames = 64;

QString memberName(od::field& field, std::string_view rawKey) {
    const std::string_view name = rawKey.substr(1, rawKey.size() - 2);
    if (name.find('\\') != std::string_view::npos)
        return text(field.unescaped_key(), rawKey);
    struct Shared {
        std::string bytes;
        QString text;
    };
    thread_local std::vector<Shared> shared;
    for (const Shared& known : shared)
        if (known.bytes == name)
            return known.text;
    QString made = fromUtf8(name);
    if (shared.size() < kSharedNames)
        shared.push_back({std::string(name), made});
    return made;
}

template <typename Value> Value value(od::value v);

template <typename Value> typename Built<Value>::Array array(od::array a) {
    typename Built<Value>::Array out;
    for (auto element : a)
        out.append(value<Value>(take(std::move(element))));
    return out;
}

template <typename Value> typename Built<Value>::Object object(od::object o) {
    typename Built<Value>::Object out;
    for (auto member : o) {
        od::field field = take(std::move(member));
        const std::string_view rawKey = keyToken(field.key().raw());
        const QString key = memberName(field, rawKey);
        // A repeated member: the last one wins, as with Qt's parser.
        out.insert(key, value<Value>(field.value()));
    }
    return out;
}

template <typename Value> Value value(od::value v) {
    using B = Built<Value>;
    switch (take(v.type())) {
    case od::json_type::array:
        return array<Value>(take(v.get_array()));
    case od::json_type::object:
        return object<Value>(take(v.get_object()));
    case od::json_type::number:
        return B::scalar(number(v.raw_json_token()));
    case od::json_type::string:
        return B::string(text(v.get_string(), v.raw_json_token()));
    case od::json_type::boolean:
        return B::scalar(take(v.get_bool()));
    case od::json_type::null:
        if (!take(v.is_null()))
            malformed(simdjson::N_ATOM_ERROR);
        return B::scalar(QJsonValue(QJsonValue::Null));
    }
    malformed(simdjson::INCORRECT_TYPE);
}

// Nothing but blanks may follow the value.
void requireEnd(od::document& doc, const char* end, std::string_view lastToken) {
    const char* from = lastToken.data() + lastToken.size();
    if (lastToken.empty()) {
        const char* at = nullptr;
        if (!doc.current_location().get(at))
            from = at;
        else
            return; // the reader stands at the end
    }
    for (const char* p = from; p < end; ++p)
        if (*p != ' ' && *p != '\t' && *p != '\n' && *p != '\r')
            malformed(simdjson::TRAILING_CONTENT);
}

// One reader per thread, reused from value to value.
od::parser& threadParser() {
    thread_local od::parser parser;
    return parser;
}

} // namespace

QJsonValue JsonTree::decode(simdjson::ondemand::value v) {
    return value<QJsonValue>(v);
}

QJsonValue JsonTree::decode(QByteArray& body) {
    if (std::string_view(body.constData(), size_t(body.size())).find_first_not_of(" \t\r\n") ==
        std::string_view::npos)
        return QJsonValue(QJsonValue::Undefined);
    const simdjson::padded_string_view view = JsonBody::view(body);
    return decode(view.data(), view.size(), view.capacity());
}

QJsonValue JsonTree::decode(const char* data, size_t size, size_t readable) {
    od::parser& parser = threadParser();
    od::document doc = take(parser.iterate(simdjson::padded_string_view(data, size, readable)));
    const char* end = data + size;
    switch (take(doc.type())) {
    case od::json_type::array: {
        const QJsonArray a = array<QJsonValue>(take(doc.get_array()));
        requireEnd(doc, end, {});
        return a;
    }
    case od::json_type::object: {
        const QJsonObject o = object<QJsonValue>(take(doc.get_object()));
        requireEnd(doc, end, {});
        return o;
    }
    case od::json_type::number: {
        const std::string_view token = take(doc.raw_json_token());
        const QJsonValue n = number(token);
        requireEnd(doc, end, JsonBody::trimmedToken(token));
        return n;
    }
    case od::json_type::string: {
        const std::string_view token = take(doc.raw_json_token());
        const QString s = text(doc.get_string(), token);
        requireEnd(doc, end, JsonBody::trimmedToken(token));
        return s;
    }
    case od::json_type::boolean: {
        const std::string_view token = take(doc.raw_json_token());
        const bool b = take(doc.get_bool());
        requireEnd(doc, end, JsonBody::trimmedToken(token));
        return b;
    }
    case od::json_type::null: {
        const std::string_view token = take(doc.raw_json_token());
        if (!take(doc.is_null()))
            malformed(simdjson::N_ATOM_ERROR);
        requireEnd(doc, end, JsonBody::trimmedToken(token));
        return QJsonValue(QJsonValue::Null);
    }
    }
    malformed(simdjson::INCORRECT_TYPE);
}

QVariantMap JsonTree::decodeMap(const char* data, size_t size, size_t readable) {
    od::document doc =
        take(threadParser().iterate(simdjson::padded_string_view(data, size, readable)));
    if (take(doc.type()) != od::json_type::object) {
        // Whatever else it holds must still be well formed.
        (void)decode(data, size, readable);
        return {};
    }
    QVariantMap map = object<QVariant>(take(doc.get_object()));
    requireEnd(doc, data + size, {});
    return map;
}

QJsonObject JsonTree::members(const char* data, size_t size, size_t readable,
                              const QByteArrayList& keys) {
    od::document doc =
        take(threadParser().iterate(simdjson::padded_string_view(data, size, readable)));
    if (take(doc.type()) != od::json_type::object)
        return {};
    QJsonObject out;
    for (auto member : take(doc.get_object())) {
        od::field field = take(std::move(member));
        const std::string_view rawKey = keyToken(field.key().raw());
        // A key without escapes is its own text; the rare escaped one is decoded first.
        std::string_view name = rawKey.substr(1, rawKey.size() - 2);
        QByteArray decoded;
        if (name.find('\\') != std::string_view::npos) {
            decoded = text(field.unescaped_key(), rawKey).toUtf8();
            name = std::string_view(decoded.constData(), size_t(decoded.size()));
        }
        const bool wanted = std::any_of(keys.cbegin(), keys.cend(), [name](const QByteArray& key) {
            return std::string_view(key.constData(), size_t(key.size())) == name;
        });
        // The value of any other member is stepped over as the loop goes on.
        if (wanted)
            out.insert(fromUtf8(name), value<QJsonValue>(field.value()));
    }
    return out;
}

} // namespace lumivo
