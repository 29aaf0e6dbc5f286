#pragma once

#include "screens/player/channel_entry.h"

#include <QList>
#include <QString>

#include <optional>

namespace lumivo {

// One chip of the channel picker and the channels under it.
struct ChannelGroup {
    // "categoria", "favoritos" or "recientes"; the player compares it with the group its
    // zap list comes from.
    QString id;
    QString label;
    QList<ChannelEntry> channels;
    // Shown instead of rows when `channels` is empty; none: the picker's own text.
    std::optional<QString> emptyText;

    // Whether one of the channels has this stream id.
    [[nodiscard]] bool holds(const QString& streamId) const;
    // The row of that channel, or -1.
    [[nodiscard]] int indexOf(const QString& streamId) const;

    friend bool operator==(const ChannelGroup&, const ChannelGroup&) = default;
};

} // namespace lumivo
