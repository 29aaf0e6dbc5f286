#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QJsonObject>
#include <QJsonValue>
#include <QVariantMap>

#include <simdjson.h>

#include <cstddef>

namespace lumivo {

// JSON text decoded into Qt's JSON values, by the rules every reader of provider replies
// here follows: integers that fit 64 bits stay integers, longer integers are kept as
// the text of their digits (ids that must not be rounded), other numbers are doubles
// (as Qt's own parser gives them), a number past a double's range is null instead of a
// broken reply, one too small for it is 0, and a string with an unpaired surrogate
// escape gets U+FFFD for it. Malformed JSON throws FormatError.
class JsonTree {
public:
    // The one value that the whole body holds (blanks around it allowed); an empty
    // body is Undefined. Pads the body first when it needs it (JsonBody).
    [[nodiscard]] static QJsonValue decode(QByteArray& body);

    // The one value that `size` bytes at `data` hold; the `readable` bytes from `data`
    // on may all be read (at least simdjson's padding past the value).
    [[nodiscard]] static QJsonValue decode(const char* data, size_t size, size_t readable);

    // The object that `size` bytes at `data` hold (`readable` as above) as a variant map:
    // what decode(...).toObject().toVariantMap() gives, built in one step. An empty map
    // when they hold a value other than an object; throws as decode() does.
    [[nodiscard]] static QVariantMap decodeMap(const char* data, size_t size, size_t readable);

    // One value of a document being read on demand; it is consumed.
    [[nodiscard]] static QJsonValue decode(simdjson::ondemand::value value);

    // Of the object that `size` bytes at `data` hold (`readable` as above), the members
    // named in `keys` (UTF-8), each decoded as decode() would, the last of a repeated
    // name winning; the other members are stepped over undecoded. An empty map when the
    // bytes hold no object. For reading a few fields from each of thousands of items.
    [[nodiscard]] static QJsonObject members(const char* data, size_t size, size_t readable,
                                             const QByteArrayList& keys);
};

} // namespace lumivo
