#pragma once

#include <QString>

namespace lumivo::bench {

struct LiveListShape {
    int channels = 40'000;
    int categories = 400;
    // Programmes per channel, two hours each, half of them before "now".
    int programmes = 12;
};

// Writes one M3U list of that shape into the catalog at `dbPath` (created, migrated),
// with its guide around `nowMs`; channel n plays `streamBase` + n + ".ts". Answers the
// list's id.
qint64 writeBigLiveList(const QString& dbPath, const LiveListShape& shape,
                        const QString& streamBase, qint64 nowMs);

} // namespace lumivo::bench
