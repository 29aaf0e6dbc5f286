#pragma once

#include "data/sources/source_credentials.h"
#include "domain/catalog.h"

#include <QString>
#include <QVariantMap>

#include <optional>

namespace lumivo {

// What the player needs to play a catalog item: its address, its request headers and,
// for an Xtream Codes list, the account map the player zaps with. Pure functions; the
// caller reads the list and its secret first.
class CatalogPlayback {
public:
    // None when the item cannot be played directly: a series (played episode by
    // episode), an M3U item without an address, an Xtream list whose secret lacks the
    // user or the password, or an M3U item stored with placeholders for credentials that
    // the list's secret no longer holds. The credentials of an M3U list's own address
    // are put back into its channel's address here (AddressCredentials); an address
    // stored without them needs no secret.
    [[nodiscard]] static std::optional<QString> urlFor(const Source& source,
                                                       const CatalogItem& item,
                                                       const std::optional<SourceSecret>& secret);

    // The list's headers with the item's own laid over them: an item header replaces
    // the list's header of the same name (in any letter case) in its place, the others
    // are added after.
    [[nodiscard]] static HeaderMap headersFor(const Source& source, const CatalogItem& item);

    // The account map of an Xtream list, for the player's zapping to channels that carry
    // no address of their own. Only for a list whose secret exists.
    [[nodiscard]] static QVariantMap legacyCredentials(const Source& source,
                                                       const SourceSecret& secret);
};

} // namespace lumivo
