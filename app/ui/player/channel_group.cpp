/*
 * Finds a channel's row by comparing stream ids from the top; an empty id finds nothing, even if a
 * channel's own id is empty.
 */
#include "ui/player/channel_group.h"

namespace lumivo {

bool ChannelGroup::holds(const QString& streamId) const {
    return indexOf(streamId) >= 0;
}

int ChannelGroup::indexOf(const QString& streamId) const {
    if (streamId.isEmpty())
        return -1;
    for (qsizetype i = 0; i < channels.size(); ++i) {
        if (channels[i].streamId == streamId)
            return int(i);
    }
    return -1;
}

} // namespace lumivo
