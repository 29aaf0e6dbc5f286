/*
 * Builds two synthetic inputs in memory for benchmarks: an M3U playlist of a given number of
 * entries, and a JSON array of movie objects grown to about a given size. Each generator seeds its
 * own Random and takes every varying choice from that one sequence, so no state outlives a call.
 * Adding, removing or moving a draw therefore changes everything generated after it.
 */
#include "playlist_generator.h"

#include <QList>

namespace lumivo::bench {

namespace {

// splitmix64: small, fast and the same everywhere.
class Random {
public:
    explicit Random(quint64 seed)
        : m_state(seed) {}
    quint64 next() {
        // The counter wraps modulo 2^64 and the mixing below never feeds back into it, so any seed
        // works, zero included.
        quint64 z = (m_state += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    }
    // Gives 0 to n - 1; n must be positive, as zero would divide by zero.
    int below(int n) { return int(next() % quint64(n)); }
    // Uses up one draw whatever the percentage; chance(2) is true for the draws 0 and 1.
    bool chance(int percent) { return below(100) < percent; }

private:
    quint64 m_state;
};

// The picks below use the literal sizes of these tables (12, 6, 4 and 12), so a change in length
// must be made there too.
const char* const kLiveGroups[] = {"Noticias",     "Deportes",        "Música",       "Niños",
                                   "Documentales", "Entretenimiento", "España | TDT", "LATAM",
                                   "Fútbol ⚽",     "Cine 24h",        "Religión",     "Radio"};
const char* const kMovieGroups[] = {"Películas | Acción", "Películas | Comedia",
                                    "Películas | Drama",  "Estrenos 2024",
                                    "Clásicos",           "Animación"};
const char* const kSeriesGroups[] = {"Series | Drama", "Series | Comedia", "Anime", "Telenovelas"};
const char* const kNames[] = {"Canal", "TV",   "Noticias", "Deporte", "Música", "Cine",
                              "Niños", "Docu", "Viajes",   "Cocina",  "Ñandú",  "Acción"};

QByteArray token(Random& r, int length) {
    // 26 + 26 + 10 + 2 = 64 characters, so below(64) never reaches the terminating zero.
    static const char alphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    QByteArray t(length, Qt::Uninitialized);
    for (int i = 0; i < length; ++i)
        t[i] = alphabet[r.below(64)];
    return t;
}

QByteArray n(qint64 v) {
    return QByteArray::number(v);
}

} // namespace

QByteArray generatePlaylist(int entries, bool fat, quint64 seed) {
    Random r(seed);
    QByteArray out;
    // Widened before multiplying so that a large count does not overflow int.
    out.reserve(qsizetype(entries) * (fat ? 320 : 220));
    out += "#EXTM3U url-tvg=\"http://epg.example.tv/guide.xml.gz, http://epg2.example.tv/all.xml\" "
           "tvg-shift=\"0\"\n";
    QList<QByteArray> recent; // for repeated entries
    for (int i = 0; i < entries; ++i) {
        // A repeat counts as one of the entries and its number i goes unused. The first entry has
        // nothing to repeat and makes no draw here.
        if (!recent.isEmpty() && r.chance(2)) {
            out += recent[r.below(int(recent.size()))];
            continue;
        }
        QByteArray entry;
        // 0-69 is a live channel, 70-89 a movie and 90-99 a series episode.
        const int kind = r.below(100);
        const QByteArray id = n(100000 + i);
        const QByteArray base = "http://line.provider-example.tv:8080";
        const QByteArray account = "/user" + n(r.below(900) + 100) + "/pw" + token(r, 8);
        QByteArray extras;
        // The token takes 40 extra draws, so fat and plain lists from one seed differ in content,
        // not just in these attributes.
        if (fat) {
            extras +=
                " tvg-country=\"ES\" tvg-language=\"Spanish\" tvg-type=\"stream\" tvg-chno=\"" +
                n(i) + "\" x-token=\"" + token(r, 40) + "\"";
        }
        if (kind < 70) {
            const QByteArray group = kLiveGroups[r.below(12)];
            const QByteArray name = QByteArray(kNames[r.below(12)]) + ' ' + n(i % 997) +
                                    (r.chance(30) ? " HD" : "") + (r.chance(10) ? " ᴴᴰ" : "");
            // The guide id comes from the name: "Canal 5 HD" gives "canal.5.hd.es".
            entry += "#EXTINF:-1 tvg-id=\"" + name.toLower().replace(' ', '.') +
                     ".es\" tvg-name=\"" + name +
                     "\" tvg-logo=\"http://logos.example-cdn.tv/channels/" + id +
                     ".png\" group-title=\"" + group + "\"";
            if (r.chance(10))
                entry += " catchup=\"default\" catchup-days=\"" + n(r.below(7) + 1) +
                         "\" catchup-source=\"?utc={utc}&lutc={lutc}\"";
            entry += extras + "," + name + "\n";
            if (r.chance(5))
                entry += "#EXTVLCOPT:http-user-agent=Mozilla/5.0 (Windows NT 10.0; Win64; x64)\n";
            if (r.chance(1)) {
                entry += "https://edge" + n(r.below(20)) + ".example-cdn.tv/hls/" + id +
                         "/index.m3u8?token=" + token(r, 2100) + "\n";
            } else {
                entry += base + "/live" + account + "/" + id + ".ts";
                // These options belong to the address line itself, so the newline has to come
                // after them.
                if (r.chance(3))
                    entry +=
                        "|User-Agent=Mozilla%2F5.0%20(SMART-TV)&Referer=http://portal.example.tv/";
                entry += "\n";
            }
        } else if (kind < 90) {
            const QByteArray group = kMovieGroups[r.below(6)];
            const QByteArray name = "Película " + n(i) + " (" + n(1970 + r.below(55)) + ")";
            entry += "#EXTINF:-1 tvg-id=\"\" tvg-name=\"" + name +
                     "\" tvg-logo=\"http://img.example-cdn.tv/vod/" + id + ".jpg\" group-title=\"" +
                     group + "\"" + extras + "," + name + "\n";
            entry += base + "/movie" + account + "/" + id + (r.chance(50) ? ".mkv" : ".mp4") + "\n";
        } else {
            const QByteArray group = kSeriesGroups[r.below(4)];
            // Positions 80 to 119 all give "Serie 2" and share its poster number; the season stays
            // within 1-9, which the fixed "S0" relies on.
            const QByteArray name =
                "Serie " + n(i / 40) + " S0" + n(r.below(9) + 1) + " E" + n(r.below(24) + 1);
            entry += "#EXTINF:-1 tvg-id=\"\" tvg-name=\"" + name +
                     "\" tvg-logo=\"http://img.example-cdn.tv/series/" + n(i / 40) +
                     ".jpg\" group-title=\"" + group + "\"" + extras + "," + name + "\n";
            entry += base + "/series" + account + "/" + id + ".mp4\n";
        }
        // Being part of the entry, this line is copied along when the entry is repeated.
        if (r.chance(1))
            entry += r.chance(50) ? "\n" : "# ------------------------------\n";
        out += entry;
        // Keeps at most 64 entries; once full, a random one is replaced, so a repeat may come from
        // far back.
        if (recent.size() < 64)
            recent.append(entry);
        else
            recent[r.below(64)] = entry;
    }
    return out;
}

QByteArray generateVodStreams(qsizetype bytes, quint64 seed) {
    Random r(seed);
    QByteArray out;
    // The loop stops after the element that reaches the target; the extra room takes that
    // overshoot and the closing bracket.
    out.reserve(bytes + 1024);
    out += '[';
    for (qint64 i = 0; out.size() < bytes; ++i) {
        if (i)
            out += ',';
        // Providers mix the types of the same member from one element to the next.
        const QByteArray id = r.chance(50) ? n(i + 1) : '"' + n(i + 1) + '"';
        // About 20% are "N/A", 40% bare integers and 40% strings such as "7.5", since the second
        // chance splits the remaining 80%.
        const QByteArray rating = r.chance(20)   ? QByteArray("\"N/A\"")
                                  : r.chance(50) ? n(r.below(10))
                                                 : '"' + n(r.below(10)) + ".5\"";
        // The slashes in the icon address are written as \/, a valid JSON escape that a reader has
        // to undo.
        out += "{\"num\":" + n(i + 1) + ",\"name\":\"Película " + n(i) +
               " (2019)\",\"stream_type\":\"movie\","
               "\"stream_id\":" +
               id + ",\"stream_icon\":\"http:\\/\\/img.example-cdn.tv\\/vod\\/" + n(i) +
               ".jpg\",\"rating\":" + rating + ",\"rating_5based\":3.5,\"added\":\"" +
               n(1600000000 + i) + "\",\"is_adult\":0,\"category_id\":\"" + n(r.below(80)) +
               "\",\"category_ids\":[" + n(r.below(80)) + "],\"container_extension\":\"" +
               (r.chance(50) ? "mkv" : "mp4") +
               "\",\"custom_sid\":null,\"direct_source\":\"\",\"year\":\"" + n(1970 + r.below(55)) +
               "\"}";
    }
    out += ']';
    return out;
}

} // namespace lumivo::bench
