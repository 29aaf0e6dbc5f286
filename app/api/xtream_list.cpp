#include "api/xtream_list.h"

#include "api/json_body.h"
#include "api/json_tree.h"
#include "core/network_errors.h"

#include <QJsonDocument>

#include <limits>

namespace lumivo {

namespace {

namespace od = simdjson::ondemand;

[[noreturn]] void malformedList() {
    throw FormatError(QStringLiteral("malformed JSON list"));
}

} // namespace

XtreamList XtreamList::fromArrayBody(QByteArray body) {
    if (body.size() > qsizetype(std::numeric_limits<std::uint32_t>::max()))
        throw FormatError(QStringLiteral("JSON list too large"));
    JsonBody::ensurePadding(body);
    if (!JsonBody::isWellFormed(body))
        malformedList();
    XtreamList list;
    const char* base = body.constData();
    od::parser parser;
    od::document doc;
    od::array array;
    if (parser.iterate(JsonBody::view(body)).get(doc) || doc.get_array().get(array))
        malformedList();
    for (auto element : array) {
        od::value value;
        od::json_type type;
        if (element.get(value) || value.type().get(type))
            malformedList();
        std::string_view raw;
        bool failed = false;
        if (type == od::json_type::object) {
            od::object object;
            failed = value.get_object().get(object) || object.raw_json().get(raw);
        } else if (type == od::json_type::array) {
            od::array inner;
            failed = value.get_array().get(inner) || inner.raw_json().get(raw);
        } else {
            raw = JsonBody::trimmedToken(value.raw_json_token());
        }
        if (failed)
            malformedList();
        list.m_spans.push_back({std::uint32_t(raw.data() - base), std::uint32_t(raw.size())});
    }
    list.m_spans.shrink_to_fit();
    list.m_body = std::move(body);
    return list;
}

XtreamList XtreamList::fromArray(const QJsonArray& array) {
    return fromArrayBody(QJsonDocument(array).toJson(QJsonDocument::Compact));
}

QJsonValue XtreamList::at(qsizetype i) const {
    const Span span = m_spans.at(size_t(i));
    const size_t readable = size_t(m_body.size()) - span.begin + simdjson::SIMDJSON_PADDING;
    return JsonTree::decode(m_body.constData() + span.begin, span.size, readable);
}

QVariantMap XtreamList::mapAt(qsizetype i) const {
    const Span span = m_spans.at(size_t(i));
    const size_t readable = size_t(m_body.size()) - span.begin + simdjson::SIMDJSON_PADDING;
    return JsonTree::decodeMap(m_body.constData() + span.begin, span.size, readable);
}

QJsonObject XtreamList::membersAt(qsizetype i, const QByteArrayList& keys) const {
    const Span span = m_spans.at(size_t(i));
    const size_t readable = size_t(m_body.size()) - span.begin + simdjson::SIMDJSON_PADDING;
    return JsonTree::members(m_body.constData() + span.begin, span.size, readable, keys);
}

QByteArrayView XtreamList::rawAt(qsizetype i) const {
    const Span span = m_spans.at(size_t(i));
    return QByteArrayView(m_body.constData() + span.begin, qsizetype(span.size));
}

QJsonArray XtreamList::toArray() const {
    QJsonArray out;
    for (const QJsonValue& element : *this)
        out.append(element);
    return out;
}

qint64 XtreamList::heldBytes() const {
    return qint64(m_body.capacity()) + qint64(m_spans.capacity() * sizeof(Span));
}

} // namespace lumivo
