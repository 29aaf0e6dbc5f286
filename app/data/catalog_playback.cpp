/*
 * Turns a stored catalog item into what a player needs. The list's kind decides where the address
 * comes from: an M3U item carries its own, while an Xtream item's is built from the server, the
 * account and the item's id. Headers and the account map are worked out independently of the
 * address.
 */
#include "data/catalog_playback.h"

#include "api/xtream_urls.h"
#include "data/sources/address_credentials.h"

#include <algorithm>

namespace lumivo {

std::optional<QString> CatalogPlayback::urlFor(const Source& source, const CatalogItem& item,
                                               const std::optional<SourceSecret>& secret) {
    if (source.kind == SourceKind::m3u) {
        // One return serves two cases: streamUrl is itself optional, so an item without an address
        // passes on its empty optional.
        if (!item.streamUrl || !AddressCredentials::hasPlaceholders(*item.streamUrl))
            return item.streamUrl;
        if (!secret || !secret->url)
            return std::nullopt;
        return AddressCredentials::of(*secret->url).reveal(*item.streamUrl);
    }
    if (!secret || !secret->u || !secret->p)
        return std::nullopt;
    const QString& user = *secret->u;
    const QString& pass = *secret->p;
    switch (item.kind) {
    case ItemKind::live:
        return XtreamUrls::live(source.url, user, pass, item.extId);
    case ItemKind::vod:
        // An item stored without a container extension is requested as mp4.
        return XtreamUrls::movie(source.url, user, pass, item.extId,
                                 item.containerExt.value_or(QStringLiteral("mp4")));
    case ItemKind::series:
        return std::nullopt;
    }
    // Each listed kind has returned by now; only a value outside them gets here.
    return std::nullopt;
}

HeaderMap CatalogPlayback::headersFor(const Source& source, const CatalogItem& item) {
    HeaderMap headers = source.headers();
    for (const auto& [name, value] : item.headers) {
        // Header names are case-insensitive on the wire: "user-agent" from an item must
        // replace the list's "User-Agent", not travel beside it.
        auto it = std::find_if(headers.begin(), headers.end(), [&name](const auto& entry) {
            return entry.first.compare(name, Qt::CaseInsensitive) == 0;
        });
        // Name and value are both replaced, so the item's spelling wins: a list with User-Agent A
        // and Referer R and an item with user-agent B give user-agent B, then Referer R.
        if (it != headers.end())
            *it = {name, value};
        else
            headers.append({name, value});
    }
    return headers;
}

QVariantMap CatalogPlayback::legacyCredentials(const Source& source, const SourceSecret& secret) {
    // A missing user or password becomes an empty text, so each key below is present whatever the
    // secret holds.
    const QString user = secret.u.value_or(QString());
    const QString pass = secret.p.value_or(QString());
    return {
        {QStringLiteral("dns"), source.url},
        {QStringLiteral("user"), user},
        {QStringLiteral("pass"), pass},
        {QStringLiteral("iptv_user"), user},
        {QStringLiteral("iptv_pass"), pass},
        {QStringLiteral("original_dns"), source.url},
        {QStringLiteral("original_dns_list"), source.url},
    };
}

} // namespace lumivo
