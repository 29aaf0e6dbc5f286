/*
 * Turns loosely typed channel maps into entries and back. Reading goes through fromMap(), which
 * brings each scalar to text and leaves the headers to headersOf(); fromMaps() repeats that in
 * list order. toMap() writes the same four keys, so both directions must change together.
 */
#include "screens/player/channel_entry.h"

#include "utils/credentials_utils.h"

namespace lumivo {

namespace {

const QString kStreamId = QStringLiteral("stream_id");
const QString kName = QStringLiteral("name");
const QString kUrl = QStringLiteral("url");
const QString kHeaders = QStringLiteral("headers");

std::optional<HeaderMap> headersOf(const QVariant& value) {
    // The type must match exactly, with no conversion. An empty map still yields a set but empty
    // list, which is not the same as none.
    if (value.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    HeaderMap headers;
    const QVariantMap map = value.toMap();
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        headers.append({it.key(), CredentialsUtils::stringForm(it.value())});
    return headers;
}

} // namespace

QString ChannelEntry::displayName() const {
    return name && !name->isEmpty() ? *name : QStringLiteral("Canal");
}

std::optional<QString> ChannelEntry::address() const {
    if (url && !url->isEmpty())
        return url;
    return std::nullopt;
}

ChannelEntry ChannelEntry::fromMap(const QVariantMap& map) {
    ChannelEntry entry;
    // A missing key gives an invalid variant and an explicit null a null one; both leave the id
    // empty.
    if (const QVariant id = map.value(kStreamId); id.isValid() && !id.isNull())
        entry.streamId = CredentialsUtils::stringForm(id);
    if (const QVariant name = map.value(kName); name.isValid() && !name.isNull())
        entry.name = CredentialsUtils::stringForm(name);
    if (const QVariant url = map.value(kUrl); url.isValid() && !url.isNull())
        entry.url = CredentialsUtils::stringForm(url);
    entry.headers = headersOf(map.value(kHeaders));
    return entry;
}

QList<ChannelEntry> ChannelEntry::fromMaps(const QList<QVariantMap>& maps) {
    QList<ChannelEntry> entries;
    entries.reserve(maps.size());
    for (const QVariantMap& map : maps)
        entries.append(fromMap(map));
    return entries;
}

QVariantMap ChannelEntry::toMap() const {
    QVariantMap map;
    // An empty id is dropped, while a name or url that is set but empty is written and reads back
    // as set.
    if (!streamId.isEmpty())
        map.insert(kStreamId, streamId);
    if (name)
        map.insert(kName, *name);
    if (url)
        map.insert(kUrl, *url);
    if (headers) {
        QVariantMap values;
        // A repeated header name keeps its last value, and the headers come out in key order.
        for (const auto& [key, value] : *headers)
            values.insert(key, value);
        map.insert(kHeaders, values);
    }
    return map;
}

} // namespace lumivo
