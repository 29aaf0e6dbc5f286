#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QList>
#include <QUrl>

#include <optional>

namespace lumivo {

// The loopback HLS servers (accelerator and stream proxy) hand the player playlists in
// which every upstream address is replaced by a local one:
//   /p/<id>.m3u8   playlist <id>
//   /s/<id>.ts     segment <id> (also keys and initialisation maps)
// The ids are small integers handed out by the server's own HlsRegistry. Everything in
// this file is plain computation (no input or output), shared by both servers; each
// server holds its own registry.

enum class LocalKind { playlist, segment };

struct LocalTarget {
    LocalKind kind = LocalKind::playlist;
    int id = 0;
    bool operator==(const LocalTarget&) const = default;
};

// "/p/<id>.m3u8" and "/s/<id>.ts".
[[nodiscard]] QByteArray localPlaylistPath(int id);
[[nodiscard]] QByteArray localSegmentPath(int id);
// The address a server hands the player: "http://127.0.0.1:<port>/p/<id>.m3u8".
[[nodiscard]] QUrl localPlaylistUrl(quint16 port, int id = 0);

// Reads a request target (origin form, query ignored). Only a path of exactly two
// segments names something: "p" or "s", then an id written in decimal digits before
// the first "." of the second segment (the extension is not examined: /p/3 and /p/3.ts
// both name playlist 3). The id must be below the count of its kind. Anything else is
// none, which the servers answer with 404.
[[nodiscard]] std::optional<LocalTarget> readLocalPath(QByteArrayView target, int playlistCount,
                                                       int segmentCount);

// An upstream address as written in a playlist line, made absolute against `base`.
// Bytes outside printable ASCII are percent-encoded byte by byte, so a UTF-8 or Latin-1
// address reaches the server with the bytes the playlist holds.
[[nodiscard]] QUrl resolveAddress(QByteArrayView written, const QUrl& base);

// The ids of one server. Ids are dense from 0 in order of first sight, one per distinct
// absolute address (compared by full encoded text, query included), and are never
// removed or reused while the server lives: a segment that stays in consecutive
// refreshes of a live playlist keeps its id.
class HlsRegistry {
public:
    // Id of the playlist address, registered when new. The server registers its
    // upstream playlist first, so it is id 0.
    int registerPlaylist(const QUrl& uri);
    // Id of the segment address, registered when new; `playlistId` becomes the playlist
    // that registered it last, also when it was known.
    int registerSegment(const QUrl& uri, int playlistId);

    [[nodiscard]] int playlistCount() const { return int(m_playlists.size()); }
    [[nodiscard]] int segmentCount() const { return int(m_segments.size()); }
    // The address to fetch for an id (empty for an unknown id).
    [[nodiscard]] QUrl playlistUri(int id) const;
    [[nodiscard]] QUrl segmentUri(int id) const;
    // After a fetch that ended elsewhere (redirects): later fetches go straight to
    // `finalUri`. The id stays reachable under its first address too.
    void updatePlaylistUri(int id, const QUrl& finalUri);

    // The segment ids of the playlist's latest listing, in playlist order (empty when it
    // never listed a segment, e.g. a master playlist).
    [[nodiscard]] QList<int> listing(int playlistId) const;
    void setListing(int playlistId, QList<int> segmentIds);
    // The playlist that registered the segment last.
    [[nodiscard]] std::optional<int> playlistOf(int segmentId) const;
    // Up to `count` ids that follow `segmentId` in the listing of the playlist that
    // registered it last, in listing order; empty when it is not in that listing.
    [[nodiscard]] QList<int> segmentsAfter(int segmentId, int count) const;

    // readLocalPath against this registry's counts.
    [[nodiscard]] std::optional<LocalTarget> readPath(QByteArrayView target) const;

private:
    QList<QUrl> m_playlists;
    QHash<QByteArray, int> m_playlistIds;
    QList<QUrl> m_segments;
    QHash<QByteArray, int> m_segmentIds;
    QHash<int, QList<int>> m_playlistSegments;
    QHash<int, int> m_segmentPlaylist;
};

struct RewrittenPlaylist {
    // The playlist as the player gets it: every line trimmed and ending with exactly
    // one line feed, blank lines dropped, addresses replaced by local paths. Bytes pass
    // through unchanged otherwise (no character decoding).
    QByteArray text;
    // Segment ids of the address lines, in order (keys and maps are not part of it).
    QList<int> listing;
};

// The Content-Type of a served playlist.
inline constexpr char kPlaylistContentType[] = "application/vnd.apple.mpegurl";
inline constexpr char kSegmentContentType[] = "video/mp2t";

// Rewrites playlist `playlistId`, fetched from `finalUri` (the address after redirects,
// against which relative addresses resolve), registering every address it names:
// - an address line after #EXT-X-STREAM-INF (other tags may stand between), or whose
//   path ends with ".m3u8" in any case, becomes a playlist; any other address line a
//   segment of the listing;
// - a URI="..." attribute becomes a playlist in #EXT-X-MEDIA and #EXT-X-I-FRAME-STREAM-INF
//   and a segment (not in the listing) in any other tag (#EXT-X-KEY, #EXT-X-MAP, ...).
// A non-empty listing becomes the playlist's listing in the registry; a master playlist
// leaves the earlier listing as it was.
RewrittenPlaylist rewritePlaylist(QByteArrayView text, const QUrl& finalUri, int playlistId,
                                  HlsRegistry& registry);

} // namespace lumivo
