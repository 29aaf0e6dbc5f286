#pragma once

#include "domain/catalog.h"

#include <QList>
#include <QMetaType>
#include <QString>
#include <QVariantMap>

#include <optional>

namespace lumivo {

// One channel of the player's zap list and of a channel-picker group. Builders that hold
// a provider's channel map turn it into an entry with fromMap(); the others set the
// fields by name.
struct ChannelEntry {
    // The provider's stream id in its text form; empty when the channel has none, and such
    // a channel is never played.
    QString streamId;
    std::optional<QString> name;
    // None or empty: the page builds the Xtream live address from its credentials.
    std::optional<QString> url;
    // None: the page's own request headers apply.
    std::optional<HeaderMap> headers;

    // The name shown and played under; "Canal" without one.
    [[nodiscard]] QString displayName() const;
    // The entry's own address, when it has a non-empty one.
    [[nodiscard]] std::optional<QString> address() const;

    // From the map form ("stream_id" of any type, "name", "url", "headers" as a map of
    // texts); keys that are missing or of another shape are left unset.
    [[nodiscard]] static ChannelEntry fromMap(const QVariantMap& map);
    [[nodiscard]] static QList<ChannelEntry> fromMaps(const QList<QVariantMap>& maps);
    // Only the keys that are set.
    [[nodiscard]] QVariantMap toMap() const;

    friend bool operator==(const ChannelEntry&, const ChannelEntry&) = default;
};

} // namespace lumivo

Q_DECLARE_METATYPE(lumivo::ChannelEntry)
