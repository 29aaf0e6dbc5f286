#pragma once

#include <QByteArray>

namespace lumivo::bench {

// A channel list shaped like the providers' own: mostly live channels with guide ids,
// logos and Spanish groups, movies and series episodes, some catch-up attributes, VLC
// and pipe options, a few tokenised addresses over 2,000 characters, repeated entries
// and the odd blank or comment line. The same count and seed give the same bytes.
// `fat` adds the attributes and tokens of the heavier lists (about 300 bytes an entry).
[[nodiscard]] QByteArray generatePlaylist(int entries, bool fat = false, quint64 seed = 20261215);

// A get_vod_streams reply body of about `bytes` bytes.
[[nodiscard]] QByteArray generateVodStreams(qsizetype bytes, quint64 seed = 20261215);

} // namespace lumivo::bench
