/*
 * Turns an upstream playlist into one that names local paths, and a requested local path back into
 * the upstream address to fetch. rewritePlaylist walks the text line by line, resolves each
 * address it recognises against the address the playlist came from, registers it, and writes the
 * local path of the id it gets. On the way back, readPath checks an id against the registry's
 * counts, and playlistUri or segmentUri gives its address. An id is an index into a list that only
 * grows, so a path handed out earlier stays readable. The listing stored at the end of each
 * rewrite is what segmentsAfter later uses to look ahead.
 */
#include "playback/hls_local.h"

#include <limits>

namespace lumivo {

namespace {

bool isTrimmed(char c) {
    // Tab, line feed, vertical tab, form feed, carriage return, space. Bytes 133 and 160
    // stay: in a UTF-8 playlist they can be the last byte of a character.
    return (c >= 9 && c <= 13) || c == ' ';
}

// The result is a view into the caller's bytes, so it lives only as long as they do. A line of
// nothing but whitespace gives an empty view, which rewritePlaylist drops.
QByteArrayView trimmed(QByteArrayView line) {
    qsizetype begin = 0;
    qsizetype end = line.size();
    while (begin < end && isTrimmed(line[begin]))
        ++begin;
    while (end > begin && isTrimmed(line[end - 1]))
        --end;
    return line.sliced(begin, end - begin);
}

// Digits only: an empty text, a sign or a space gives none, while leading zeros are accepted
// ("007" is 7).
std::optional<int> readId(QByteArrayView digits) {
    if (digits.isEmpty())
        return std::nullopt;
    qint64 value = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
        // Checked after every digit, so the value is at most 2147483647 before the next
        // multiplication and the 64-bit sum cannot overflow, however long the text is.
        if (value > std::numeric_limits<int>::max())
            return std::nullopt;
    }
    return int(value);
}

QByteArray keyOf(const QUrl& uri) {
    return uri.toEncoded();
}

struct Replacement {
    qsizetype begin = 0; // first byte of the quoted value (after the opening quote)
    qsizetype end = 0;   // the closing quote
};

// The quoted, non-empty URI attributes of a tag line. Attribute lists are NAME=VALUE
// pairs after the first ":", separated by commas; a quoted value runs to the next
// double quote. Scanning stops at the first thing that is not such a list (an #EXTINF
// duration, say), leaving the rest of the line as it is.
QList<Replacement> uriAttributes(QByteArrayView line) {
    QList<Replacement> found;
    qsizetype pos = line.indexOf(':');
    if (pos < 0)
        return found;
    ++pos;
    const qsizetype size = line.size();
    while (pos < size) {
        while (pos < size && (line[pos] == ' ' || line[pos] == '\t'))
            ++pos;
        const qsizetype nameBegin = pos;
        while (pos < size && line[pos] != '=' && line[pos] != ',' && line[pos] != '"')
            ++pos;
        // A comma, a quote or the end of the line came before any "=", so this is not a NAME=VALUE
        // pair. What was found before it still counts.
        if (pos >= size || line[pos] != '=')
            return found;
        const QByteArrayView name = line.sliced(nameBegin, pos - nameBegin);
        ++pos; // '='
        if (pos < size && line[pos] == '"') {
            const qsizetype close = line.indexOf('"', pos + 1);
            if (close < 0)
                return found;
            // The name must match exactly, upper case included. An empty URI="" is not reported,
            // so it stays as written and does not register the playlist's own address as a
            // segment.
            if (name == "URI" && close > pos + 1)
                found.append({pos + 1, close});
            pos = close + 1;
            if (pos < size && line[pos] != ',')
                return found;
            // Steps over the comma. After a quote that ends the line this leaves pos one past the
            // size, which still ends the loop.
            ++pos;
        } else {
            // An unquoted value runs to the next comma. In METHOD=AES-128,URI="k.bin" this skips
            // AES-128 and the next round reads URI.
            const qsizetype comma = line.indexOf(',', pos);
            if (comma < 0)
                return found;
            pos = comma + 1;
        }
    }
    return found;
}

// Looks at the path alone, so "/live/a.M3U8?t=1" counts and "/live/a.ts?next=b.m3u8" does not.
bool endsWithM3u8(const QUrl& uri) {
    return uri.path().toLower().endsWith(u".m3u8");
}

} // namespace

QByteArray localPlaylistPath(int id) {
    return "/p/" + QByteArray::number(id) + ".m3u8";
}

QByteArray localSegmentPath(int id) {
    return "/s/" + QByteArray::number(id) + ".ts";
}

QUrl localPlaylistUrl(quint16 port, int id) {
    return QUrl(QStringLiteral("http://127.0.0.1:") + QString::number(port) +
                QString::fromLatin1(localPlaylistPath(id)));
}

std::optional<LocalTarget> readLocalPath(QByteArrayView target, int playlistCount,
                                         int segmentCount) {
    const qsizetype query = target.indexOf('?');
    const QByteArrayView path = query < 0 ? target : target.first(query);
    // "/" kind "/" name: exactly two segments.
    if (path.size() < 4 || path[0] != '/' || path[2] != '/')
        return std::nullopt;
    const QByteArrayView name = path.sliced(3);
    if (name.contains('/'))
        return std::nullopt;
    const qsizetype dot = name.indexOf('.');
    // For "/s/12.ts?x=1" the query is already cut off, the name is "12.ts" and the id is 12.
    const std::optional<int> id = readId(dot < 0 ? name : name.first(dot));
    if (!id)
        return std::nullopt;
    // Only the upper bound needs a test, since readId returns no negative number.
    if (path[1] == 'p' && *id < playlistCount)
        return LocalTarget{LocalKind::playlist, *id};
    if (path[1] == 's' && *id < segmentCount)
        return LocalTarget{LocalKind::segment, *id};
    return std::nullopt;
}

QUrl resolveAddress(QByteArrayView written, const QUrl& base) {
    static constexpr char hex[] = "0123456789ABCDEF";
    QByteArray ascii;
    ascii.reserve(written.size());
    for (const char c : written) {
        // char may be signed. Without the conversion, a byte from 0x80 up could be negative, and
        // the shift below would index outside the hex table.
        const auto byte = static_cast<unsigned char>(c);
        // A space becomes %20, and the two UTF-8 bytes C3 A9 become %C3%A9. A "%" passes through,
        // so an address that is already encoded is not encoded twice.
        if (byte <= 0x20 || byte >= 0x7F) {
            ascii += '%';
            ascii += hex[byte >> 4];
            ascii += hex[byte & 0xF];
        } else {
            ascii += c;
        }
    }
    return base.resolved(QUrl(QString::fromLatin1(ascii), QUrl::TolerantMode));
}

int HlsRegistry::registerPlaylist(const QUrl& uri) {
    const QByteArray key = keyOf(uri);
    const auto it = m_playlistIds.constFind(key);
    if (it != m_playlistIds.constEnd())
        return *it;
    // The size before the append is the index the address is about to get, which keeps id and list
    // position equal.
    const int id = int(m_playlists.size());
    m_playlists.append(uri);
    m_playlistIds.insert(key, id);
    return id;
}

int HlsRegistry::registerSegment(const QUrl& uri, int playlistId) {
    const QByteArray key = keyOf(uri);
    int id;
    const auto it = m_segmentIds.constFind(key);
    if (it != m_segmentIds.constEnd()) {
        id = *it;
    } else {
        id = int(m_segments.size());
        m_segments.append(uri);
        m_segmentIds.insert(key, id);
    }
    // Also runs for a known segment, so one that moves to another playlist is looked up in that
    // playlist's listing from then on.
    m_segmentPlaylist.insert(id, playlistId);
    return id;
}

QUrl HlsRegistry::playlistUri(int id) const {
    return m_playlists.value(id);
}

QUrl HlsRegistry::segmentUri(int id) const {
    return m_segments.value(id);
}

void HlsRegistry::updatePlaylistUri(int id, const QUrl& finalUri) {
    // Only the address to fetch changes. The key table keeps the first address, so a playlist that
    // names it again still gets this id.
    if (id >= 0 && id < m_playlists.size() && m_playlists[id] != finalUri)
        m_playlists[id] = finalUri;
}

QList<int> HlsRegistry::listing(int playlistId) const {
    return m_playlistSegments.value(playlistId);
}

void HlsRegistry::setListing(int playlistId, QList<int> segmentIds) {
    if (!segmentIds.isEmpty())
        m_playlistSegments.insert(playlistId, std::move(segmentIds));
}

std::optional<int> HlsRegistry::playlistOf(int segmentId) const {
    const auto it = m_segmentPlaylist.constFind(segmentId);
    if (it == m_segmentPlaylist.constEnd())
        return std::nullopt;
    return *it;
}

// With the listing 4, 5, 6, 7, one segment after 5 gives 6, and after 7 the result is empty. A
// segment listed twice is taken at its first place.
QList<int> HlsRegistry::segmentsAfter(int segmentId, int count) const {
    const std::optional<int> playlist = playlistOf(segmentId);
    if (!playlist)
        return {};
    const auto it = m_playlistSegments.constFind(*playlist);
    if (it == m_playlistSegments.constEnd())
        return {};
    const qsizetype at = it->indexOf(segmentId);
    if (at < 0)
        return {};
    return it->mid(at + 1, count);
}

std::optional<LocalTarget> HlsRegistry::readPath(QByteArrayView target) const {
    return readLocalPath(target, playlistCount(), segmentCount());
}

RewrittenPlaylist rewritePlaylist(QByteArrayView text, const QUrl& finalUri, int playlistId,
                                  HlsRegistry& registry) {
    RewrittenPlaylist out;
    out.text.reserve(text.size() + text.size() / 4);
    bool variant = false;
    qsizetype pos = 0;
    while (pos < text.size()) {
        qsizetype end = text.indexOf('\n', pos);
        // The last line may lack a line feed. pos then becomes size + 1, which ends the loop.
        if (end < 0)
            end = text.size();
        const QByteArrayView line = trimmed(text.sliced(pos, end - pos));
        pos = end + 1;
        if (line.isEmpty())
            continue;
        if (line[0] == '#') {
            // The flag outlives any tags that follow and is cleared only by the next address line,
            // so it marks exactly one address as a playlist.
            if (line.startsWith("#EXT-X-STREAM-INF"))
                variant = true;
            const bool rendition =
                line.startsWith("#EXT-X-MEDIA") || line.startsWith("#EXT-X-I-FRAME-STREAM-INF");
            // Offset in the original line up to which the text has been written out. The
            // replacements are offsets into that line too, so paths of a different length do not
            // shift the later ones.
            qsizetype copied = 0;
            for (const Replacement& r : uriAttributes(line)) {
                out.text += line.sliced(copied, r.begin - copied);
                const QUrl uri = resolveAddress(line.sliced(r.begin, r.end - r.begin), finalUri);
                out.text += rendition ? localPlaylistPath(registry.registerPlaylist(uri))
                                      : localSegmentPath(registry.registerSegment(uri, playlistId));
                copied = r.end;
            }
            out.text += line.sliced(copied);
            out.text += '\n';
            continue;
        }
        const QUrl uri = resolveAddress(line, finalUri);
        if (variant || endsWithM3u8(uri)) {
            out.text += localPlaylistPath(registry.registerPlaylist(uri));
        } else {
            const int id = registry.registerSegment(uri, playlistId);
            out.text += localSegmentPath(id);
            out.listing.append(id);
        }
        out.text += '\n';
        variant = false;
    }
    registry.setListing(playlistId, out.listing);
    return out;
}

} // namespace lumivo
