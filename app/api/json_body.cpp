#include "api/json_body.h"

#include <QString>

#include <cstring>

namespace lumivo {

namespace {

using namespace simdjson;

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
        return value.get_number().error();
    case ondemand::json_type::string:
        return value.get_string().error();
    case ondemand::json_type::boolean:
        return value.get_bool().error();
    case ondemand::json_type::null: {
        bool isNull = false;
        if (auto e = value.is_null().get(isNull))
            return e;
        return isNull ? SUCCESS : INCORRECT_TYPE;
    }
    }
    return INCORRECT_TYPE;
}

} // namespace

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
    if (body.data_ptr().needsDetach() || !isPadded(body)) {
        QByteArray padded;
        padded.reserve(body.size() + qsizetype(SIMDJSON_PADDING) + 1);
        padded.append(body);
        body = std::move(padded);
    }
    Q_ASSERT(isPadded(body));
    std::memset(body.data() + body.size(), 0, SIMDJSON_PADDING);
}

simdjson::padded_string_view JsonBody::view(QByteArray& body) {
    if (!isPadded(body))
        ensurePadding(body);
    return simdjson::padded_string_view(body.constData(), size_t(body.size()),
                                        size_t(body.size()) + SIMDJSON_PADDING);
}

bool JsonBody::isWellFormed(const QByteArray& paddedBody) {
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
        return doc.current_location().get(rest) != SUCCESS;
    }
    // A scalar document: decoding it checks it whole, trailing content included.
    switch (type) {
    case ondemand::json_type::number: {
        ondemand::number n;
        return doc.get_number().get(n) == SUCCESS;
    }
    case ondemand::json_type::string:
        return doc.get_string().error() == SUCCESS;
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
