/*
 * Parses an M3U channel list in one pass over its UTF-8 bytes and first brings downloaded bytes
 * into that encoding. M3uParser::run() takes the text line by line: directives collect a name,
 * group, duration and headers as pending state, and the next address line turns that state into an
 * EntryRecord and clears it. Records hold 32-bit offsets into the text kept in the shared Store,
 * not copies, so the Store moves into the finished playlist along with them. Bad entries and
 * options are counted and become warnings; an empty list, one without entries or an HLS manifest
 * throws M3uFormatException.
 */
#include "data/m3u/m3u_parser.h"

#include "data/m3u/m3u_attributes.h"
#include "data/m3u/m3u_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace lumivo {

using m3u_detail::EntryRecord;
using m3u_detail::Span;
using m3u_detail::Store;
using namespace m3u_text;

namespace {

const QString kEmptyMessage = QStringLiteral("La lista está vacía.");
const QString kHlsMessage = QStringLiteral(
    "Es un manifiesto HLS (un único stream), no una lista de canales. Añádelo como canal.");
const QString kNoEntriesMessage = QStringLiteral("La lista no contiene canales válidos.");

// The spellings under which headers are stored. The variants found in lists, such as
// "http-referrer" or "referer", are mapped to these before setHeader(), which compares names
// exactly.
constexpr QByteArrayView kUserAgent = "User-Agent";
constexpr QByteArrayView kReferer = "Referer";

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// A later value replaces an earlier one in place, so a name occurs once and the order of first
// appearance is kept.
void setHeader(M3uHeaders& headers, QByteArrayView name, const QString& value) {
    for (auto& [key, v] : headers) {
        if (key == QLatin1String(name.data(), name.size())) {
            v = value;
            return;
        }
    }
    headers.append({QString::fromLatin1(name), value});
}

// Expects the form extinf() has checked: an optional "-", digits, and perhaps "." with more
// digits. The range must not be empty, since the first character is read for the sign.
std::optional<double> readNumber(const char* b, const char* e) {
    double value = 0;
    const auto [ptr, ec] = std::from_chars(b, e, value, std::chars_format::fixed);
    if (ec == std::errc())
        return value;
    // Out of range: with no exponent only overflow can happen here.
    const bool negative = *b == '-';
    // from_chars leaves value at 0 on a range error, so the result is built from the sign: a 1
    // followed by 400 zeros gives +infinity.
    return negative ? -std::numeric_limits<double>::infinity()
                    : std::numeric_limits<double>::infinity();
}

// The last non-empty path segment of an absolute address, still percent-encoded; a
// null view when the address has no such segment or its authority is malformed.
QByteArrayView lastPathSegment(QByteArrayView url) {
    const qsizetype sep = url.indexOf("://");
    if (sep < 0)
        return {};
    const char* p = url.data() + sep + 3;
    const char* const end = url.data() + url.size();
    // The authority ends at the first "/", "?" or "#", or at the end of the address.
    const char* authorityEnd = p;
    while (authorityEnd < end && *authorityEnd != '/' && *authorityEnd != '?' &&
           *authorityEnd != '#')
        ++authorityEnd;
    QByteArrayView authority(p, authorityEnd - p);
    // The last "@" ends the user part, so "user:p@ss@host:80" leaves "host:80" and the colon in
    // the user part is not taken for the port's.
    const qsizetype at = authority.lastIndexOf('@');
    if (at >= 0)
        authority = authority.sliced(at + 1);
    // A bracketed IPv6 host contains colons of its own. It is cut off up to "]", so "[::1]:8080"
    // leaves ":8080" for the port check; anything but a port after the bracket is malformed.
    if (authority.startsWith('[')) {
        const qsizetype close = authority.indexOf(']');
        if (close < 0)
            return {};
        authority = authority.sliced(close + 1);
        if (!authority.isEmpty() && authority[0] != ':')
            return {};
    }
    const qsizetype colon = authority.indexOf(':');
    if (colon >= 0) {
        // An empty port, as in "host:", passes because there is no character to refuse.
        for (const char c : authority.sliced(colon + 1)) {
            if (!isDigit(c))
                return {};
        }
    }
    const char* pathEnd = authorityEnd;
    while (pathEnd < end && *pathEnd != '?' && *pathEnd != '#')
        ++pathEnd;
    // Trailing slashes are skipped first, so a path "/a/b//" gives "b". A path of slashes alone,
    // or none, leaves both pointers equal.
    const char* segEnd = pathEnd;
    while (segEnd > authorityEnd && segEnd[-1] == '/')
        --segEnd;
    const char* segStart = segEnd;
    while (segStart > authorityEnd && segStart[-1] != '/')
        --segStart;
    if (segEnd == segStart)
        return {};
    return QByteArrayView(segStart, segEnd - segStart);
}

} // namespace

// Works for a single run(), which moves the store and the playlist out. The views among its fields
// point into m_store->text, so that text must not change while parsing.
class M3uParser {
public:
    explicit M3uParser(QByteArray text)
        : m_store(std::make_shared<Store>()) {
        // The text must be in its final place before m_base is taken, because every span is an
        // offset from it. constData() avoids a detach that would copy a shared text.
        m_store->text = std::move(text);
        m_base = m_store->text.constData();
        m_pos = m_base;
        // Positions are 32-bit; a list is capped far below that by its download.
        m_end =
            m_base + std::min<qsizetype>(m_store->text.size(), std::numeric_limits<quint32>::max());
        // Every entry takes at least 8 bytes ("rtp://x" and a line break). Capacity that
        // is never written costs no memory.
        m_store->entries.reserve(
            size_t(std::min<qsizetype>(m_store->text.size() / 8 + 1, kM3uMaxEntries)));
    }

    M3uPlaylist run() {
        if (m_pos == m_end)
            throw M3uFormatException(kEmptyMessage);
        QByteArrayView raw;
        // Both forms of the line are passed on: the trimmed one is parsed, the raw one serves the
        // stricter HLS marker test in directive().
        while (!m_truncated && nextLine(raw)) {
            const QByteArrayView line = trimmed(raw);
            if (line.isEmpty())
                continue;
            if (line[0] == '#')
                directive(line, raw);
            else
                address(line);
        }
        const size_t count = m_store->entries.size();
        // Catches manifests that address() let through, such as a master manifest with relative
        // addresses and no #EXTINF. It comes before the check for no entries, so that those get
        // the more helpful message.
        if (m_hlsTags > 0 && count <= 1 && m_hlsMarker)
            throw M3uFormatException(kHlsMessage);
        QStringList& warnings = m_playlist.m_warnings;
        if (!m_headerSeen)
            warnings.append(
                QStringLiteral("Falta la cabecera #EXTM3U; se ha interpretado igualmente."));
        if (m_ignored > 0)
            warnings.append(QString::number(m_ignored) +
                            QStringLiteral(" entradas sin URL válida se han ignorado."));
        if (m_badOptions > 0)
            warnings.append(
                QString::number(m_badOptions) +
                QStringLiteral(" opciones con codificación no válida se han ignorado."));
        if (count == 0)
            throw M3uFormatException(kNoEntriesMessage);
        // The spans keep their meaning after this move, since they are offsets into a text that
        // travels with them. m_store is null from here on.
        m_playlist.m_entries.m_store = std::move(m_store);
        return std::move(m_playlist);
    }

private:
    // Lines end at "\n", "\r\n" or "\r". The next position of each break character is
    // kept, so a list that uses only one of them is still scanned once.
    bool nextLine(QByteArrayView& line) {
        if (m_pos >= m_end)
            return false;
        // A cached break behind the current position is used up and searched again. If none is
        // left, find() returns m_end, which is never behind m_pos, so the search is not repeated.
        if (m_nextLf < m_pos)
            m_nextLf = find('\n');
        if (m_nextCr < m_pos)
            m_nextCr = find('\r');
        const char* lineEnd = std::min(m_nextLf, m_nextCr);
        line = QByteArrayView(m_pos, lineEnd - m_pos);
        m_pos = lineEnd;
        if (m_pos < m_end) {
            ++m_pos;
            // "\r\n" is consumed as one break; the cached "\n" then lies behind m_pos and is
            // looked up anew on the next call.
            if (*lineEnd == '\r' && m_pos < m_end && *m_pos == '\n')
                ++m_pos;
        }
        return true;
    }

    const char* find(char c) const {
        const void* hit = std::memchr(m_pos, c, size_t(m_end - m_pos));
        return hit ? static_cast<const char*>(hit) : m_end;
    }

    // The view must lie inside the store's text. An empty one may point nowhere, so it becomes a
    // default span without any pointer arithmetic.
    Span span(QByteArrayView v) const {
        if (v.isEmpty())
            return {};
        return {quint32(v.data() - m_base), quint32(v.size())};
    }

    void directive(QByteArrayView line, QByteArrayView raw) {
        if (startsWithNoCase(line, "#EXTM3U")) {
            // A repeated header line replaces the attributes of the earlier one instead of adding
            // to them.
            m_playlist.m_attributes.clear();
            scanAttributes(line.sliced(7), [&](QByteArrayView key, QByteArrayView value) {
                m_playlist.m_attributes.insert(toQString(key).toLower(), toQString(value));
            });
            m_headerSeen = true;
        } else if (startsWithNoCase(line, "#EXTINF")) {
            // Headers belong to the #EXTINF they follow, so options placed before it are dropped.
            // A name still pending means the previous #EXTINF got no address, and it counts as an
            // ignored entry.
            m_pendingHeaders.clear();
            if (m_hasPendingName)
                ++m_ignored;
            extinf(line);
        } else if (startsWithNoCase(line, "#EXTGRP:")) {
            // The first #EXTGRP wins over later ones, and a group-title on the #EXTINF line wins
            // over both, even when it is empty.
            if (!m_hasGroup) {
                m_group = trimmed(line.sliced(8));
                m_hasGroup = true;
            }
        } else if (startsWithNoCase(line, "#EXTVLCOPT:")) {
            vlcOption(line.sliced(11));
        } else if (startsWithNoCase(line, "#KODIPROP:")) {
            kodiProperty(line.sliced(10));
        } else if (startsWithNoCase(line, "#EXT-X-")) {
            ++m_hlsTags;
            // The marker needs exact case at the very start of the raw line. An indented or
            // lower-case tag still counts in m_hlsTags but does not set it.
            if (raw.startsWith("#EXT-X-TARGETDURATION") || raw.startsWith("#EXT-X-STREAM-INF"))
                m_hlsMarker = true;
        }
    }

    // Splits the line into duration, attributes and name. From "#EXTINF:-1 tvg-name="A, B",News"
    // it takes -1, the text " tvg-name="A, B"" and "News".
    void extinf(QByteArrayView line) {
        const qsizetype colon = line.indexOf(':');
        // Without a colon the whole line is searched, so a name after a comma is still found.
        QByteArrayView rest = colon >= 0 ? line.sliced(colon + 1) : line;

        m_duration.reset();
        const qsizetype i = patternSpaceLength(rest, 0);
        qsizetype j = i;
        if (j < rest.size() && rest[j] == '-')
            ++j;
        const qsizetype digits = j;
        while (j < rest.size() && isDigit(rest[j]))
            ++j;
        if (j > digits) {
            // The point belongs to the number only when a digit follows: "12.5" is read whole,
            // while "12." gives 12 and leaves the point in the rest.
            if (j + 1 < rest.size() && rest[j] == '.' && isDigit(rest[j + 1])) {
                j += 2;
                while (j < rest.size() && isDigit(rest[j]))
                    ++j;
            }
            // Starts at i, after the blanks and at the sign, because from_chars does not skip
            // leading blanks.
            m_duration = readNumber(rest.data() + i, rest.data() + j);
            rest = rest.sliced(j);
        }

        qsizetype comma = -1;
        bool quoted = false;
        for (qsizetype k = 0; k < rest.size(); ++k) {
            const char c = rest[k];
            if (c == '"') {
                // Commas between double quotes belong to a value. With an unclosed quote no later
                // comma counts, so the rest is taken as attributes and the name stays empty.
                quoted = !quoted;
            } else if (c == ',' && !quoted) {
                comma = k;
                break;
            }
        }
        m_attrText = comma >= 0 ? rest.first(comma) : rest;
        m_pendingName = comma >= 0 ? rest.sliced(comma + 1) : QByteArrayView(rest.data(), 0);
        // Set even when the name is empty: it records that an #EXTINF is waiting for its address.
        m_hasPendingName = true;

        // The two attributes the parser itself needs; the importers read the others.
        bool hasGroupTitle = false;
        m_groupTitle = {};
        m_tvgName = {};
        scanAttributes(m_attrText, [&](QByteArrayView key, QByteArrayView value) {
            if (equalsNoCase(key, "group-title")) {
                m_groupTitle = value;
                hasGroupTitle = true;
            } else if (equalsNoCase(key, "tvg-name")) {
                m_tvgName = trimmed(value);
            }
        });
        // Also discards a group from an #EXTGRP that came before this #EXTINF.
        m_hasGroup = hasGroupTitle;
        m_group = m_groupTitle;
    }

    // The split is at the first "=", so the value may contain more of them. Values are taken as
    // written, without percent-decoding, and keys other than the user agent and referrer are left
    // out.
    void vlcOption(QByteArrayView option) {
        const qsizetype eq = option.indexOf('=');
        if (eq <= 0)
            return;
        const QByteArrayView key = trimmed(option.first(eq));
        const QByteArrayView value = trimmed(option.sliced(eq + 1));
        if (equalsNoCase(key, "http-user-agent"))
            setHeader(m_pendingHeaders, kUserAgent, toQString(value));
        else if (equalsNoCase(key, "http-referrer") || equalsNoCase(key, "http-referer"))
            setHeader(m_pendingHeaders, kReferer, toQString(value));
    }

    // Both properties carry headers as "name=value" parts joined by "&", with name and value
    // percent-encoded: "User-Agent=A%2F1&Referer=b" sets "A/1" and "b". A part that fails to
    // decode is counted and skipped, and the others still apply.
    void kodiProperty(QByteArrayView property) {
        if (!property.startsWith("inputstream.adaptive.stream_headers=") &&
            !property.startsWith("inputstream.adaptive.manifest_headers="))
            return;
        forEachOption(property.sliced(property.indexOf('=') + 1),
                      [&](QByteArrayView rawKey, QByteArrayView rawValue) {
                          const std::optional<QString> key = percentDecodeStrict(rawKey);
                          const std::optional<QString> value = percentDecodeStrict(rawValue);
                          if (!key || !value) {
                              ++m_badOptions;
                              return;
                          }
                          const QString lower = key->toLower();
                          if (lower == u"user-agent")
                              setHeader(m_pendingHeaders, kUserAgent, *value);
                          else if (lower == u"referer")
                              setHeader(m_pendingHeaders, kReferer, *value);
                      });
    }

    // Calls f(key, value) for every "&"-separated part whose first "=" is not its first
    // character.
    template <typename F> static void forEachOption(QByteArrayView text, F&& f) {
        // "a=1&&=2&b" yields just ("a", "1"). The loop also runs for start equal to the size, an
        // empty last part, and ends because amp + 1 then passes the size.
        qsizetype start = 0;
        while (start <= text.size()) {
            qsizetype amp = text.indexOf('&', start);
            if (amp < 0)
                amp = text.size();
            const QByteArrayView part = text.sliced(start, amp - start);
            const qsizetype eq = part.indexOf('=');
            if (eq > 0)
                f(part.first(eq), part.sliced(eq + 1));
            start = amp + 1;
        }
    }

    void address(QByteArrayView line) {
        // An HLS tag and an #EXTINF before the first address mark a media manifest, whose
        // addresses are segments. It is refused here, before its segments could become channels.
        if (m_hlsTags > 0 && m_store->entries.empty() && m_hasPendingName)
            throw M3uFormatException(kHlsMessage);

        // Starts from the headers of the directives; options after "|" are applied later and so
        // override them.
        M3uHeaders headers = m_pendingHeaders;
        QByteArrayView url = line;
        const qsizetype pipe = line.indexOf('|');
        // A "|" as first character does not split the line; the address then fails the scheme
        // test.
        if (pipe > 0) {
            url = line.first(pipe);
            forEachOption(
                line.sliced(pipe + 1), [&](QByteArrayView rawKey, QByteArrayView rawValue) {
                    const QByteArrayView key = trimmed(rawKey);
                    // Here only the value is percent-decoded; the key is compared as written,
                    // apart from blanks and case.
                    const std::optional<QString> value = percentDecodeStrict(trimmed(rawValue));
                    if (!value) {
                        ++m_badOptions;
                        return;
                    }
                    if (equalsNoCase(key, "user-agent"))
                        setHeader(headers, kUserAgent, *value);
                    else if (equalsNoCase(key, "referer") || equalsNoCase(key, "referrer"))
                        setHeader(headers, kReferer, *value);
                });
        }

        if (!acceptedScheme(url)) {
            ++m_ignored;
            // A refused address uses up its #EXTINF, otherwise the name and headers would pass to
            // the next address.
            resetCurrent();
            return;
        }

        EntryRecord& record = m_store->entries.emplace_back();
        record.url = span(url);
        setName(record, url);
        if (m_hasGroup)
            record.group = span(trimmed(m_group));
        record.attributes = span(m_attrText);
        if (m_duration) {
            record.hasDuration = true;
            record.duration = *m_duration;
        }
        if (!headers.isEmpty()) {
            m_store->headers.push_back(std::move(headers));
            // Stored one past the index: the first set of headers gets 1 and lies at headers[0].
            record.headers = quint32(m_store->headers.size());
        }
        resetCurrent();

        // Tested after the entry is added, so the list keeps exactly kM3uMaxEntries entries;
        // m_truncated then ends the loop in run().
        if (qsizetype(m_store->entries.size()) >= kM3uMaxEntries) {
            m_playlist.m_warnings.append(QStringLiteral("Lista truncada a 500000 elementos."));
            m_truncated = true;
        }
    }

    static bool acceptedScheme(QByteArrayView url) {
        // The first "://" must come within the first 10 characters.
        const qsizetype sep = url.first(std::min<qsizetype>(url.size(), 13)).indexOf("://");
        // The search covers 13 characters, ten for the scheme and three for "://", so a long line
        // without a scheme is not scanned to its end.
        if (sep < 1 || sep > 10)
            return false;
        const QByteArrayView scheme = url.first(sep);
        for (const char* s : {"http", "https", "rtmp", "rtsp", "rtp", "udp", "mms", "mmsh"}) {
            if (equalsNoCase(scheme, s))
                return true;
        }
        return false;
    }

    // Takes the first that is not empty: the text after the comma, tvg-name, the last path
    // segment, the whole address without its "|" options.
    void setName(EntryRecord& record, QByteArrayView url) {
        if (m_hasPendingName) {
            const QByteArrayView name = trimmed(m_pendingName);
            if (!name.isEmpty()) {
                record.name = span(name);
                return;
            }
        }
        if (!m_tvgName.isEmpty()) {
            record.name = span(m_tvgName);
            return;
        }
        const QByteArrayView segment = lastPathSegment(url);
        if (segment.isEmpty()) {
            record.name = span(url);
        } else if (!segment.contains('%')) {
            record.name = span(segment);
        } else {
            // Decoded bytes do not occur in the text, so they go to the made buffer and nameMade
            // tells which buffer the span refers to. The offset is taken before appending: with 10
            // bytes there, "Mi%20TV" becomes {10, 5}.
            const QByteArray decoded = percentDecodeLenient(segment);
            QByteArray& made = m_store->made;
            record.name = {quint32(made.size()), quint32(decoded.size())};
            record.nameMade = true;
            made += decoded;
        }
    }

    // Clears what belongs to one entry. Counters, the HLS flags and the header flag describe the
    // whole list and stay.
    void resetCurrent() {
        m_attrText = {};
        m_tvgName = {};
        m_groupTitle = {};
        m_pendingHeaders.clear();
        m_duration.reset();
        m_group = {};
        m_hasGroup = false;
        m_pendingName = {};
        m_hasPendingName = false;
    }

    std::shared_ptr<Store> m_store;
    const char* m_base = nullptr;
    const char* m_pos = nullptr;
    const char* m_end = nullptr;
    // Null lies before any position, which makes the first nextLine() search for both characters.
    const char* m_nextLf = nullptr;
    const char* m_nextCr = nullptr;
    M3uPlaylist m_playlist;

    // The current #EXTINF line and what follows it up to the address.
    QByteArrayView m_attrText;
    QByteArrayView m_tvgName;
    QByteArrayView m_groupTitle;
    M3uHeaders m_pendingHeaders;
    std::optional<double> m_duration;
    QByteArrayView m_group;
    // Separate from m_group because an empty group-title still counts as given and blocks #EXTGRP.
    bool m_hasGroup = false;
    QByteArrayView m_pendingName;
    bool m_hasPendingName = false;

    bool m_headerSeen = false;
    bool m_hlsMarker = false;
    bool m_truncated = false;
    // Counts refused addresses as well as #EXTINF lines replaced by another before an address
    // came.
    qint64 m_ignored = 0;
    qint64 m_hlsTags = 0;
    qint64 m_badOptions = 0;
};

// A byte order mark decides first: FF FE is little-endian UTF-16, FE FF big-endian, and EF BB BF
// is cut off. What remains is returned unchanged if it is valid UTF-8, else repaired or read as
// Latin-1.
QByteArray decodePlaylistBytes(QByteArray bytes) {
    // Read through constData(): a non-const subscript would copy a shared body.
    const auto at = [&](qsizetype i) { return static_cast<unsigned char>(bytes.constData()[i]); };
    if (bytes.size() >= 2 && at(0) == 0xFF && at(1) == 0xFE)
        return utf16ToUtf8(QByteArrayView(bytes).sliced(2), true);
    if (bytes.size() >= 2 && at(0) == 0xFE && at(1) == 0xFF)
        return utf16ToUtf8(QByteArrayView(bytes).sliced(2), false);
    if (bytes.size() >= 3 && at(0) == 0xEF && at(1) == 0xBB && at(2) == 0xBF)
        bytes.remove(0, 3); // moves the start of an unshared array, copies nothing
    if (isValidUtf8(bytes))
        return bytes;
    // Mostly-valid UTF-8 keeps its text with a few U+FFFD; more than one bad sequence
    // per thousand bytes means the list was never UTF-8.
    const qsizetype bad = utf8ReplacementCount(bytes);
    // In 50,000 bytes, 50 bad sequences are still repaired and 51 switch to Latin-1. Below 1,000
    // bytes a single one is enough to switch.
    if (double(bad) > double(bytes.size()) / 1000.0)
        return latin1ToUtf8(bytes);
    return utf8Lenient(bytes, nullptr);
}

// Takes the text by value so a caller can move it in; the playlist's entries go on referring to
// it. It must already be UTF-8, as decodePlaylistBytes() returns it.
M3uPlaylist parseM3u(QByteArray utf8Text) {
    return M3uParser(std::move(utf8Text)).run();
}

M3uPlaylist parseM3u(const QString& text) {
    return parseM3u(text.toUtf8());
}

} // namespace lumivo
