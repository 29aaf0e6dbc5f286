#pragma once

#include "data/m3u/m3u_playlist.h"

#include <QByteArray>
#include <QString>

namespace lumivo {

// The most entries a list may bring; the rest of a longer list is not read.
inline constexpr qsizetype kM3uMaxEntries = 500000;

// The text of a downloaded list as UTF-8: byte-order marks honoured, UTF-16 converted,
// and bytes that are mostly not UTF-8 read as Latin-1. A body that already is UTF-8
// comes back sharing its bytes, so a large list is not copied.
[[nodiscard]] QByteArray decodePlaylistBytes(QByteArray bytes);

// Reads a list; throws M3uFormatException when it cannot be imported. The playlist
// keeps the text alive and its entries point into it.
[[nodiscard]] M3uPlaylist parseM3u(QByteArray utf8Text);
[[nodiscard]] M3uPlaylist parseM3u(const QString& text);

} // namespace lumivo
